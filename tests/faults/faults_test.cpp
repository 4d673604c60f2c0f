// The program under faults, on the main window offscreen: a camera that stops
// delivering (in the preview and while recording) and a disk that fills (while
// recording and while a still is saved). Each time the program goes on, says
// what happened, and leaves no broken file behind.
#include "app/capture_dlg.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <csignal>

#include "platform/mfc/app.h"
#include "platform/user32/session_end.h"
#include "recording/counter_file.h"
#include "platform/testing/window_internals.h"
#include "platform/testing/clock.h"
#include "platform/testing/fake_devices.h"
#include "platform/testing/modal_script.h"
#include "recording/output_names.h"
#include "res/resource_ids.h"
#include "stills/still_settings.h"
#include "tests/support/avi_reader.h"
#include "tests/support/executable_folder.h"
#include "tests/support/main_window_driver.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/program_messages.h"

namespace {

CWinApp theTestApp("Camera");

const char kDiskFullKept[] = "The recording was stopped: the disk is full.\nWhat was recorded until then is kept in:\n";
const char kDiskFullNothing[] = "The recording was stopped: the disk is full.\nNothing could be kept of:\n";
constexpr size_t kPictureBytes = 320 * 240 * 3;

// What a command printed on its standard output and error.
std::string Output(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// How a player reads the file: the frames of each stream ffprobe counts while
// decoding, in stream order, or nothing when it reported any error.
std::vector<int> FramesAsPlayed(const std::string& file)
{
    const std::string out = Output("ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" +
                                   file + "'");
    std::vector<int> frames;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        if (line.empty()) continue;
        if (line.find_first_not_of("0123456789") != std::string::npos) {
            ADD_FAILURE() << "ffprobe on " << file << ": " << out;
            return {};
        }
        frames.push_back(std::stoi(line));
    }
    return frames;
}

// A hash of each decoded picture, in order.
std::vector<std::string> PictureHashes(const std::string& file)
{
    const std::string out = Output("ffmpeg -nostdin -v error -i '" + file + "' -map 0:v -f framemd5 -");
    std::vector<std::string> hashes;
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = std::min(out.find('\n', at), out.size());
        const std::string line = out.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

// Decoding the whole file reports nothing.
std::string DecodeErrors(const std::string& file)
{
    return Output("ffmpeg -nostdin -v error -i '" + file + "' -f null -");
}

// The file still holds exactly this (shown shortly when not: a picture is large).
::testing::AssertionResult Holds(const std::string& path, const std::string& content)
{
    const std::string now = ReadWholeFile(path);
    if (now == content) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " holds " << now.size() << " bytes beginning \""
                                         << now.substr(0, 16) << "\", not \"" << content << "\"";
}

std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A small disk of its own: a tmpfs mounted on a fresh folder, unmounted at the end.
class SmallDisk {
public:
    explicit SmallDisk(const char* size)
    {
        try {
            m_folder.emplace();
        } catch (const std::exception& e) {
            m_why = e.what();
            return;
        }
        const std::string options = std::string("size=") + size + ",mode=0700";
        if (::mount("tmpfs", m_folder->Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            m_why = std::string("mounting a tmpfs is not permitted here: ") + std::strerror(errno);
        else
            m_mounted = true;
    }
    ~SmallDisk()
    {
        if (m_mounted && ::umount(m_folder->Path().c_str()) != 0) ::umount2(m_folder->Path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& WhyNot() const { return m_why; }
    std::string File(const std::string& name) const { return m_folder->File(name); }
    std::string Path() const { return m_folder->Path(); }
    static constexpr const char* kFiller = "filler";

    // Fills the disk with one file until `leave` bytes are free.
    bool FillLeaving(unsigned long long leave) const
    {
        struct statvfs vfs {};
        if (::statvfs(Path().c_str(), &vfs) != 0) return false;
        const unsigned long long free = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
        if (free > leave) {
            FILE* filler = std::fopen(File(kFiller).c_str(), "ab");
            if (filler == nullptr) return false;
            const std::vector<char> block(64 * 1024, 'x');
            for (unsigned long long left = free - leave; left > 0;) {
                const size_t n = static_cast<size_t>(std::min<unsigned long long>(left, block.size()));
                if (std::fwrite(block.data(), 1, n, filler) != n) break;
                left -= n;
            }
            std::fclose(filler);
        }
        return ::statvfs(Path().c_str(), &vfs) == 0 &&
               static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize <= leave;
    }

private:
    std::optional<TempFolder> m_folder;
    bool m_mounted = false;
    std::string m_why;
};

#define REQUIRE_DISK(disk)                                      \
    do {                                                        \
        if (!(disk).Mounted()) GTEST_SKIP() << (disk).WhyNot(); \
    } while (false)

struct Faults : MainWindowFixture {
    void TearDown() override
    {
        MainWindowFixture::TearDown();
        SetTickClock({});
        g_strTimerShotFile = "";
    }
    static bool FramesArrive(CCaptureDlg& dlg, size_t bytes = kPictureBytes)
    {
        return WaitUntil([&] { return static_cast<size_t>(dlg.m_capture.m_grabberCB.m_nGrabBufSize) == bytes; });
    }
    static bool TimerRuns(CCaptureDlg& dlg) { return !dlg.m_hWnd->timers.empty(); }
    static void ExpectRecorderIdle(CCaptureDlg& dlg)
    {
        EXPECT_FALSE(dlg.m_bRecording);
        EXPECT_EQ(ItemText(dlg, IDC_RECORD), "Run recorder");
        for (int id : {IDC_RECORD, IDC_SIZE_DEFAULT, IDC_SIZE_1_3MP, IDC_SHOW_TIME, IDC_RECORD_SETTINGS, IDC_AUDIO})
            EXPECT_TRUE(dlg.GetDlgItem(id)->IsWindowEnabled()) << "control " << id;
    }
    // Starts a recording into the folder; the file it records.
    static std::string StartRecording(CCaptureDlg& dlg, const std::string& folder, bool sound)
    {
        SetItemText(dlg, IDC_OUTPUT_PATH, folder + "/anything.avi");
        if (sound) Click(dlg, IDC_AUDIO);
        Click(dlg, IDC_RECORD);
        EXPECT_TRUE(dlg.m_bRecording);
        return ItemText(dlg, IDC_OUTPUT_PATH);
    }

    TempFolder m_folder;
};

}  // namespace

TEST_F(Faults, CameraThatStallsInThePreviewIsReportedOnceAndTheWindowGoesOn)
{
    // Each new camera gives three seconds of pictures: with one, the preview started again after
    // the loss missed them all on a loaded two-core machine under the sanitizers.
    setenv("CAPTURE_VIRTUAL_DEVICES", "camera:stall=3,microphone", 1);
    RunMainWindow([&](CCaptureDlg& dlg) {
        ASSERT_TRUE(WaitUntil([] { return !Messages().empty(); }));
        EXPECT_EQ(Messages(), std::vector<std::string>{kDeviceLost});
        EXPECT_EQ(dlg.m_pFrameBuf, nullptr);
        EXPECT_TRUE(dlg.m_bTimerPaused);
        EXPECT_FALSE(TimerRuns(dlg)) << "no tick waits for frames that do not come";
        Wait(1000);
        EXPECT_EQ(Messages().size(), 1u) << "told once";
        EXPECT_EQ(dlg.m_capture.m_grabberCB.m_nGrabBufSize, 0) << "no further frame";

        // The window still answers: the About box opens, a size brings the camera back.
        bool opened = false;
        ScriptDialogAction([&](CDialog* about) {
            opened = true;
            about->EndDialog(IDOK);
        });
        Click(dlg, IDC_ABOUT);
        EXPECT_TRUE(opened);
        Click(dlg, IDC_SIZE_1_3MP);
        EXPECT_EQ(dlg.m_nWidth, 640);
        EXPECT_TRUE(FramesArrive(dlg, 640 * 480 * 3)) << "the preview runs again";
        EXPECT_TRUE(TimerRuns(dlg));
        EXPECT_NE(dlg.m_pFrameBuf, nullptr);
    });
}

TEST_F(Faults, CameraThatStallsWhileRecordingLeavesAFileThatPlaysToTheStall)
{
    // The virtual camera counts its seconds from the start of each graph: the
    // recording's pictures stop two seconds in.
    setenv("CAPTURE_VIRTUAL_DEVICES", "camera:stall=2,microphone", 1);
    for (const bool sound : {false, true}) {
        SCOPED_TRACE(sound ? "with sound" : "without sound");
        BeginModalScript();
        std::string file;
        RunMainWindow([&](CCaptureDlg& dlg) {
            file = StartRecording(dlg, m_folder.Path(), sound);
            ASSERT_TRUE(WaitUntil([] { return !Messages().empty(); }, 10000));
            EXPECT_EQ(Messages(), std::vector<std::string>{kDeviceLost});
            ExpectRecorderIdle(dlg);
            EXPECT_EQ(dlg.m_pFrameBuf, nullptr);
            EXPECT_FALSE(TimerRuns(dlg));
            Wait(500);
            EXPECT_EQ(Messages().size(), 1u);

            // The file is finished before anything else happens to it.
            const AviInfo avi = ReadAvi(file);
            EXPECT_TRUE(avi.complete) << file;
            EXPECT_TRUE(avi.hasIndex);
            ASSERT_EQ(avi.streams.size(), sound ? 2u : 1u);
            EXPECT_EQ(avi.streams[0].width, 320);
            const std::vector<int> played = FramesAsPlayed(file);
            ASSERT_EQ(played.size(), avi.streams.size());
            EXPECT_EQ(played[0], static_cast<int>(avi.totalFrames)) << "the index holds every picture";
            // The two seconds of pictures the camera gave, 30 a second. videorate
            // repeats the first one for as long as the graph took to start (to keep
            // the sound beside the picture), but nothing after the stall.
            const std::vector<std::string> pictures = PictureHashes(file);
            ASSERT_EQ(pictures.size(), avi.totalFrames);
            const size_t distinct = std::set<std::string>(pictures.begin(), pictures.end()).size();
            EXPECT_GE(distinct, 54u);
            EXPECT_LE(distinct, 60u);
            size_t leading = 1;
            while (leading < pictures.size() && pictures[leading] == pictures[0]) ++leading;
            EXPECT_EQ(pictures.size() - leading, distinct - 1) << "no picture is repeated after the first";
            if (sound) {
                EXPECT_GT(played[1], 0) << "the sound up to the stall";
            }
            EXPECT_EQ(DecodeErrors(file), "");

            // Choosing a size brings the camera back, and the recorder can run again.
            Click(dlg, IDC_SIZE_1_3MP);
            EXPECT_TRUE(FramesArrive(dlg, 640 * 480 * 3));
        });
        EndModalScript();
    }
}

// A logout, a shutdown, kill or Ctrl+C, and the session manager's end of the
// session, end the program as Exit does: the recording's file is finished and
// its note gone before the main window is.
TEST_F(Faults, SignalsAndTheSessionsEndStopARecordingAsExitDoes)
{
    static const bool installed = [] {
        EndProgramOnSignalsAndSessionEnd([]() -> HWND {
            CWinApp* app = AfxGetApp();
            return app != nullptr && app->m_pMainWnd != nullptr ? app->m_pMainWnd->m_hWnd : nullptr;
        });
        return true;
    }();
    ASSERT_TRUE(installed);
    const std::string notes = ExecutableFolder() + kRecordingNotePrefix;
    struct Ending {
        const char* what;
        int signal;  // 0: the session manager's quit event
    } endings[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"the session's end", 0}};
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.what);
        BeginModalScript();
        std::string file;
        bool noted = false, ended = false;
        RunMainWindow([&](CCaptureDlg& dlg) {
            file = StartRecording(dlg, m_folder.Path(), true);
            noted = WaitUntil([&] { return std::filesystem::exists(notes + std::to_string(::getpid())); }, 5000);
            Wait(1000);
            if (ending.signal != 0) ::raise(ending.signal);
            else QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
            ended = WaitUntil([&] { return !::IsWindow(dlg.m_hWnd); }, 15000);
        });
        EndModalScript();
        EXPECT_TRUE(noted) << "a recording in progress has its note";
        EXPECT_TRUE(ended) << "the main window went";
        EXPECT_TRUE(Messages().empty());
        const AviInfo avi = ReadAvi(file);
        EXPECT_TRUE(avi.complete && avi.hasIndex) << file;
        EXPECT_EQ(avi.streams.size(), 2u);
        EXPECT_GE(avi.totalFrames, 30u);
        EXPECT_EQ(DecodeErrors(file), "");
        EXPECT_FALSE(std::filesystem::exists(notes + std::to_string(::getpid()))) << "the note went with the recording";
    }
}

TEST_F(Faults, DiskThatFillsWhileRecordingStopsTheRecordingWithAFileThatPlays)
{
    for (const bool sound : {false, true}) {
        SCOPED_TRACE(sound ? "with sound" : "without sound");
        SmallDisk disk("2m");
        REQUIRE_DISK(disk);
        // About three seconds of Motion JPEG pictures at 320 x 240.
        ASSERT_TRUE(disk.FillLeaving(250 * 1024));
        BeginModalScript();
        std::string file;
        RunMainWindow([&](CCaptureDlg& dlg) {
            file = StartRecording(dlg, disk.Path(), sound);
            ASSERT_TRUE(WaitUntil([] { return !Messages().empty(); }, 15000));
            EXPECT_EQ(Messages(), std::vector<std::string>{kDiskFullKept + file}) << "not a lost camera";
            ExpectRecorderIdle(dlg);
            EXPECT_TRUE(FramesArrive(dlg)) << "the camera goes on in the preview";
            EXPECT_FALSE(dlg.m_bTimerPaused);
            EXPECT_TRUE(TimerRuns(dlg));
            Wait(300);
            EXPECT_EQ(Messages().size(), 1u);
        });
        EndModalScript();

        EXPECT_EQ(Entries(disk.Path()), (std::vector<std::string>{SmallDisk::kFiller,
                                                                  std::filesystem::path(file).filename()}))
            << "nothing else is left on the disk";
        const AviInfo avi = ReadAvi(file);
        EXPECT_TRUE(avi.complete) << "finished up to where the disk was full";
        EXPECT_TRUE(avi.hasIndex);
        ASSERT_EQ(avi.streams.size(), sound ? 2u : 1u);
        EXPECT_GT(avi.totalFrames, 30u) << "the pictures before the disk was full are kept";
        const std::vector<int> played = FramesAsPlayed(file);
        ASSERT_EQ(played.size(), avi.streams.size());
        EXPECT_EQ(played[0], static_cast<int>(avi.totalFrames)) << "every picture the headers count is there";
        if (sound) {
            EXPECT_GT(played[1], 0);
        }
        EXPECT_EQ(DecodeErrors(file), "");
    }
}

// The frame tick hears of a full disk only when the pictures stop; a user who
// stops the recorder before that is told all the same.
TEST_F(Faults, DiskFullBeforeThePictureLeavesNoFile)
{
    for (const bool userStopsFirst : {false, true}) {
        SCOPED_TRACE(userStopsFirst ? "the user stops first" : "the frame tick finds it");
        SmallDisk disk("1m");
        REQUIRE_DISK(disk);
        ASSERT_TRUE(disk.FillLeaving(0));
        BeginModalScript();
        std::string file;
        RunMainWindow([&](CCaptureDlg& dlg) {
            file = StartRecording(dlg, disk.Path(), false);
            if (userStopsFirst) {
                dlg.KillTimer(1);  // no tick between the failed write and the click
                Wait(1000);
                EXPECT_TRUE(Messages().empty());
                Click(dlg, IDC_RECORD);
            }
            ASSERT_TRUE(WaitUntil([] { return !Messages().empty(); }, 15000));
            EXPECT_EQ(Messages(), std::vector<std::string>{kDiskFullNothing + file});
            ExpectRecorderIdle(dlg);
            EXPECT_TRUE(FramesArrive(dlg));
        });
        EndModalScript();
        EXPECT_FALSE(std::filesystem::exists(file)) << "no file that looks like a recording";
        EXPECT_EQ(Entries(disk.Path()), std::vector<std::string>{SmallDisk::kFiller});
    }
}

TEST_F(Faults, DiskThatFillsWhileAStillIsSavedKeepsTheOlderFile)
{
    // Room for the headers and part of the pixels.
    SmallDisk disk("1m");
    REQUIRE_DISK(disk);
    TempFolder tmp;
    const std::string oldTmpdir = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
    DWORD now = 1000;
    SetTickClock([&] { return now; });
    const std::string snap = disk.File("snap.bmp");
    const std::string timer = disk.File("timer.bmp");
    WriteWholeFile(snap, "an older snap shot");
    WriteWholeFile(timer, "an older timer shot");
    ASSERT_TRUE(disk.FillLeaving(64 * 1024));

    const struct {
        const char* what;
        bool snapFileOnTheFullDisk;  // the private snap file lies on the full disk too
    } cases[] = {{"the snap file elsewhere", false}, {"the snap file on the full disk", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("TMPDIR", c.snapFileOnTheFullDisk ? disk.Path().c_str() : tmp.Path().c_str(), 1);
        BeginModalScript();
        RunMainWindow([&](CCaptureDlg& dlg) {
            ScriptFileDialogAnswer([&]() -> std::optional<std::string> {
                EXPECT_TRUE(WaitUntil([&] { return !dlg.m_bSnapRequest; })) << "the frame was taken";
                return snap;
            });
            Click(dlg, IDC_SNAP_SHOT);
            EXPECT_EQ(Messages(), std::vector<std::string>{"The snap shot could not be saved to:\n" + snap});

            g_strTimerShotFile = timer.c_str();
            Click(dlg, IDC_TIMER_SHOT);
            now += 5000;
            EXPECT_TRUE(WaitUntil([&] { return !dlg.m_bTimerShot; }));
            EXPECT_EQ(Messages().size(), 2u);
            EXPECT_EQ(Messages().back(), "The timer shot could not be saved to:\n" + timer);
            EXPECT_EQ(ItemText(dlg, IDC_TIMER_SHOT), "Timer shot");
            EXPECT_TRUE(FramesArrive(dlg)) << "the preview goes on";
            EXPECT_TRUE(TimerRuns(dlg));
        });
        EndModalScript();
        EXPECT_TRUE(Holds(snap, "an older snap shot"));
        EXPECT_TRUE(Holds(timer, "an older timer shot"));
        EXPECT_EQ(Entries(disk.Path()), (std::vector<std::string>{SmallDisk::kFiller, "snap.bmp", "timer.bmp"}))
            << "no part of a picture is left";
        EXPECT_EQ(tmp.EntryCount(), 0u);
    }
    if (oldTmpdir.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", oldTmpdir.c_str(), 1);
}
