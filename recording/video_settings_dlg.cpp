#include "recording/video_settings_dlg.h"

#include "platform/mfc/app.h"
#include "platform/mfc/data_exchange.h"
#include "platform/mfc/file_dialog.h"
#include "platform/win32/messages.h"
#include "recording/counter_file.h"
#include "recording/output_names.h"
#include "recording/recorder_settings.h"
#include "res/resource_ids.h"

namespace {

constexpr UINT kMaxCounter = 99999;

}  // namespace

BEGIN_MESSAGE_MAP(CVideoSettingsDlg, CDialog)
    ON_EN_CHANGE(IDC_COUNTER, OnCounterChange)
    ON_BN_CLICKED(IDC_AVI_BROWSE, OnBrowse)
END_MESSAGE_MAP()

CVideoSettingsDlg::CVideoSettingsDlg(CWnd* pParent) : CDialog(IDD_VIDEO_SETTINGS, pParent), m_nCounter(0) {}

CVideoSettingsDlg::~CVideoSettingsDlg() = default;

void CVideoSettingsDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Control(pDX, IDC_AVI_BROWSE, m_btnBrowse);
    DDX_Text(pDX, IDC_AVI_PATH, m_strPath);
    DDX_Text(pDX, IDC_COUNTER, m_nCounter);
    DDV_MinMaxUInt(pDX, m_nCounter, 0, kMaxCounter);
}

BOOL CVideoSettingsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    HICON hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
    SetIcon(hIcon, TRUE);
    SetIcon(hIcon, FALSE);

    m_strPath = g_strAviFile;
    int counter = static_cast<int>(m_nCounter);
    ReadCounter(&counter, CounterFilePath());
    m_nCounter = static_cast<UINT>(counter);
    UpdateData(FALSE);
    return TRUE;
}

void CVideoSettingsDlg::OnOK()
{
    if (!UpdateData(TRUE)) return;
    const CString folder = FolderOfPath(m_strPath);
    if (g_bAviFileChosen) g_strAviFile = m_strPath;
    else g_strAviFile = folder + AviFileName(static_cast<int>(m_nCounter));
    const int counter = static_cast<int>(m_nCounter);
    WriteCounter(&counter, CounterFilePath());
    EndDialog(IDOK);
}

// A file chosen in this run but not handed over with OK must not become the
// target of the next recording, which would then overwrite the file shown before;
// a file handed over at an earlier opening stays chosen.
INT_PTR CVideoSettingsDlg::DoModal()
{
    const bool chosenBefore = g_bAviFileChosen;
    const INT_PTR result = CDialog::DoModal();
    if (result != IDOK) g_bAviFileChosen = chosenBefore;
    return result;
}

void CVideoSettingsDlg::OnCounterChange() { UpdateData(TRUE); }

// The chosen file is only named here; it is replaced when a recording into it starts.
void CVideoSettingsDlg::OnBrowse()
{
    UpdateData(TRUE);
    const CString proposed = FolderOfPath(m_strPath) + AviFileName(static_cast<int>(m_nCounter));
    // The file dialog takes the bare suffix; "*.avi" would be appended as it stands.
    CFileDialog dlg(FALSE, "avi", proposed, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "AVI Files (*.avi)|*.avi|");
    if (dlg.DoModal() != IDOK) return;
    m_strPath = dlg.GetPathName();
    UpdateData(FALSE);
    g_bAviFileChosen = true;
}
