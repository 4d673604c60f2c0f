// Snap shot, Timer shot and the image settings, driven on the main window offscreen
// with the virtual camera and a settable tick clock.
#include "app/capture_dlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>

#include "platform/mfc/app.h"
#include "platform/testing/window_internals.h"
#include "platform/testing/clock.h"
#include "platform/testing/modal_script.h"
#include "recording/output_names.h"
#include "res/resource_ids.h"
#include "tests/support/executable_folder.h"
#include "tests/support/main_window_driver.h"
#include "tests/support/temp_folder.h"

namespace {

// Drives the main window through its single picture and its five-second countdown, then compares
// the files written with the frame shown in the preview. The fixture points the temporary folder
// at a folder of its own and puts the tick count under the test's control, so time moves only when
// a test assigns it. Modal dialogs are answered by callbacks that have to be scripted before the
// click that opens them; such a callback runs while the dialog is open and can click, wait and
// look at the window. Frames and saved files are both reduced to raw pixel strings, which lets a
// test match a picture byte for byte or look for red stamp pixels in it.
CWinApp theTestApp("Camera");

constexpr int kWidth = 320;
constexpr int kHeight = 240;
// 320 x 240 x 3 = 230400 bytes. A row is 960 bytes, a multiple of 4, so a BMP of this size has no
// row padding and its pixel data can be compared directly with the frame.
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 3;

// The frame the last tick stamped and drew: at 320 x 240 the engine's own copy.
std::string ShownFrame(CCaptureDlg& dlg)
{
    const auto& grabber = dlg.m_capture.m_grabberCB;
    // A missing buffer or another picture size gives an empty string, so the copy below reads
    // exactly the bytes that are there.
    if (grabber.m_pGrabBuf == nullptr || static_cast<size_t>(grabber.m_nGrabBufSize) != kFrameBytes) return {};
    return std::string(reinterpret_cast<const char*>(grabber.m_pGrabBuf), kFrameBytes);
}

// The pixels of a saved still, without its 54 bytes of headers.
std::string PixelsOf(const std::string& path)
{
    const std::string file = ReadWholeFile(path);
    // The size must be exactly 54 + 230400 = 230454 bytes. A missing, cut or longer file gives an
    // empty string, which is why callers also check that the picture they compare with is not
    // empty.
    return file.size() == 54 + kFrameBytes ? file.substr(54) : std::string();
}

// Pure red pixels in a block of the picture, rows counted from the top.
int RedPixels(const std::string& frame, int left, int top, int width, int height)
{
    int red = 0;
    // -1 is no possible count, so a missing frame passes neither as "no red" nor as a complete
    // stamp.
    if (frame.size() != kFrameBytes) return -1;
    for (int t = top; t < top + height; ++t)
        for (int x = left; x < left + width; ++x) {
            // Rows are stored bottom up, three bytes a pixel in the order blue, green, red.
            // Picture row 0 therefore starts at 239 x 320 x 3 = 229440, and the last picture row
            // starts at 0.
            const size_t at = (size_t(kHeight - 1 - t) * kWidth + x) * 3;
            if (frame[at] == 0 && frame[at + 1] == 0 && static_cast<unsigned char>(frame[at + 2]) == 255) ++red;
        }
    return red;
}

// The two hyphens of the date (cells 4 and 7, glyph row 7, six pixels each), red on every date.
int DateHyphens(const std::string& frame)
{
    // The stamp starts at column 16, row 15, with cells 8 pixels wide. The hyphens are at columns
    // 16 + 32 + 1 = 49 and 16 + 56 + 1 = 73, both on row 22. A stamped frame gives 6 + 6 = 12, an
    // unstamped one 0, a missing one -2.
    return RedPixels(frame, 16 + 4 * 8 + 1, 15 + 7, 6, 1) + RedPixels(frame, 16 + 7 * 8 + 1, 15 + 7, 6, 1);
}

// Red in the timer notice's line (picture rows 31 to 46, columns 16 to 119); the
// notice's thirteen glyphs have 344 set bits.
constexpr int kNoticePixels = 344;
// Thirteen glyphs of 8 columns make the width of 104. The block starts 16 rows below the top of
// the date line, so the date's red is not counted here.
int NoticePixels(const std::string& frame) { return RedPixels(frame, 16, 31, 104, 16); }

// Gives each test its own folders, clock and modal script, and puts the process-wide settings back
// afterwards. The environment and the tick clock outlive a single test, so whatever SetUp changes
// there TearDown has to undo.
struct Stills : ::testing::Test {
    void SetUp() override
    {
        std::filesystem::remove(CounterPath());
        setenv("CAPTURE_VIRTUAL_DEVICES", "camera,microphone", 1);
        // Read before TMPDIR is overwritten below. The null check is needed because a std::string
        // must not be built from a null pointer; an empty string stands for "was not set".
        m_oldTmpdir = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
        setenv("TMPDIR", m_tmp.Path().c_str(), 1);
        // The clock reads m_now at each call, so assigning m_now is enough to move the program's
        // time.
        SetTickClock([this] { return m_now; });
        BeginModalScript();
    }
    void TearDown() override
    {
        EndModalScript();
        // The clock function holds this fixture's address, so it has to go before the fixture is
        // destroyed.
        SetTickClock({});
        if (m_oldTmpdir.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", m_oldTmpdir.c_str(), 1);
        std::filesystem::remove(CounterPath());
    }
    // Counts the file dialogs recorded so far; each comparison adds 0 or 1.
    static int FileDialogs()
    {
        int n = 0;
        for (const auto& r : ModalRecords()) n += r.kind == ModalRecord::FileDialog;
        return n;
    }
    // Turns the stamp on and waits until it is visible in a frame, since the click itself does not
    // redraw the picture shown. A failing ASSERT leaves only this helper, not the calling test.
    static void ShowTime(CCaptureDlg& dlg)
    {
        Click(dlg, IDC_SHOW_TIME);
        ASSERT_TRUE(WaitUntil([&] { return DateHyphens(ShownFrame(dlg)) == 12; })) << "stamped frames are shown";
    }
    // Lets n ticks pass at the current clock; each one shows a new frame of the moving picture.
    static void Ticks(CCaptureDlg& dlg, int n = 3)
    {
        for (int i = 0; i < n; ++i) {
            // Copied anew in each round, so every wait is for a frame that differs from the one
            // before it. This relies on the picture moving: with the frame timer stopped the wait
            // would run out and fail.
            const std::string before = ShownFrame(dlg);
            ASSERT_TRUE(WaitUntil([&] { return ShownFrame(dlg) != before; }));
        }
    }
    // Starts a Timer shot at the clock's time, moves the clock to 5 s later and returns
    // the frame of the tick that completed it, or nothing when it did not complete.
    std::string TakeTimerShot(CCaptureDlg& dlg)
    {
        Click(dlg, IDC_TIMER_SHOT);
        const DWORD start = m_now;
        // Frames are drawn at elapsed time 0 first, so the countdown is seen running before the
        // clock jumps.
        Ticks(dlg);
        m_now = start + 5000;
        // Completion is recognised by the flag going down. The empty result on a timeout is what
        // lets callers tell "did not complete" from a picture.
        if (!WaitUntil([&] { return !dlg.m_bTimerShot; })) return {};
        return ShownFrame(dlg);
    }

    TempFolder m_tmp;      // the user's temporary folder while a test runs
    TempFolder m_folder;   // where the user's pictures go
    // Tick count in milliseconds, as the tick clock returns it. It stands still until a test
    // changes it.
    DWORD m_now = 1000;
    // TMPDIR as it was before the test, empty when it was not set.
    std::string m_oldTmpdir;
};

}  // namespace

// The scripted answer runs inside the first click, while the file dialog is open, so the frame is
// taken, the snap file is inspected and the preview moves on before the OK is given.
TEST_F(Stills, SnapShotSavesThePictureOfTheClick)
{
    const std::string target = m_folder.File("snap.bmp");
    // An existing target makes the save replace a file, and the count of one entry at the end then
    // shows that nothing was left beside it.
    WriteWholeFile(target, "an older picture");
    std::string clicked;
    RunMainWindow([&](CCaptureDlg& dlg) {
        ShowTime(dlg);
        ScriptFileDialogAnswer([&]() -> std::optional<std::string> {
            Click(dlg, IDC_SNAP_SHOT);  // still pending: no second dialog
            EXPECT_TRUE(WaitUntil([&] { return !dlg.m_bSnapRequest; })) << "the frame timer runs in the dialog";
            clicked = ShownFrame(dlg);
            Click(dlg, IDC_SNAP_SHOT);  // taken but not yet moved: still pending

            struct stat st {};
            // Copied while the dialog is open, because the member is empty again once the click
            // returns.
            const std::string snap(dlg.m_strSnapPath);
            // rfind with position 0 matches only at the start, so this checks that the path begins
            // with the temporary folder.
            EXPECT_EQ(snap.rfind(m_tmp.Path() + "/", 0), 0u) << snap;
            EXPECT_EQ(::stat(std::filesystem::path(snap).parent_path().c_str(), &st), 0);
            // 0077 keeps the permission bits of group and others. A folder with mode 0700 gives 0,
            // one with 0755 gives 055 and fails.
            EXPECT_EQ(st.st_mode & 0077, 0u) << "nobody else may reach the snap file";
            EXPECT_EQ(PixelsOf(snap), clicked);

            // Without this wait the frame at OK could still be the frame of the click, and the
            // comparison after the run could not tell the two apart.
            EXPECT_TRUE(WaitUntil([&] { return ShownFrame(dlg) != clicked; })) << "the picture moves on meanwhile";
            return target;
        });
        Click(dlg, IDC_SNAP_SHOT);
        EXPECT_EQ(dlg.m_strSnapPath.GetLength(), 0);
    });
    const std::string saved = PixelsOf(target);
    ASSERT_FALSE(saved.empty()) << "a complete BMP of 320 x 240";
    // Compared inside EXPECT_TRUE, so a failure prints the message and not two strings of 230400
    // bytes.
    EXPECT_TRUE(saved == clicked) << "the picture of the click, not of the OK";
    EXPECT_EQ(DateHyphens(saved), 12) << "stamped with the date and time";
    // The two extra clicks made while the dialog was open must not have added dialogs of their
    // own.
    EXPECT_EQ(FileDialogs(), 1);
    EXPECT_EQ(ModalRecords().front().caption, "Save As");
    EXPECT_EQ(ModalRecords().front().text, "SnapCap");
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(m_tmp.EntryCount(), 0u) << "no temporary file is left";
    EXPECT_EQ(m_folder.EntryCount(), 1u);
}

// Runs one snap shot per row of the table, each in a new main window, and checks the target, the
// message and both folders after the window has closed.
TEST_F(Stills, SnapShotEndings)
{
    const std::string target = m_folder.File("snap.bmp");
    const std::string missing = m_folder.File("no/such/folder/snap.bmp");
    const struct {
        const char* what;
        // Whether the answer is held back until a frame has been taken; if not, the window closes
        // with the request still pending.
        bool waitForPicture;
        bool closeWindow;
        // No value means Cancel, a path means OK with that path.
        std::optional<std::string> answer;
        bool saved;
        // The single message expected, or empty when none may appear.
        std::string message;
    } cases[] = {
        {"Cancel", true, false, std::nullopt, false, ""},
        {"a folder that does not exist", true, false, missing, false,
         "The snap shot could not be saved to:\n" + missing},
        {"the window closes before the picture, then OK", false, true, target, false,
         "The snap shot could not be saved to:\n" + target},
        {"the window closes after the picture, then OK", true, true, target, true, ""},
        {"the window closes, then Cancel", true, true, std::nullopt, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case with empty records; otherwise the message of an earlier case would
        // still be in Messages() when a later one is checked.
        BeginModalScript();
        // Written again for each case, because the fourth one replaces the target and the fifth
        // expects the older content.
        WriteWholeFile(target, "an older picture");
        std::string picture;
        RunMainWindow([&](CCaptureDlg& dlg) {
            ScriptFileDialogAnswer([&]() {
                if (c.waitForPicture) {
                    EXPECT_TRUE(WaitUntil([&] { return !dlg.m_bSnapRequest; }));
                    picture = ShownFrame(dlg);
                }
                // Exit is clicked while the file dialog is still open, so the answer returns to a
                // window that is already closing.
                if (c.closeWindow) Click(dlg, IDC_EXIT);
                return c.answer;
            });
            Click(dlg, IDC_SNAP_SHOT);
        });
        if (c.saved) EXPECT_TRUE(PixelsOf(target) == picture && !picture.empty());
        else EXPECT_EQ(ReadWholeFile(target), "an older picture");
        // A failed save must not create the folders that were missing.
        EXPECT_FALSE(std::filesystem::exists(missing));
        EXPECT_EQ(Messages(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        EXPECT_EQ(m_tmp.EntryCount(), 0u) << "the temporary file never outlives the snap shot";
        EXPECT_EQ(m_folder.EntryCount(), 1u) << "nothing else beside the target";
    }
}

TEST_F(Stills, SnapShotWithoutAFrameKeepsTheOlderFile)
{
    const std::string target = m_folder.File("snap.bmp");
    WriteWholeFile(target, "an older picture");
    RunMainWindow([&](CCaptureDlg& dlg) {
        ScriptFileDialogAnswer([&]() -> std::optional<std::string> {
            // With the timer stopped no tick can take the picture, so the OK arrives while the
            // request is still pending.
            dlg.KillTimer(1);  // as while the picture size changes
            Wait(200);
            return target;
        });
        Click(dlg, IDC_SNAP_SHOT);
        EXPECT_EQ(Messages(), std::vector<std::string>{"The snap shot could not be saved to:\n" + target});
        // With frames running again, a request left over from the failed snap shot would now write
        // its file, which the count below would show.
        dlg.SetTimer(1, 50, nullptr);
        Ticks(dlg);
        EXPECT_EQ(m_tmp.EntryCount(), 0u) << "a later frame writes no snap file";

        ScriptFileDialogAnswer([] { return std::nullopt; });
        Click(dlg, IDC_SNAP_SHOT);
        // A click during a pending snap shot opens no dialog, so a second dialog proves that the
        // first request was cleared.
        EXPECT_EQ(FileDialogs(), 2) << "the next click is a new snap shot";
    });
    EXPECT_EQ(ReadWholeFile(target), "an older picture");
    EXPECT_EQ(m_tmp.EntryCount(), 0u);
}

TEST_F(Stills, SnapShotWithoutATemporaryFolderIsToldAtOnce)
{
    // This path is never created, so TMPDIR names a folder that does not exist. TearDown restores
    // the variable.
    const std::string missing = m_tmp.File("gone");
    setenv("TMPDIR", missing.c_str(), 1);
    RunMainWindow([&](CCaptureDlg& dlg) {
        Click(dlg, IDC_SNAP_SHOT);
        EXPECT_FALSE(dlg.m_bSnapRequest);
    });
    EXPECT_EQ(FileDialogs(), 0);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"The snap shot could not be taken: no temporary file in:\n" + missing});
}

// A rename cannot cross file systems, so here the snap file can reach the target only by being
// copied. The test is skipped where /dev/shm is missing, not writable or on the same device as the
// target folder.
TEST_F(Stills, SnapShotOntoAnotherFileSystem)
{
    struct stat shm {}, folder {};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(m_folder.Path().c_str(), &folder) != 0 || shm.st_dev == folder.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "needs /dev/shm as a writable file system of its own";
    std::string tmp = "/dev/shm/capture-test-XXXXXX";
    // mkdtemp replaces the six X's in place, so afterwards the string holds the name of the folder
    // it made.
    ASSERT_NE(::mkdtemp(tmp.data()), nullptr);
    setenv("TMPDIR", tmp.c_str(), 1);

    const std::string target = m_folder.File("snap.bmp");
    WriteWholeFile(target, "an older picture");
    std::string picture;
    RunMainWindow([&](CCaptureDlg& dlg) {
        ScriptFileDialogAnswer([&]() -> std::optional<std::string> {
            EXPECT_TRUE(WaitUntil([&] { return !dlg.m_bSnapRequest; }));
            picture = ShownFrame(dlg);
            return target;
        });
        Click(dlg, IDC_SNAP_SHOT);
    });
    EXPECT_TRUE(PixelsOf(target) == picture && !picture.empty());
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(m_folder.EntryCount(), 1u) << "no partial copy beside the target";
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    // This folder is not a TempFolder, so the test removes it itself.
    std::filesystem::remove_all(tmp);
}

TEST_F(Stills, TimerShotAtFiveSecondsAcrossTheWrapOfTheTickCount)
{
    const std::string target = m_folder.File("timer.bmp");
    RunMainWindow([&](CCaptureDlg& dlg) {
        g_strTimerShotFile = target.c_str();
        ShowTime(dlg);
        // 4096 ms before the 32-bit count wraps. start + 4000 is 0xFFFFFFA0, still before the
        // wrap, while start + 5000 is 904. Only an unsigned difference, 904 - 0xFFFFF000 = 5000,
        // ends the countdown at the right time.
        const DWORD start = 0xFFFFF000u;
        m_now = start;
        Click(dlg, IDC_TIMER_SHOT);
        EXPECT_EQ(ItemText(dlg, IDC_TIMER_SHOT), "Stop timer");
        EXPECT_EQ(dlg.m_dwTimerShotStart, start);

        // The notice shows while the last tick's elapsed time is below 4 s.
        for (DWORD at : {0u, 3999u}) {
            m_now = start + at;
            Ticks(dlg);
            EXPECT_EQ(NoticePixels(ShownFrame(dlg)), kNoticePixels) << at;
        }
        m_now = start + 4000;
        Ticks(dlg);
        EXPECT_EQ(NoticePixels(ShownFrame(dlg)), 0);
        // One millisecond short of five seconds: the shot must still be running and no file
        // written.
        m_now = start + 4999;
        Ticks(dlg);
        EXPECT_TRUE(dlg.m_bTimerShot);
        EXPECT_FALSE(std::filesystem::exists(target));

        m_now = start + 5000;
        ASSERT_TRUE(WaitUntil([&] { return !dlg.m_bTimerShot; }));
        const std::string taken = ShownFrame(dlg);
        EXPECT_TRUE(PixelsOf(target) == taken) << "the frame of the completing tick";
        EXPECT_EQ(DateHyphens(taken), 12);
        EXPECT_EQ(NoticePixels(taken), 0) << "the saved picture does not show the notice";
        EXPECT_EQ(ItemText(dlg, IDC_TIMER_SHOT), "Timer shot");
        EXPECT_FALSE(dlg.m_hWnd->timers.empty()) << "the preview resumes";
    });
    EXPECT_EQ(Messages(), std::vector<std::string>{"Finish to timer shot.Save Image To :\n" + target});
}

TEST_F(Stills, StopTimerWritesNothingAndKeepsTheOlderFile)
{
    const std::string target = m_folder.File("timer.bmp");
    WriteWholeFile(target, "an older picture");
    RunMainWindow([&](CCaptureDlg& dlg) {
        g_strTimerShotFile = target.c_str();
        Click(dlg, IDC_TIMER_SHOT);
        m_now += 2000;
        Ticks(dlg);
        EXPECT_EQ(ReadWholeFile(target), "an older picture") << "kept from the start of the countdown";
        Click(dlg, IDC_TIMER_SHOT);
        EXPECT_EQ(ItemText(dlg, IDC_TIMER_SHOT), "Timer shot");
        // Now 8 s after the start, so a countdown that had only changed its caption would complete
        // within these ticks.
        m_now += 6000;
        Ticks(dlg);
        EXPECT_FALSE(dlg.m_bTimerShot);
    });
    EXPECT_EQ(ReadWholeFile(target), "an older picture");
    EXPECT_TRUE(Messages().empty());
}

// The first shot is taken without the stamp and the second with it, so 0 against 12 hyphen pixels
// shows which of the two pictures the file holds.
TEST_F(Stills, TwoTimerShotsInARowLeaveTheSecondPicture)
{
    const std::string target = m_folder.File("timer.bmp");
    RunMainWindow([&](CCaptureDlg& dlg) {
        g_strTimerShotFile = target.c_str();
        const std::string first = TakeTimerShot(dlg);
        ASSERT_TRUE(PixelsOf(target) == first && !first.empty());
        EXPECT_EQ(DateHyphens(first), 0);
        ShowTime(dlg);
        const std::string second = TakeTimerShot(dlg);
        EXPECT_TRUE(PixelsOf(target) == second && !second.empty());
        EXPECT_EQ(DateHyphens(second), 12) << "the second picture, stamped";
    });
    EXPECT_EQ(Messages(), std::vector<std::string>(2, "Finish to timer shot.Save Image To :\n" + target));
    EXPECT_EQ(m_folder.EntryCount(), 1u);
}

TEST_F(Stills, TimerShotThatCannotBeSavedIsTold)
{
    const std::string target = m_folder.File("no/such/folder/timer.bmp");
    RunMainWindow([&](CCaptureDlg& dlg) {
        g_strTimerShotFile = target.c_str();
        // A returned frame means that the countdown ended although the save failed.
        EXPECT_FALSE(TakeTimerShot(dlg).empty());
        EXPECT_EQ(ItemText(dlg, IDC_TIMER_SHOT), "Timer shot");
    });
    EXPECT_EQ(Messages(), std::vector<std::string>{"The timer shot could not be saved to:\n" + target});
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(Stills, TimerShotGoesBesideTheExecutableUntilTheSettingsSayOtherwise)
{
    const std::string byDefault = ExecutableFolder() + "/TimerCap.bmp";
    const std::string typed = m_folder.File("typed.bmp");
    // A file left by an earlier run would satisfy the existence check below, so it is removed
    // first.
    std::filesystem::remove(byDefault);
    RunMainWindow([&](CCaptureDlg& dlg) {
        EXPECT_FALSE(TakeTimerShot(dlg).empty());
        EXPECT_TRUE(std::filesystem::exists(byDefault));

        // Runs while the settings dialog is open, so it has to be scripted before the click on the
        // settings button.
        ScriptDialogAction([&](CDialog* settings) {
            Click(*settings, IDC_SPECIFIED_PATH);
            auto* edit = static_cast<QLineEdit*>(WidgetOf(settings->GetDlgItem(IDC_IMAGE_PATH)->m_hWnd));
            // The selection makes the typed path replace the text already in the field instead of
            // being inserted into it.
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromStdString(typed));
            Click(*settings, IDC_SETTINGS_OK);
        });
        Click(dlg, IDC_IMAGE_SETTINGS);
        EXPECT_STREQ(g_strTimerShotFile, typed.c_str());
        const std::string picture = TakeTimerShot(dlg);
        EXPECT_TRUE(PixelsOf(typed) == picture && !picture.empty());

        // In the enlarged sizes the button does nothing.
        Click(dlg, IDC_SIZE_3_5MP);
        Wait(200);
        bool opened = false;
        ScriptDialogAction([&](CDialog* settings) {
            opened = true;
            // Should the dialog open after all, this closes it, so the test fails on the flag and
            // does not hang in the dialog.
            settings->EndDialog(IDCANCEL);
        });
        Click(dlg, IDC_IMAGE_SETTINGS);
        EXPECT_FALSE(opened);
    });
    std::filesystem::remove(byDefault);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Finish to timer shot.Save Image To :\n" + byDefault,
                                                    "Finish to timer shot.Save Image To :\n" + typed}));
}
