#include "platform/mfc/file_dialog.h"

#include <QFileDialog>
#include <QStringList>

#include "platform/mfc/window_handle.h"
#include "platform/testing/modal_script.h"
#include "platform/testing/modal_script_state.h"

namespace {

// "Name|pattern|Name|pattern|" to Qt's "Name (pattern)" filters.
QStringList NameFilters(const CString& filter)
{
    const QStringList parts = QString::fromUtf8(static_cast<LPCTSTR>(filter)).split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString name = parts[i];
        if (!name.contains(QLatin1Char('('))) name += QStringLiteral(" (") + parts[i + 1] + QStringLiteral(")");
        filters << name;
    }
    return filters;
}

}  // namespace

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
    const char* caption = m_bOpenFileDialog ? "Open" : "Save As";
    if (ModalScriptActive()) {
        const auto answer = ScriptedFileDialog(caption, static_cast<LPCTSTR>(m_strFileName));
        if (!answer) return IDCANCEL;
        m_strPathName = CString(*answer);
        return IDOK;
    }
    QWidget* owner = m_pParentWnd != nullptr ? WidgetOf(m_pParentWnd->m_hWnd) : nullptr;
    QFileDialog dialog(owner, QString::fromUtf8(caption));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(m_bOpenFileDialog && (m_dwFlags & OFN_FILEMUSTEXIST) != 0 ? QFileDialog::ExistingFile
                                                                                    : QFileDialog::AnyFile);
    if ((m_dwFlags & OFN_OVERWRITEPROMPT) == 0) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!m_strDefExt.IsEmpty()) dialog.setDefaultSuffix(QString::fromUtf8(static_cast<LPCTSTR>(m_strDefExt)));
    const QStringList filters = NameFilters(m_strFilter);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!m_strFileName.IsEmpty()) dialog.selectFile(QString::fromUtf8(static_cast<LPCTSTR>(m_strFileName)));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
    m_strPathName = CString(dialog.selectedFiles().first().toUtf8().toStdString());
    return IDOK;
}
