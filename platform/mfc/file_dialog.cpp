/*
 * Collects the dialog's settings into one request and lets the current file dialog host ask the
 * user. The host's answer is either empty, which becomes IDCANCEL, or a path, which is stored for
 * GetPathName.
 */
#include "platform/mfc/file_dialog.h"

#include "platform/comdlg32/file_dialog_host.h"

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR lpszFilter, CWnd* pParentWnd)
    : m_bOpenFileDialog(bOpenFileDialog),
      m_strDefExt(lpszDefExt),
      m_strFileName(lpszFileName),
      m_dwFlags(dwFlags),
      m_strFilter(lpszFilter),
      m_pParentWnd(pParentWnd)
{
}

INT_PTR CFileDialog::DoModal()
{
    const FileChoice choice{m_bOpenFileDialog != FALSE, static_cast<LPCTSTR>(m_strDefExt),
                            static_cast<LPCTSTR>(m_strFileName), static_cast<LPCTSTR>(m_strFilter), m_dwFlags};
    const auto answer = CurrentFileDialogHost().ChooseFile(m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr,
                                                      m_bOpenFileDialog ? "Open" : "Save As", choice);
    // On cancel the path of an earlier run stays in place, so read it after IDOK alone.
    if (!answer) return IDCANCEL;
    m_strPathName = CString(*answer);
    return IDOK;
}
