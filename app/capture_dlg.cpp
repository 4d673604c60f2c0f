// The main window: construction, start-up, the minimised icon, the clean-up.
#include "app/capture_dlg.h"

#include <cstdlib>

#include "app/about_dlg.h"
#include "app/scrambled_text.h"
#include "frames/outside_video_dlg.h"
#include "frames/time_stamp.h"
#include "frames/upscale2x.h"
#include "platform/mfc/app.h"
#include "platform/mfc/data_exchange.h"
#include "platform/mfc/dc.h"
#include "platform/dshow/recording_notes.h"
#include "platform/win32/gdi.h"
#include "recording/counter_file.h"
#include "recording/output_names.h"
#include "res/resource_ids.h"
#include "stills/bitmap_file.h"

CString g_strTimerShotFile;
// OnRecordSettings loads this path before its dialog opens and takes the output path back from it
// when the user confirms.
CString g_strAviFile;
// When true, StartRecorder records to the output path exactly as it stands, without a number, and
// clears the flag, so a choice holds for one recording.
bool g_bAviFileChosen = false;
unsigned char g_nMasterStream = 1;

namespace {

constexpr ScrambledText<19> kCaption = Scramble("Camera for webcams!");

}  // namespace

CCaptureDlg::CCaptureDlg(CWnd* pParent)
    : CDialog(IDD_CAPTURE_DIALOG, pParent),
      m_pOutsideDlg(nullptr),
      m_bInLayout(false),
      m_nWidth(320),
      m_nHeight(240),
      m_bOutside(false),
      m_bUpscale(false),
      m_pFrameBuf(nullptr),
      m_bSnapRequest(false),
      m_bShowTime(false),
      m_bTimerShot(false),
      m_fTimerElapsed(0.0f),
      m_szPathBuf{},
      m_bTimerPaused(false),
      m_nAviCounter(0),
      m_bRecording(false),
      m_bAudioEnabled(false),
      m_bAudioAvailable(false),
      m_dwTimerShotStart(0),
      m_nPosition(0),
      m_nSizeMode(0)
{
    // The globals outlive the dialog object, so each new window puts them back to their starting
    // values.
    g_strTimerShotFile = CString();
    g_strAviFile = CString();
    g_bAviFileChosen = false;
    g_nMasterStream = 1;
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

CCaptureDlg::~CCaptureDlg()
{
    // OnDestroy has already freed the buffer and set the pointer to null in the normal case, which
    // makes this a no-op.
    std::free(m_pFrameBuf);
}

void CCaptureDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_AUDIO_COMPRESSOR, m_cbAudioCompressor);
    DDX_Control(pDX, IDC_AUDIO_DEVICE, m_cbAudioDevice);
    DDX_Control(pDX, IDC_EXIT, m_btnExit);
    DDX_Control(pDX, IDC_AUDIO, m_btnAudio);
    DDX_Control(pDX, IDC_AUDIO_SETTINGS, m_btnAudioSettings);
    DDX_Control(pDX, IDC_VIDEO_COMPRESSOR, m_cbVideoCompressor);
    DDX_Control(pDX, IDC_RECORD, m_btnRecord);
    DDX_Control(pDX, IDC_RECORD_SETTINGS, m_btnRecordSettings);
    DDX_Control(pDX, IDC_IMAGE_SETTINGS, m_btnImageSettings);
    DDX_Control(pDX, IDC_SNAP_SHOT, m_btnSnap);
    DDX_Control(pDX, IDC_SHOW_TIME, m_btnShowTime);
    DDX_Control(pDX, IDC_TIMER_SHOT, m_btnTimerShot);
    DDX_Control(pDX, IDC_PROPERTY, m_btnProperty);
    DDX_Control(pDX, IDC_ABOUT, m_btnAbout);
    // DDX_Radio stores the zero-based index of the checked button in its group, so the tab order
    // of the radio buttons must match the numbers that EnableControls tests.
    DDX_Radio(pDX, IDC_POSITION_DEFAULT, m_nPosition);
    DDX_Radio(pDX, IDC_SIZE_DEFAULT, m_nSizeMode);
    DDX_Control(pDX, IDC_VIDEO_PANEL, m_videoPanel);
    DDX_Text(pDX, IDC_TIME, m_strTime);
    DDX_Text(pDX, IDC_OUTPUT_PATH, m_strOutputPath);
}

BOOL CCaptureDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    CenterWindow();

    // Without a running preview the dialog closes here, before the frame buffer, the timer and the
    // output path are set up.
    if (!m_capture.StartPreview(m_nWidth, m_nHeight)) {
        ShowMessage("Not found valid video capture device!");
        m_capture.StopGraph();
        OnCancel();
        return FALSE;
    }
    SetWindowText(Unscramble(kCaption));
    AllocateFrameBuffer();
    LayoutVideo(false, m_nWidth, m_nHeight);
    SetupDisplayOn(false);

    const CString folder = GetRecordingsFolder();
    ReadCounter(&m_nAviCounter, folder + kCounterFileName);
    // This is only a proposal: StartRecorder reads the counter again and moves on to a free name
    // if the numbered file exists.
    m_strOutputPath = folder + AviFileName(m_nAviCounter);
    UpdateData(FALSE);
    g_strAviFile = m_strOutputPath;

    m_cbVideoCompressor.ResetContent();
    m_capture.FillVideoCompressors(m_cbVideoCompressor.m_hWnd);
    m_cbVideoCompressor.SetCurSel(0);
    UpdateData(FALSE);

    m_cbAudioDevice.ResetContent();
    if (!m_capture.FillAudioDevices(m_cbAudioDevice.m_hWnd)) {
        m_cbAudioDevice.AddString("None");
        m_btnAudio.EnableWindow(FALSE);
    }
    m_cbAudioDevice.SetCurSel(0);

    m_cbAudioCompressor.ResetContent();
    if (m_capture.FillAudioCompressors(m_cbAudioCompressor.m_hWnd)) {
        // This flag follows the list of audio compressors, not the list of devices, and is handed
        // to StartRecording as it stands.
        m_bAudioAvailable = true;
    } else {
        m_cbAudioCompressor.AddString("None");
        m_bAudioAvailable = false;
    }
    m_cbAudioCompressor.SetCurSel(0);

    UpdateData(FALSE);
    KillTimer(kFrameTimer);
    // Ticks start only after the layout, the device context and the frame buffer are set up, since
    // OnTimer works with all three.
    SetTimer(kFrameTimer, kFramePeriodMs, nullptr);
    RemoveStaleTemporaryFiles(folder);
    // The window must exist by now, because its handle is passed on to receive kRecordingsFinished
    // when the work is done.
    FinishInterruptedRecordings();
    return TRUE;
}

void CCaptureDlg::OnSysCommand(UINT nID, LPARAM lParam) { CDialog::OnSysCommand(nID, lParam); }

void CCaptureDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        // Centres the icon, the added 1 rounding an odd gap up: a width of 37 with a 32-pixel icon
        // gives (37 - 32 + 1) / 2 = 3.
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CCaptureDlg::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }

void CCaptureDlg::OnAbout()
{
    // The two enlarged sizes, 1280x960 and 1600x1200, block this dialog just as they block the
    // audio and recorder settings.
    if (m_bUpscale) return;
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
}

void CCaptureDlg::OnExit() { DestroyWindow(); }

void CCaptureDlg::OnDestroy()
{
    CDialog::OnDestroy();
    // A tick that sees this flag kills the timer and returns before it reaches the device-lost
    // handling.
    m_bTimerPaused = true;
    KillTimer(kFrameTimer);
    // A finishing under way is taken up again at the next start.
    CancelFinishingInterruptedRecordings();
    m_capture.StopGraph();
    DestroyOutsideWindow();
    // WM_DESTROY arrives while the child windows still exist, so the panel's handle is still good
    // for giving back its device context.
    if (m_hPanelDC != nullptr) ::ReleaseDC(m_videoPanel.m_hWnd, m_hPanelDC);
    m_hPanelDC = nullptr;
    std::free(m_pFrameBuf);
    // A null pointer keeps OnTimer from touching the picture and lets the destructor free it again
    // without harm.
    m_pFrameBuf = nullptr;
}

// MessageBox runs its own message loop, so timer messages go on being handled while it is open.
// OnTimer therefore kills the frame timer before it calls this.
void CCaptureDlg::ShowMessage(LPCTSTR text) { MessageBox(text, AfxGetAppName(), MB_OK); }

// The buffer starts black, so the two rows the enlarger leaves are black.
void CCaptureDlg::AllocateFrameBuffer()
{
    std::free(m_pFrameBuf);
    // Three bytes a pixel, so 320x240 takes 230,400 bytes. The size comes from m_nWidth and
    // m_nHeight, which must be set before the call. If the allocation fails the pointer is null
    // and OnTimer skips the picture.
    m_pFrameBuf = static_cast<BYTE*>(std::calloc(static_cast<size_t>(m_nWidth) * m_nHeight * 3, 1));
}

void CCaptureDlg::Upscale2x(const BYTE* src, BYTE* dst)
{
    ::Upscale2x(src, static_cast<size_t>(m_capture.m_grabberCB.m_nFrameLength), m_capture.m_nCapWidth,
                m_capture.m_nCapHeight, dst);
}

void CCaptureDlg::DrawTimeStamp(bool showTime, bool timerShot, BYTE* frame, int width, int height)
{
    ::DrawTimeStamp(showTime, timerShot, m_fTimerElapsed, CTime::GetCurrentTime(), frame, width, height);
}

bool CCaptureDlg::SaveBitmap(const BYTE* bits, LPCTSTR path, int width, int height)
{
    // The leading colons pick the free function; without them the method would call itself.
    return ::SaveBitmap(bits, path, width, height);
}
