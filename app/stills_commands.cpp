// Snap shot, Timer shot and the image settings. The handlers only set up the
// requests; the frame tick writes the pictures, since only it holds a finished frame.
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/capture_dlg.h"
#include "platform/mfc/file_dialog.h"
#include "platform/win32/files.h"
#include "platform/win32/input.h"
#include "platform/win32/messages.h"
#include "stills/image_settings_dlg.h"
#include "stills/still_settings.h"

namespace {

CString TemporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && folder[0] == '/' ? CString(folder) : CString("/tmp");
}

// The snap file lies in a folder of its own that only this user may enter, so
// neither it nor the writer's temporary file beside it can be read or replaced
// by anyone else while the Save As dialog is open.
class PrivateSnapFile {
public:
    PrivateSnapFile()
    {
        std::string folder = std::string(TemporaryFolder()) + "/capture-snap-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr) return;
        m_folder = folder;
        std::string file = folder + "/snap-XXXXXX";
        const int fd = ::mkstemp(file.data());
        if (fd < 0) return;
        ::close(fd);
        m_file = file;
    }
    ~PrivateSnapFile() { Remove(); }
    PrivateSnapFile(const PrivateSnapFile&) = delete;
    PrivateSnapFile& operator=(const PrivateSnapFile&) = delete;

    const CString& Path() const { return m_file; }
    void Remove()
    {
        if (!m_file.IsEmpty()) DeleteFile(m_file);
        if (!m_folder.IsEmpty()) ::rmdir(m_folder);
        m_file = CString();
        m_folder = CString();
    }

private:
    CString m_folder;
    CString m_file;
};

// A complete copy of from beside to, renamed over it.
bool CopyOver(const CString& from, const CString& to)
{
    std::ifstream source(static_cast<LPCTSTR>(from), std::ios::binary);
    if (!source) return false;
    return WriteReplacementFile(to, [&](HANDLE target) {
        std::vector<char> buffer(1 << 16);
        while (source) {
            source.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = static_cast<DWORD>(source.gcount());
            DWORD written = 0;
            if (source.bad() || (got > 0 && !WriteFile(target, buffer.data(), got, &written, nullptr))) return FALSE;
        }
        return TRUE;
    });
}

// Replaces to in one step, so a failed move keeps the file that was there.
bool MoveSnapFile(const CString& from, const CString& to)
{
    if (MoveFileEx(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
    // Most likely another file system than the temporary folder's.
    return CopyOver(from, to);
}

}  // namespace

void CCaptureDlg::OnSnapShot()
{
    // A snap shot is pending from the click until its file is moved or deleted.
    if (m_bSnapRequest || !m_strSnapPath.IsEmpty()) return;
    PrivateSnapFile snap;
    if (snap.Path().IsEmpty()) {
        ShowMessage(CString("The snap shot could not be taken: no temporary file in:\n") + TemporaryFolder());
        return;
    }
    m_strSnapPath = snap.Path();
    m_bSnapSaved = false;
    m_bSnapRequest = true;

    // The frame timer runs on in the dialog's loop; its next frame is the picture.
    CFileDialog dlg(FALSE, "bmp", "SnapCap", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "BMP Files (*.bmp)|*.bmp|");
    const bool chosen = dlg.DoModal() == IDOK;

    // A frame that did not come while the dialog was open is not waited for.
    m_bSnapRequest = false;
    const bool saved = chosen && m_bSnapSaved && MoveSnapFile(m_strSnapPath, dlg.GetPathName());
    snap.Remove();
    m_strSnapPath = CString();
    m_bSnapSaved = false;
    if (chosen && !saved) ShowMessage(CString("The snap shot could not be saved to:\n") + dlg.GetPathName());
}

void CCaptureDlg::OnTimerShot()
{
    if (m_bTimerShot) {
        m_bTimerShot = false;
        m_btnTimerShot.SetWindowText("Timer shot");
        m_fTimerElapsed = 0.0f;
        m_dwTimerShotStart = 0;
        return;
    }
    m_strTimerShotPath = g_strTimerShotFile;
    if (m_strTimerShotPath.IsEmpty()) m_strTimerShotPath = DefaultTimerShotPath();
    // A file of an earlier shot stays until the new picture replaces it.
    m_btnTimerShot.SetWindowText("Stop timer");
    m_bTimerShot = true;
    m_fTimerElapsed = 0.0f;
    m_dwTimerShotStart = GetTickCount();
}

void CCaptureDlg::OnImageSettings()
{
    if (m_bUpscale) return;
    CImageSettingsDlg dlg;
    dlg.DoModal();
}
