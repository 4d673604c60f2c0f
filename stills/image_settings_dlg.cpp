/*
 * Runs the dialog that picks the Timer shot's file. The handlers change m_strPath and m_nSaveMode
 * and push both to the controls with UpdateData(FALSE). Only OnClickOK writes the result to
 * g_strTimerShotFile, so leaving the dialog another way keeps the old choice. The mode itself is
 * not stored: OnInitDialog works it out again by comparing the stored path with the default.
 */
#include "stills/image_settings_dlg.h"

#include <cctype>

#include "platform/mfc/app.h"
#include "platform/mfc/data_exchange.h"
#include "platform/mfc/file_dialog.h"
#include "platform/win32/messages.h"
#include "res/resource_ids.h"
#include "stills/still_settings.h"

namespace {

bool EqualIgnoringCase(const CString& a, const CString& b)
{
    if (a.GetLength() != b.GetLength()) return false;
    // The lengths are equal, so testing p for the end is enough for q as well.
    const char* p = a;
    const char* q = b;
    for (; *p != '\0'; ++p, ++q)
        if (std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*q))) return false;
    return true;
}

}  // namespace

BEGIN_MESSAGE_MAP(CImageSettingsDlg, CDialog)
    ON_BN_CLICKED(IDC_SETTINGS_OK, OnClickOK)
    ON_BN_CLICKED(IDC_SAME_PATH, OnSamePath)
    ON_BN_CLICKED(IDC_SPECIFIED_PATH, OnSpecifiedPath)
    ON_BN_CLICKED(IDC_IMAGE_BROWSE, OnBrowse)
END_MESSAGE_MAP()

CImageSettingsDlg::CImageSettingsDlg(CWnd* pParent) : CDialog(IDD_IMAGE_SETTINGS, pParent), m_nSaveMode(0) {}

CImageSettingsDlg::~CImageSettingsDlg() = default;

void CImageSettingsDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SETTINGS_OK, m_btnOK);
    DDX_Control(pDX, IDC_IMAGE_BROWSE, m_btnBrowse);
    DDX_Text(pDX, IDC_IMAGE_PATH, m_strPath);
    // Moves the index within the radio group: 0 for IDC_SAME_PATH, 1 for IDC_SPECIFIED_PATH.
    DDX_Radio(pDX, IDC_SAME_PATH, m_nSaveMode);
}

BOOL CImageSettingsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    HICON hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
    SetIcon(hIcon, TRUE);
    SetIcon(hIcon, FALSE);

    const CString defaultPath = DefaultTimerShotPath();
    m_strPath = defaultPath;
    UpdateData(FALSE);
    // An empty path, or one that differs from the default only in letter case, counts as the
    // default, and mode 0 from the constructor stands.
    if (!g_strTimerShotFile.IsEmpty() && !EqualIgnoringCase(g_strTimerShotFile, defaultPath)) {
        m_nSaveMode = 1;
        m_strPath = g_strTimerShotFile;
        EnablePathControls(TRUE);
        UpdateData(FALSE);
    }
    return TRUE;
}

void CImageSettingsDlg::EnablePathControls(BOOL enable)
{
    GetDlgItem(IDC_IMAGE_PATH)->EnableWindow(enable);
    m_btnBrowse.EnableWindow(enable);
}

void CImageSettingsDlg::OnSamePath()
{
    // Set before UpdateData(FALSE), which writes the radio buttons too and would otherwise select
    // the old mode again.
    m_nSaveMode = 0;
    EnablePathControls(FALSE);
    m_strPath = DefaultTimerShotPath();
    UpdateData(FALSE);
}

// Leaves the path text as it is, as a starting point for editing. Setting the mode here keeps the
// right radio button selected when OnBrowse later calls UpdateData(FALSE).
void CImageSettingsDlg::OnSpecifiedPath()
{
    m_nSaveMode = 1;
    EnablePathControls(TRUE);
}

// The chosen file is only named here; the next Timer shot replaces it.
void CImageSettingsDlg::OnBrowse()
{
    CFileDialog dlg(FALSE, "bmp", "TimerCap", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "BMP Files (*.bmp)|*.bmp|");
    if (dlg.DoModal() != IDOK) return;
    m_strPath = dlg.GetPathName();
    UpdateData(FALSE);
}

void CImageSettingsDlg::OnClickOK()
{
    // Fetches what was typed into the path box. Without it, only paths set by the handlers would
    // be stored.
    UpdateData(TRUE);
    g_strTimerShotFile = m_strPath;
    CDialog::OnOK();
}
