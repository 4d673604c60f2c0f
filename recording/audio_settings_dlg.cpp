/*
 * Lets the user pick the stream that leads the recording and keeps the choice in g_nMasterStream.
 * OnInitDialog turns the stored value into a radio index and shows it through UpdateData. From
 * then on each click handler writes the global directly, without going through the index.
 */
#include "recording/audio_settings_dlg.h"

#include "platform/mfc/app.h"
#include "platform/mfc/data_exchange.h"
#include "recording/recorder_settings.h"
#include "res/resource_ids.h"

BEGIN_MESSAGE_MAP(CAudioSettingsDlg, CDialog)
    ON_BN_CLICKED(IDC_SETTINGS_OK, OnOK)
    ON_BN_CLICKED(IDC_MASTER_NONE, OnMasterNone)
    ON_BN_CLICKED(IDC_MASTER_AUDIO, OnMasterAudio)
    ON_BN_CLICKED(IDC_MASTER_VIDEO, OnMasterVideo)
END_MESSAGE_MAP()

CAudioSettingsDlg::CAudioSettingsDlg(CWnd* pParent) : CDialog(IDD_AUDIO_SETTINGS, pParent), m_nMasterRadio(1) {}

CAudioSettingsDlg::~CAudioSettingsDlg() = default;

void CAudioSettingsDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SETTINGS_OK, m_btnOK);
    // The index counts the radio buttons from IDC_MASTER_NONE in template order, so reordering
    // them there changes its meaning.
    DDX_Radio(pDX, IDC_MASTER_NONE, m_nMasterRadio);
}

BOOL CAudioSettingsDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    HICON hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
    SetIcon(hIcon, TRUE);
    SetIcon(hIcon, FALSE);

    // Another value leaves the index as it was, which is 1 (audio) after construction.
    if (g_nMasterStream == 1) m_nMasterRadio = 1;
    else if (g_nMasterStream == 2) m_nMasterRadio = 2;
    else if (g_nMasterStream == 255) m_nMasterRadio = 0;
    // Needed because the index was set after the base class had run.
    UpdateData(FALSE);
    return TRUE;
}

// The choice counts from the click on, whichever way the dialog is closed.
void CAudioSettingsDlg::OnMasterNone() { g_nMasterStream = 255; }
void CAudioSettingsDlg::OnMasterAudio() { g_nMasterStream = 1; }
void CAudioSettingsDlg::OnMasterVideo() { g_nMasterStream = 2; }
