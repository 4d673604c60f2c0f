// The recorder: start and stop, the audio toggle and the two recorder settings dialogs.
#include "app/capture_dlg.h"

#include <cstdio>
#include <string>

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

// A file name as the user is shown it: its control characters and line breaks
// as escapes, so no name can put lines of its own into a message.
std::string ShownName(const std::string& name)
{
    std::string shown;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
        const auto third = i + 2 < name.size() ? static_cast<unsigned char>(name[i + 2]) : 0;
        char escape[8];
        if (byte == '\n') shown += "\\n";
        else if (byte == '\t') shown += "\\t";
        else if (byte == '\r') shown += "\\r";
        else if (byte < 0x20 || byte == 0x7f) {
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
            // The second set of control characters, U+0080 to U+009F.
            std::snprintf(escape, sizeof escape, "\\u%04x", next);
            shown += escape;
            ++i;
        } else if (byte == 0xe2 && next == 0x80 && (third == 0xa8 || third == 0xa9)) {
            // The line and paragraph separators.
            std::snprintf(escape, sizeof escape, "\\u20%02x", third - 0x80);
            shown += escape;
            i += 2;
        } else {
            shown += name[i];
        }
    }
    return shown;
}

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
// finished while the window works, and the user hears which once all are done;
// this run's recordings are noted so from the start.
void CCaptureDlg::FinishInterruptedRecordings()
{
    const CString notes = GetRecordingsFolder() + kRecordingNotePrefix;
    KeepRecordingNotes(notes);
    BeginFinishingInterruptedRecordings(notes, m_hWnd, kRecordingsFinished);
}

LRESULT CCaptureDlg::OnRecordingsFinished(WPARAM, LPARAM)
{
    CString text;
    for (const FINISHED_RECORDING& recording : EndFinishingInterruptedRecordings()) {
        if (!text.IsEmpty()) text += "\n\n";
        switch (recording.outcome) {
        case RECORDING_FINISHED:
            text += "A recording was cut short when the program last ended.\nIt was finished and plays up to where it stopped:\n";
            break;
        case RECORDING_REMOVED:
            text += "A recording was cut short before it held a picture, when the program last ended.\nIts file was removed:\n";
            break;
        case RECORDING_LEFT_AS_WRITTEN:
            text += "A recording was cut short when the program last ended.\nIt could not be finished and was left as it is:\n";
            break;
        case RECORDING_TOO_MANY_CHUNKS:
            text += "A recording was cut short when the program last ended.\nIt claims more chunks than a recording can hold and was left as it is:\n";
            break;
        case RECORDING_NOTE_UNREADABLE:
            text += "A recording was cut short when the program last ended, but its note could not be read.\nIts file could not be finished. The note was:\n";
            break;
        }
        text += ShownName(recording.file).c_str();
    }
    if (!text.IsEmpty()) ShowMessage(text);
    return 0;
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
