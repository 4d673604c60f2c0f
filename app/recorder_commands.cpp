// The recorder: start and stop, the audio toggle and the two recorder settings dialogs.
#include "app/capture_dlg.h"
#include "platform/mfc/app.h"
#include "platform/dshow/recording_notes.h"
#include "platform/win32/files.h"
#include "platform/win32/input.h"
#include "platform/win32/messages.h"
#include "recording/audio_settings_dlg.h"
#include "recording/counter_file.h"
#include "recording/output_names.h"
#include "recording/recorder_settings.h"
#include "recording/video_settings_dlg.h"
#include "res/resource_ids.h"

namespace {

void ShowCursor(LPCTSTR name) { SetCursor(LoadCursor(nullptr, name)); }

}  // namespace

void CCaptureDlg::OnToggleAudio()
{
    if (m_bAudioEnabled) {
        m_bAudioEnabled = false;
        m_btnAudio.SetWindowText("Enable audio");
    } else {
        m_bAudioEnabled = true;
        m_btnAudio.SetWindowText("Disable audio");
    }
}

void CCaptureDlg::OnAudioSettings()
{
    if (m_bUpscale) return;
    CAudioSettingsDlg dlg;
    dlg.DoModal();
}

void CCaptureDlg::OnRecordSettings()
{
    if (m_bUpscale) return;
    UpdateData(TRUE);
    g_strAviFile = FolderOfPath(m_strOutputPath) + AviFileName(m_nAviCounter);
    CVideoSettingsDlg dlg;
    if (dlg.DoModal() != IDOK) return;
    ReadCounter(&m_nAviCounter, CounterFilePath());
    m_strOutputPath = g_strAviFile;
    UpdateData(FALSE);
}

void CCaptureDlg::OnRecord()
{
    if (m_bRecording) StopRecorder();
    else StartRecorder();
}

void CCaptureDlg::StartRecorder()
{
    m_bRecording = true;
    m_bTimerPaused = true;
    KillTimer(kFrameTimer);
    EnableControls(false);
    ShowCursor(IDC_WAIT);
    m_capture.StopGraph();
    Sleep(250);
    UpdateData(TRUE);

    const CString folder = FolderOfPath(m_strOutputPath);
    const CString counterPath = CounterFilePath();
    ReadCounter(&m_nAviCounter, counterPath);
    const int counterRead = m_nAviCounter;

    CString file;
    if (g_bAviFileChosen) {
        // A chosen file takes no number.
        g_bAviFileChosen = false;
        file = m_strOutputPath;
        UpdateData(FALSE);
        m_nAviCounter = counterRead;
    } else {
        // An existing file of the numbered name is never overwritten: the number
        // moves on to the next free name and the counter goes on from there.
        const int n = FindFreeAviNumber(folder, counterRead);
        // The 32-bit counter goes round past its largest number.
        m_nAviCounter = static_cast<int>(static_cast<unsigned>(n) + 1u);
        file = folder + AviFileName(n);
        m_strOutputPath = file;
        UpdateData(FALSE);
    }
    WriteCounter(&m_nAviCounter, counterPath);

    const bool started = m_capture.StartRecording(
        m_cbVideoCompressor.GetCurSel(), m_nWidth, m_nHeight, m_cbAudioCompressor.GetCurSel(),
        m_cbAudioDevice.GetCurSel(), static_cast<signed char>(g_nMasterStream), m_bAudioEnabled,
        m_bAudioAvailable, file);
    if (!started) {
        ShowMessage("Failed to capture AVI file.Stopping capture!\r\n\r\n"
                    "The selected compressor may not be compatible with this content.\r\n");
        m_bRecording = false;
        BackToPreview();
        // A start that failed uses no number.
        m_nAviCounter = counterRead;
        WriteCounter(&m_nAviCounter, counterPath);
        return;
    }

    m_btnRecord.SetWindowText("Stop recorder");
    m_btnRecord.EnableWindow(TRUE);
    // After a lost camera the picture has no buffer and no display until one is set up.
    if (m_pFrameBuf == nullptr) {
        AllocateFrameBuffer();
        SetupDisplayOn(m_bOutside);
    }
    ShowCursor(IDC_APPSTARTING);
    if (m_bAudioEnabled && m_capture.m_bAudioFallback) {
        ShowMessage("Failed to connect Audio to selected compressor!\r\nAuto adjust Audio Format : PCM\r\n\r\n"
                    "The selected compressor may not be compatible with this content.\r\n");
        m_capture.m_bAudioFallback = false;
    }
    m_bTimerPaused = false;
    SetTimer(kFrameTimer, kFramePeriodMs, nullptr);
}

void CCaptureDlg::StopRecorder()
{
    m_bRecording = false;
    m_btnRecord.EnableWindow(FALSE);
    ShowCursor(IDC_WAIT);
    // The disk may have filled since the last frame: the user hears of it all the same.
    const HRESULT ended = m_capture.StopForCause();
    BackToPreview();
    m_bTimerPaused = false;
    SetTimer(kFrameTimer, kFramePeriodMs, nullptr);
    TellRecordingCutShort(ended);
}

// A recording whose file could not be written is told, with what was kept of it.
bool CCaptureDlg::TellRecordingCutShort(HRESULT ended)
{
    if (ended != STG_E_MEDIUMFULL && ended != STG_E_WRITEFAULT) return false;
    const CString file = m_strOutputPath;
    CString text(ended == STG_E_MEDIUMFULL ? "The recording was stopped: the disk is full.\n"
                                          : "The recording was stopped: its file could not be written.\n");
    if (GetFileAttributes(file) != INVALID_FILE_ATTRIBUTES)
        text += CString("What was recorded until then is kept in:\n") + file;
    else
        text += CString("Nothing could be kept of:\n") + file;
    ShowMessage(text);
    return true;
}

// Recordings an earlier run could not finish (a kill, a crash, a power cut) are
// finished now and the user hears which; this run's recordings are noted so.
void CCaptureDlg::FinishInterruptedRecordings()
{
    const CString notes = GetRecordingsFolder() + kRecordingNotePrefix;
    CString text;
    for (const FINISHED_RECORDING& recording : ::FinishInterruptedRecordings(notes)) {
        if (!text.IsEmpty()) text += "\n\n";
        text += recording.removed
                    ? "A recording was cut short before it held a picture, when the program last ended.\nIts file was removed:\n"
                    : "A recording was cut short when the program last ended.\nIt was finished and plays up to where it stopped:\n";
        text += recording.file.c_str();
    }
    KeepRecordingNotes(notes);
    if (!text.IsEmpty()) ShowMessage(text);
}

// The recording graph, or what was built of it, gives way to the preview.
void CCaptureDlg::BackToPreview()
{
    m_capture.StopGraph();
    Sleep(200);
    ChangePictureSize(m_bUpscale, m_nWidth, m_nHeight);
    m_btnRecord.SetWindowText("Run recorder");
    EnableControls(true);
    ShowCursor(IDC_APPSTARTING);
}
