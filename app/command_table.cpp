// The main window's message map, the time stamp toggle and the enabling rules.
#include "app/capture_dlg.h"
#include "res/resource_ids.h"

// The default and 480KP buttons share one handler, so both give 320x240. OnRecordingsFinished is
// reached by a posted message, not by a control.
BEGIN_MESSAGE_MAP(CCaptureDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_ABOUT, OnAbout)
    ON_BN_CLICKED(IDC_SHOW_TIME, OnShowTime)
    ON_BN_CLICKED(IDC_POSITION_OUTSIDE, OnPositionOutside)
    ON_BN_CLICKED(IDC_POSITION_DEFAULT, OnPositionDefault)
    ON_BN_CLICKED(IDC_SIZE_DEFAULT, OnVideoSizeDefault)
    ON_WM_DESTROY()
    ON_BN_CLICKED(IDC_SIZE_480KP, OnVideoSizeDefault)
    ON_BN_CLICKED(IDC_SIZE_1_3MP, OnVideoSize1_3MP)
    ON_BN_CLICKED(IDC_SIZE_2_0MP, OnVideoSize2_0MP)
    ON_BN_CLICKED(IDC_SIZE_5_0MP, OnVideoSize5_0MP)
    ON_BN_CLICKED(IDC_SIZE_3_5MP, OnVideoSize3_5MP)
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_SNAP_SHOT, OnSnapShot)
    ON_BN_CLICKED(IDC_PROPERTY, OnProperty)
    ON_BN_CLICKED(IDC_TIMER_SHOT, OnTimerShot)
    ON_BN_CLICKED(IDC_IMAGE_SETTINGS, OnImageSettings)
    ON_BN_CLICKED(IDC_RECORD_SETTINGS, OnRecordSettings)
    ON_CBN_SELCHANGE(IDC_VIDEO_COMPRESSOR, OnSelChangeVideoCompressor)
    ON_BN_CLICKED(IDC_RECORD, OnRecord)
    ON_BN_CLICKED(IDC_EXIT, OnExit)
    ON_BN_CLICKED(IDC_AUDIO_SETTINGS, OnAudioSettings)
    ON_BN_CLICKED(IDC_AUDIO, OnToggleAudio)
    ON_MESSAGE(kRecordingsFinished, OnRecordingsFinished)
END_MESSAGE_MAP()

void CCaptureDlg::OnShowTime()
{
    if (m_bShowTime) {
        m_btnShowTime.SetWindowText("Show time");
        m_bShowTime = false;
    } else {
        m_btnShowTime.SetWindowText("Hide time");
        m_bShowTime = true;
    }
}

// Copies the state of all exchanged controls into the members, so edits to the output path are
// taken over as well.
void CCaptureDlg::OnSelChangeVideoCompressor() { UpdateData(TRUE); }

void CCaptureDlg::EnableControls(bool enable)
{
    // Fetches the checked size button into m_nSizeMode, which the test below relies on.
    UpdateData(TRUE);
    // Modes 4 and 5 are the enlarged sizes. StartRecorder calls this before it passes the size on,
    // so a recording begun at 1280x960 is made at 800x600 without enlarging. On the way back the
    // width is already 800 and the step is skipped.
    if ((m_nSizeMode == 4 || m_nSizeMode == 5) && m_nWidth != 800) {
        ShowMessage("Not all video size are compatible!\r\n\r\nAuto adjust video size : 800x600.\r\n");
        m_nSizeMode = 3;
        UpdateData(FALSE);
        m_nWidth = 800;
        m_nHeight = 600;
        m_bUpscale = false;
        // The layout, the display and the buffer all read the new size, so the members must change
        // first.
        LayoutVideo(m_bOutside, m_nWidth, m_nHeight);
        SetupDisplayOn(m_bOutside);
        AllocateFrameBuffer();
    }
    for (int id : {IDC_SIZE_DEFAULT, IDC_SIZE_480KP, IDC_SIZE_1_3MP, IDC_SIZE_2_0MP, IDC_SIZE_3_5MP, IDC_SIZE_5_0MP})
        GetDlgItem(id)->EnableWindow(enable);
    // The time stamp is switched off in both directions, and the button text below is reset to
    // match.
    m_bShowTime = false;
    m_btnShowTime.EnableWindow(enable);
    // This disables the record button too; StartRecorder enables it again once recording runs, or
    // it could not be stopped.
    m_btnRecord.EnableWindow(enable);
    m_btnShowTime.SetWindowText("Show time");
    m_btnAudioSettings.EnableWindow(enable);
    m_btnAudio.EnableWindow(enable);
    m_btnRecordSettings.EnableWindow(enable);
}

void CCaptureDlg::OnProperty()
{
    // Disabled for the length of the call, so a click handled meanwhile cannot open the pages a
    // second time.
    m_btnProperty.EnableWindow(FALSE);
    m_capture.ShowPropertyPages();
    m_btnProperty.EnableWindow(TRUE);
}
