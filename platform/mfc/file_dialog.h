// CFileDialog: the file save and open dialog.
#pragma once

#include "platform/comdlg32/commdlg.h"
#include "platform/mfc/window.h"

class CFileDialog {
public:
    // lpszFilter as the class library takes it: "Name|pattern|Name|pattern||".
    CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = nullptr,
                CWnd* pParentWnd = nullptr);
    virtual ~CFileDialog() = default;

    virtual INT_PTR DoModal();
    CString GetPathName() const { return m_strPathName; }

    BOOL m_bOpenFileDialog;
    CString m_strDefExt;
    CString m_strFileName;
    DWORD m_dwFlags;
    CString m_strFilter;
    CWnd* m_pParentWnd;

private:
    CString m_strPathName;
};
