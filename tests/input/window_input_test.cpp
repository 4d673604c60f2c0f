// Bad input reaching the main window offscreen, with the virtual camera: counter
// files as found at start-up and at a recorder start, typed recording and Timer
// shot paths, and the counter field of the recorder settings.
#include "app/capture_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/mfc/app.h"
#include "platform/testing/window_internals.h"
#include "platform/testing/clock.h"
#include "platform/testing/modal_script.h"
#include "recording/output_names.h"
#include "recording/recorder_settings.h"
#include "res/resource_ids.h"
#include "stills/still_settings.h"
#include "tests/input/file_tree.h"
#include "tests/support/avi_reader.h"
#include "tests/support/executable_folder.h"
#include "tests/support/main_window_driver.h"
#include "tests/support/temp_folder.h"
#include "tests/support/program_messages.h"

namespace {

CWinApp theTestApp("Camera");


// Folder names a user may well type: letters of other scripts, blanks and the
// characters a shell would act on.
// "Ünïcødé/录像"
const char kUnicodeFolder[] = "\xc3\x9c" "n" "\xc3\xaf" "c" "\xc3\xb8" "d" "\xc3\xa9" "/" "\xe5\xbd\x95\xe5\x83\x8f";
// If a path ever reached a shell, the touch commands in it would create a file named pwned in the
// working folder, which the tests look for.
const char kShellFolder[] = "a b; $(touch pwned) `touch pwned` 'q' \"d\" & | > <";

// A counter file's content for a failure message.
std::string Printable(const std::string& content)
{
    std::string shown;
    for (const char c : content.substr(0, 20))
        shown += c == '\0' ? std::string("\\0") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return "\"" + shown + (content.size() > 20 ? "...\"" : "\"");
}

std::string ExeFolder() { return ExecutableFolder(); }

// The names directly in a folder.
std::set<std::string> Names(const std::string& folder)
{
    std::set<std::string> names;
    // With an error code, a folder that cannot be opened gives an empty set instead of an
    // exception.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

// Reports only names that are new in after; names that disappeared are not noticed.
std::set<std::string> Added(const std::set<std::string>& before, const std::set<std::string>& after)
{
    std::set<std::string> added;
    for (const auto& name : after)
        if (before.count(name) == 0) added.insert(name);
    return added;
}

// 54 bytes of headers plus 230400 bytes of pixels, 230454 in all. A row is 960 bytes, a multiple
// of 4, so the bitmap format adds no row padding. A file cut short fails on its size.
bool IsBitmapOf320x240(const std::string& path)
{
    const std::string file = ReadWholeFile(path);
    return file.size() == 54 + 320 * 240 * 3 && file.compare(0, 2, "BM") == 0;
}

std::vector<std::string> MessagesSince(size_t count)
{
    const std::vector<std::string> all = Messages();
    // The clamp keeps the start within the list when count is larger than the number of messages,
    // giving an empty result.
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size())), all.end());
}

// Goes from the dialog item through its window handle to the Qt widget behind it. The cast is
// unchecked, so id must name an edit field.
QLineEdit* Edit(CWnd& dlg, int id) { return static_cast<QLineEdit*>(WidgetOf(dlg.GetDlgItem(id)->m_hWnd)); }

// Types the text into an edit key by key, as a user does (long texts are pasted).
// Each key carries its character, so letters of any script arrive as typed.
void Type(CWnd& dlg, int id, const std::string& text)
{
    QLineEdit* edit = Edit(dlg, id);
    edit->selectAll();
    // Clears the old text with a real key press, so the dialog sees the change as it would from a
    // user.
    QTest::keyClick(edit, Qt::Key_Delete);
    const QString typed = QString::fromStdString(text);
    // Inserting puts long text in as one change, where typing would cause one change for each
    // character.
    if (typed.size() > 200) {
        edit->insert(typed);
        return;
    }
    for (const QChar ch : typed) {
        // The character travels in the event's text, so letters without a key code of their own
        // can be typed too.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(edit, &press);
        QApplication::sendEvent(edit, &release);
    }
}

// A finished recording with pictures in it.
bool IsRecording(const std::string& path)
{
    const AviInfo avi = ReadAvi(path);
    return avi.valid && avi.complete && avi.totalFrames > 0;
}

// Gives each test a main window environment with virtual devices, a clock the test sets by hand,
// shortened pauses and no counter file. TearDown takes the hooks out again, then checks that
// nothing was left beside the program or in the working folder.
struct WindowInput : ::testing::Test {
    void SetUp() override
    {
        // remove_all and not remove, because some tests put a folder in the counter file's place.
        std::filesystem::remove_all(CounterPath());
        setenv("CAPTURE_VIRTUAL_DEVICES", "camera,microphone", 1);
        // The clock reads m_now through this, so TearDown has to uninstall it before the fixture
        // is destroyed.
        SetTickClock([this] { return m_now; });
        // The pauses around a graph change wait for real devices; the virtual camera
        // needs none. Frame waits keep their millisecond.
        SetSleepFunction([](DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms > 10 ? 10 : ms)); });
        BeginModalScript();
        // Taken after the counter file is removed, so the snapshot shows the folder as it is
        // without one.
        m_exeBefore = Names(ExeFolder());
        m_cwdBefore = Names(std::filesystem::current_path().string());
    }
    void TearDown() override
    {
        EndModalScript();
        SetTickClock({});
        SetSleepFunction({});
        // A global that outlives the window; left set, it would carry this test's path into the
        // next one.
        g_strTimerShotFile = CString();
        std::filesystem::remove_all(CounterPath());
        // Nothing strays beside the program or into the working folder.
        std::set<std::string> exeAdded = Added(m_exeBefore, Names(ExeFolder()));
        exeAdded.erase("ruvo.inf");
        // The message is evaluated only when the expectation fails, that is when the set has a
        // first element to show.
        EXPECT_TRUE(exeAdded.empty()) << *exeAdded.begin();
        const std::set<std::string> cwdAdded = Added(m_cwdBefore, Names(std::filesystem::current_path().string()));
        EXPECT_TRUE(cwdAdded.empty()) << *cwdAdded.begin();
        // Some tests build trees deeper than PATH_MAX, which need the descriptor-based walk. It
        // runs here because m_folder's own destructor comes later.
        file_tree::RemoveContents(m_folder.Path());
    }
    static std::string Counter() { return ReadWholeFile(CounterPath()); }

    // Starts the recorder, and when it runs, stops it after a few frames.
    static void RecordBriefly(CCaptureDlg& dlg)
    {
        // The same button starts and stops the recorder.
        Click(dlg, IDC_RECORD);
        // After a failed start a second click would not stop anything but try to start again.
        if (!dlg.m_bRecording) return;
        const CGrabberCB& grabber = dlg.m_capture.m_grabberCB;
        for (int frame = 0; frame < 4; ++frame) {
            // The grab buffer is overwritten in place, so its bytes are copied and the wait lasts
            // until they differ. Four changes mean that at least four new pictures arrived before
            // the stop.
            const std::string before(reinterpret_cast<const char*>(grabber.m_pGrabBuf), grabber.m_nGrabBufSize);
            EXPECT_TRUE(WaitUntil([&] {
                return std::string(reinterpret_cast<const char*>(grabber.m_pGrabBuf), grabber.m_nGrabBufSize) != before;
            })) << "the recording delivers frames";
        }
        Click(dlg, IDC_RECORD);
    }

    // A Timer shot at the settable clock: started, five seconds on, completed.
    bool TakeTimerShot(CCaptureDlg& dlg)
    {
        Click(dlg, IDC_TIMER_SHOT);
        // Moves the tick clock on by five seconds without waiting. The WaitUntil below only gives
        // the window time to notice and finish the shot; false means that it never finished.
        m_now += 5000;
        return WaitUntil([&] { return !dlg.m_bTimerShot; });
    }

    TempFolder m_folder;
    DWORD m_now = 1000;
    std::set<std::string> m_exeBefore, m_cwdBefore;
};

}  // namespace

TEST_F(WindowInput, StartUpShowsTheNumberOfTheCounterFile)
{
    const std::string nul(1, '\0');
    // A missing or blank file is created or rewritten as "0". Text that is no number, or one
    // outside int, shows as 0 but stays in the file. The name pads to five characters with the
    // sign included, so -3 gives -0003, and longer numbers appear in full.
    const struct {
        std::optional<std::string> content;  // nullopt: no file; "/": a folder in its place
        const char* name;                    // the next recording's name shown
        std::optional<std::string> fileAfter;
    } cases[] = {
        {std::nullopt, "/ruvo-00000.avi", "0"},
        {"  \n", "/ruvo-00000.avi", "0"},
        {"  12\n", "/ruvo-00012.avi", "  12\n"},
        {"-3", "/ruvo--0003.avi", "-3"},
        {"99999", "/ruvo-99999.avi", "99999"},
        {"100000", "/ruvo-100000.avi", "100000"},
        {"2147483647", "/ruvo-2147483647.avi", "2147483647"},
        {"-2147483648", "/ruvo--2147483648.avi", "-2147483648"},
        {"2147483648", "/ruvo-00000.avi", "2147483648"},
        {"-2147483649", "/ruvo-00000.avi", "-2147483649"},
        {"abc", "/ruvo-00000.avi", "abc"},
        {"0x10", "/ruvo-00000.avi", "0x10"},
        {nul + "7", "/ruvo-00000.avi", nul + "7"},
        {std::string(5000, '7'), "/ruvo-00000.avi", std::string(5000, '7')},
        {"/", "/ruvo-00000.avi", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string shown = c.content ? Printable(*c.content) : "missing";
        // The previous case may have left a file or a folder here.
        std::filesystem::remove_all(CounterPath());
        // A missing content compares unequal to "/", so the first case takes neither branch and no
        // file exists.
        if (c.content == "/") std::filesystem::create_directory(CounterPath());
        else if (c.content) WriteWholeFile(CounterPath(), *c.content);
        std::string path;
        // The file is read at start-up, so each case needs a window of its own. The path is copied
        // out because it is compared after the window has closed.
        RunMainWindow([&](CCaptureDlg& dlg) { path = ItemText(dlg, IDC_OUTPUT_PATH); });
        EXPECT_EQ(path, ExeFolder() + c.name) << shown;
        EXPECT_STREQ(g_strAviFile, path.c_str()) << shown;
        // Compared inside EXPECT_TRUE so that a failure prints 20 characters and not 5000.
        if (c.fileAfter) EXPECT_TRUE(Counter() == *c.fileAfter) << shown << ": " << Counter().substr(0, 20);
        else EXPECT_TRUE(std::filesystem::is_directory(CounterPath())) << shown;
        EXPECT_TRUE(Messages().empty()) << shown;
    }
}

TEST_F(WindowInput, RecorderStartNumbersFromWhateverTheCounterFileHolds)
{
    // The recording takes the number in the file and the next number is written back: "  12\n"
    // records 00012 and leaves 13. After 2147483647 the counter goes round to -2147483648. For
    // "0x10" the number read is 0, so the 5 in memory is not used.
    const struct {
        std::string content;
        const char* recorded;
        std::string counterAfter;
    } cases[] = {
        {"", "ruvo-00000.avi", "1"},
        {"  12\n", "ruvo-00012.avi", "13"},
        {"-3", "ruvo--0003.avi", "-2"},
        {"99999", "ruvo-99999.avi", "100000"},
        {"100000", "ruvo-100000.avi", "100001"},
        {"0x10", "ruvo-00000.avi", "1"},
        // Not a number: the number in memory goes on.
        {"abc", "ruvo-00005.avi", "6"},
        {"-2147483649", "ruvo-00005.avi", "6"},
        {std::string(1, '\0') + "7", "ruvo-00005.avi", "6"},
        {"12abc", "ruvo-00012.avi", "13"},
        {"2147483647", "ruvo-2147483647.avi", "-2147483648"},
    };
    RunMainWindow([&](CCaptureDlg& dlg) {
        int index = 0;
        for (const auto& c : cases) {
            const std::string shown = Printable(c.content);
            WriteWholeFile(CounterPath(), c.content);
            // The file is read at each start; a number in it wins over the one in memory.
            dlg.m_nAviCounter = 5;
            // Several cases record as ruvo-00005.avi. In a shared folder the later ones would find
            // that name taken and move on to another number, so each case has its own folder.
            const std::string folder = m_folder.File(std::to_string(++index));
            std::filesystem::create_directory(folder);
            // Only the folder part of the typed path is kept; the file name is replaced by the
            // numbered one.
            SetItemText(dlg, IDC_OUTPUT_PATH, folder + "/typed.avi");
            RecordBriefly(dlg);
            const std::string file = folder + "/" + c.recorded;
            EXPECT_EQ(ItemText(dlg, IDC_OUTPUT_PATH), file) << shown;
            EXPECT_EQ(Counter(), c.counterAfter) << shown;
            EXPECT_TRUE(IsRecording(file)) << shown;
            // Also catches a typed.avi created on the way to the numbered file.
            EXPECT_EQ(file_tree::Files(folder).size(), 1u) << shown << ": no other file than the recording";
        }
        EXPECT_TRUE(Messages().empty());
    });
}

TEST_F(WindowInput, ACounterFileThatCannotBeWrittenStillNeverOverwrites)
{
    // The counter can be neither read nor stored, so each start begins at 0 again. The second
    // recording gets 00001 because ruvo-00000.avi is already in the folder.
    std::filesystem::create_directory(CounterPath());
    RunMainWindow([&](CCaptureDlg& dlg) {
        SetItemText(dlg, IDC_OUTPUT_PATH, m_folder.File("typed.avi"));
        for (const char* expected : {"ruvo-00000.avi", "ruvo-00001.avi"}) {
            RecordBriefly(dlg);
            EXPECT_EQ(ItemText(dlg, IDC_OUTPUT_PATH), m_folder.File(expected));
            EXPECT_TRUE(IsRecording(m_folder.File(expected))) << expected;
        }
        EXPECT_TRUE(Messages().empty());
    });
    EXPECT_TRUE(std::filesystem::is_directory(CounterPath()));
}

TEST_F(WindowInput, TypedRecordingFolders)
{
    const std::string root = m_folder.Path();
    WriteWholeFile(m_folder.File("plain"), "a file, not a folder");
    std::filesystem::create_directories(root + "/" + kUnicodeFolder);
    std::filesystem::create_directories(root + "/" + kShellFolder);
    // Each level adds 101 characters until the path is longer than 300, which is past the 260 of
    // the Windows MAX_PATH but well within what Linux accepts.
    const std::string long300 = file_tree::MakeDeepFolder(root, std::string(100, 'l'), 300);
    // Longer than a single system call accepts, so the folder exists but a file in it cannot be
    // opened by its full path.
    const std::string beyondPathMax = file_tree::MakeDeepFolder(root, std::string(200, 'p'), PATH_MAX);
    ASSERT_GT(long300.size(), 300u);
    ASSERT_GT(beyondPathMax.size(), size_t(PATH_MAX));
    // Root writes there all the same.
    const bool rootUser = ::geteuid() == 0;
    std::filesystem::create_directory(root + "/locked");
    using std::filesystem::perms;
    // Without write permission the folder can be listed and entered, but no file can be created in
    // it.
    std::filesystem::permissions(root + "/locked", perms::owner_read | perms::owner_exec);
    // Only a name, without a folder: the numbered file goes to the root folder.
    constexpr int kRootNumber = 3141592;
    const std::string atRoot = "/ruvo-3141592.avi";
    // A file left by an interrupted run would make the recorder skip to the next number.
    std::filesystem::remove(atRoot);

    const struct {
        const char* what;
        std::string typed;
        std::string recorded;  // empty: the start fails
        // Used by every case that gives no number of its own, which is all but the last.
        int counter = 7;
    } cases[] = {
        {"a missing folder", root + "/missing/clip.avi", ""},
        {"a file in the place of the folder", root + "/plain/clip.avi", ""},
        {"a folder nobody may write", "/proc/clip.avi", ""},
        {"a folder this user may not write", root + "/locked/clip.avi",
         rootUser ? root + "/locked/ruvo-00007.avi" : ""},
        {"a path longer than 260", long300 + "/clip.avi", long300 + "/ruvo-00007.avi"},
        {"a path longer than PATH_MAX", beyondPathMax + "/clip.avi", ""},
        {"letters of other scripts", root + "/" + kUnicodeFolder + "/clip.avi",
         root + "/" + kUnicodeFolder + "/ruvo-00007.avi"},
        {"blanks and shell characters", root + "/" + kShellFolder + "/", root + "/" + kShellFolder + "/ruvo-00007.avi"},
        {"only a name", "clip.avi", rootUser ? atRoot : "", kRootNumber},
    };
    RunMainWindow([&](CCaptureDlg& dlg) {
        for (const auto& c : cases) {
            const std::set<std::string> before = file_tree::Files(root);
            const size_t messagesBefore = Messages().size();
            // Written anew for each case, since a successful recording has raised it to 8.
            WriteWholeFile(CounterPath(), std::to_string(c.counter));
            if (c.typed.size() > 200) SetItemText(dlg, IDC_OUTPUT_PATH, c.typed);
            else Type(dlg, IDC_OUTPUT_PATH, c.typed);
            RecordBriefly(dlg);
            // Holds for both outcomes: the start failed, or RecordBriefly has already stopped the
            // recorder.
            EXPECT_FALSE(dlg.m_bRecording) << c.what;
            EXPECT_EQ(ItemText(dlg, IDC_RECORD), "Run recorder") << c.what;
            const std::vector<std::string> told = MessagesSince(messagesBefore);
            std::set<std::string> added = Added(before, file_tree::Files(root));
            // A failed start must leave no trace: one message, the same number in the file and no
            // new file, not even an empty one.
            if (c.recorded.empty()) {
                EXPECT_EQ(told, std::vector<std::string>{kFailedStart}) << c.what;
                EXPECT_EQ(Counter(), std::to_string(c.counter)) << c.what << ": the number is given back";
                EXPECT_TRUE(added.empty()) << c.what << ": " << *added.begin();
            } else {
                EXPECT_TRUE(told.empty()) << c.what;
                EXPECT_EQ(ItemText(dlg, IDC_OUTPUT_PATH), c.recorded) << c.what;
                EXPECT_EQ(Counter(), std::to_string(c.counter + 1)) << c.what;
                // The system's root folder lies outside the test's folder, so this recording must
                // not show up among the added files.
                if (c.recorded == atRoot) {
                    EXPECT_TRUE(IsRecording(atRoot)) << c.what;
                    EXPECT_TRUE(added.empty()) << c.what;
                } else {
                    EXPECT_TRUE(IsRecording(c.recorded)) << c.what;
                    // Files returns paths relative to root, so root and the slash after it are cut
                    // off the expected path.
                    EXPECT_EQ(added, std::set<std::string>{c.recorded.substr(root.size() + 1)}) << c.what;
                }
            }
        }
    });
    // Lies outside m_folder, so TearDown would not remove it.
    std::filesystem::remove(atRoot);
    // Taking entries out of a folder needs write permission on it, so the permission is given back
    // before TearDown empties the tree.
    std::filesystem::permissions(root + "/locked", perms::owner_all);
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(WindowInput, RecorderSettingsCounterField)
{
    const std::string digits(40, '9');
    // The field is stricter than the counter file: "12abc" and "0x10" are refused here, though a
    // file holding them gives 12 and 0. Blanks around a number and leading zeros are accepted.
    // 4294967295 still fits a UINT and gets the range message, while 4294967296 does not fit and
    // is reported as not a number.
    const struct {
        std::string typed;
        const char* message;  // nullptr: accepted
        UINT stored;
    } cases[] = {
        {"", kNotUnsigned, 0},
        {" ", kNotUnsigned, 0},
        {"-1", kNotUnsigned, 0},
        {"abc", kNotUnsigned, 0},
        {"1e3", kNotUnsigned, 0},
        {"12abc", kNotUnsigned, 0},
        {"0x10", kNotUnsigned, 0},
        {"3.5", kNotUnsigned, 0},
        {"4294967296", kNotUnsigned, 0},
        {digits, kNotUnsigned, 0},
        {"\xd9\xa1\xd9\xa2", kNotUnsigned, 0},  // Arabic-Indic digits
        {"\xef\xbc\x91\xef\xbc\x92", kNotUnsigned, 0},  // full-width digits
        {"100000", kCounterRange, 0},
        {"4294967295", kCounterRange, 0},
        {"99999", nullptr, 99999},
        {"0", nullptr, 0},
        {"007", nullptr, 7},
        {" 42 ", nullptr, 42},
    };
    WriteWholeFile(CounterPath(), "5");
    RunMainWindow([&](CCaptureDlg& dlg) {
        SetItemText(dlg, IDC_OUTPUT_PATH, m_folder.File("typed.avi"));
        for (const auto& c : cases) {
            const std::string counterBefore = Counter();
            const std::string pathBefore = ItemText(dlg, IDC_OUTPUT_PATH);
            size_t atChange = 0, atOK = 0, before = 0;
            bool open = false;
            std::string selected;
            // The dialog is modal, so the action has to be set before the click that opens it; the
            // click returns only after the dialog has closed.
            ScriptDialogAction([&](CDialog* d) {
                before = Messages().size();
                SetItemText(*d, IDC_COUNTER, c.typed);
                // Both counts start from before, so atOK includes the message already given for
                // the change: 2 is one while typing and one at OK.
                atChange = Messages().size() - before;
                Click(*d, IDOK);
                atOK = Messages().size() - before;
                open = d->IsWindowVisible();
                selected = Edit(*d, IDC_COUNTER)->selectedText().toStdString();
                // A refused OK leaves the dialog open. Without this its modal loop would go on and
                // the click that opened it would not return.
                if (open) d->EndDialog(IDCANCEL);
            });
            Click(dlg, IDC_RECORD_SETTINGS);
            const std::string shown = "\"" + c.typed.substr(0, 20) + "\"";
            if (c.message != nullptr) {
                // An ASSERT, because the lines below index two messages that must exist.
                ASSERT_EQ(atOK, 2u) << shown << ": told as it is typed and again at OK";
                EXPECT_EQ(atChange, 1u) << shown;
                EXPECT_EQ(Messages()[before], c.message) << shown;
                EXPECT_EQ(Messages()[before + 1], c.message) << shown;
                EXPECT_TRUE(open) << shown << ": OK is refused";
                EXPECT_EQ(selected, c.typed) << shown << ": the text is selected for typing again";
                EXPECT_EQ(Counter(), counterBefore) << shown << ": nothing is written";
                EXPECT_EQ(ItemText(dlg, IDC_OUTPUT_PATH), pathBefore) << shown;
            } else {
                EXPECT_EQ(atOK, 0u) << shown;
                EXPECT_FALSE(open) << shown;
                EXPECT_EQ(Counter(), std::to_string(c.stored)) << shown;
                // The number has to reach the counter in memory as well as the file.
                EXPECT_EQ(dlg.m_nAviCounter, static_cast<int>(c.stored)) << shown;
                char name[32];
                // The stored value is padded to five digits, so " 42 " ends up as ruvo-00042.avi
                // in the folder already chosen.
                std::snprintf(name, sizeof name, "ruvo-%05u.avi", c.stored);
                EXPECT_EQ(ItemText(dlg, IDC_OUTPUT_PATH), m_folder.File(name)) << shown;
            }
        }
    });
}

TEST_F(WindowInput, RecorderSettingsTypedPaths)
{
    const std::string root = m_folder.Path();
    std::filesystem::create_directories(root + "/" + kUnicodeFolder);
    const std::string beyondPathMax = file_tree::MakeDeepFolder(root, std::string(200, 'p'), PATH_MAX);
    // What is expected of a recorder start after the dialog: a recording, a failure message, or no
    // attempt at all.
    enum Start { Records, Fails, NotTried };
    const struct {
        const char* what;
        std::string typed;
        std::string shown;  // "Output file path" after OK
        Start start;
    } cases[] = {
        {"letters of other scripts", root + "/" + kUnicodeFolder + "/x.avi",
         root + "/" + kUnicodeFolder + "/ruvo-00003.avi", Records},
        {"a missing folder", root + "/missing/x.avi", root + "/missing/ruvo-00003.avi", Fails},
        {"a path longer than PATH_MAX", beyondPathMax + "/x.avi", beyondPathMax + "/ruvo-00003.avi", Fails},
        // Recording into the root folder is tried with the main window's path.
        {"only a name", "x.avi", "/ruvo-00003.avi", NotTried},
    };
    RunMainWindow([&](CCaptureDlg& dlg) {
        for (const auto& c : cases) {
            // The file says 12 and the dialog 3, so the names below show that the number entered
            // in the dialog wins.
            WriteWholeFile(CounterPath(), "12");
            // Counted before the dialog opens, so a message from the dialog itself would also be
            // caught by the checks after the recording.
            const size_t messagesBefore = Messages().size();
            const std::set<std::string> before = file_tree::Files(root);
            ScriptDialogAction([&](CDialog* d) {
                SetItemText(*d, IDC_COUNTER, "3");
                Type(*d, IDC_AVI_PATH, c.typed);
                Click(*d, IDOK);
            });
            Click(dlg, IDC_RECORD_SETTINGS);
            // The dialog takes folders that do not exist or cannot be reached and shows the
            // numbered path all the same; the failure comes only when the recorder starts.
            EXPECT_EQ(ItemText(dlg, IDC_OUTPUT_PATH), c.shown) << c.what;
            EXPECT_EQ(Counter(), "3") << c.what;
            if (c.start == NotTried) continue;
            RecordBriefly(dlg);
            const std::vector<std::string> told = MessagesSince(messagesBefore);
            const std::set<std::string> added = Added(before, file_tree::Files(root));
            if (c.start == Records) {
                EXPECT_TRUE(told.empty()) << c.what;
                EXPECT_TRUE(IsRecording(c.shown)) << c.what;
                EXPECT_EQ(added, std::set<std::string>{c.shown.substr(root.size() + 1)}) << c.what;
                // 3 was used for the recording, so 4 is next; after a failed start the file still
                // says 3.
                EXPECT_EQ(Counter(), "4") << c.what;
            } else {
                EXPECT_EQ(told, std::vector<std::string>{kFailedStart}) << c.what;
                EXPECT_TRUE(added.empty()) << c.what;
                EXPECT_EQ(Counter(), "3") << c.what;
            }
        }
    });
}

TEST_F(WindowInput, TypedTimerShotPaths)
{
    const std::string root = m_folder.Path();
    WriteWholeFile(m_folder.File("plain"), "a file, not a folder");
    std::filesystem::create_directories(root + "/" + kUnicodeFolder);
    std::filesystem::create_directories(root + "/a folder");
    const std::string long300 = file_tree::MakeDeepFolder(root, std::string(100, 'l'), 300);
    const std::string beyondPathMax = file_tree::MakeDeepFolder(root, std::string(200, 'p'), PATH_MAX);
    // Kept as an absolute path, so the working folder can be restored after the relative case.
    const std::string cwd = std::filesystem::current_path().string();
    // Stands apart from root, so the picture saved under a bare name can be counted by itself and
    // does not land in the folder that TearDown checks.
    TempFolder workingFolder;

    // Unlike a recording, a Timer shot uses the typed path as it stands, without a number, and a
    // relative name is resolved against the working folder.
    const struct {
        const char* what;
        std::string typed;
        std::string saved;  // empty: the picture cannot be saved
    } cases[] = {
        {"a missing folder", root + "/missing/shot.bmp", ""},
        {"a file in the place of the folder", root + "/plain/shot.bmp", ""},
        {"a folder nobody may write", "/proc/shot.bmp", ""},
        {"a folder", root + "/a folder", ""},
        {"a folder, with its separator", root + "/a folder/", ""},
        {"a path longer than 260", long300 + "/shot.bmp", long300 + "/shot.bmp"},
        {"a name longer than a name may be", root + "/" + std::string(300, 'n') + ".bmp", ""},
        {"a path longer than PATH_MAX", beyondPathMax + "/shot.bmp", ""},
        {"letters of other scripts", root + "/" + kUnicodeFolder + "/\xe5\xbf\xab\xe7\x85\xa7 1.bmp",
         root + "/" + kUnicodeFolder + "/\xe5\xbf\xab\xe7\x85\xa7 1.bmp"},
        {"blanks and shell characters", root + "/" + kShellFolder + ".bmp", root + "/" + kShellFolder + ".bmp"},
        {"only a name", "shot.bmp", workingFolder.File("shot.bmp")},
    };
    RunMainWindow([&](CCaptureDlg& dlg) {
        for (const auto& c : cases) {
            const bool relative = c.typed[0] != '/';
            if (relative) std::filesystem::current_path(workingFolder.Path());
            const size_t messagesBefore = Messages().size();
            const std::set<std::string> before = file_tree::Files(root);
            ScriptDialogAction([&](CDialog* d) {
                Click(*d, IDC_SPECIFIED_PATH);
                Type(*d, IDC_IMAGE_PATH, c.typed);
                Click(*d, IDC_SETTINGS_OK);
            });
            Click(dlg, IDC_IMAGE_SETTINGS);
            // The text is stored as typed even when it can never be saved; only the shot finds
            // that out.
            EXPECT_EQ(std::string(g_strTimerShotFile), c.typed) << c.what;
            // The shot has to finish whether or not the picture can be saved, or the window would
            // stay in its waiting state.
            ASSERT_TRUE(TakeTimerShot(dlg)) << c.what;
            const std::vector<std::string> told = MessagesSince(messagesBefore);
            const std::set<std::string> added = Added(before, file_tree::Files(root));
            if (c.saved.empty()) {
                // Exactly one message, naming the path as the user typed it.
                EXPECT_EQ(told, std::vector<std::string>{kTimerShotFailed + c.typed}) << c.what;
                EXPECT_TRUE(added.empty()) << c.what << ": " << *added.begin();
            } else {
                EXPECT_EQ(told, std::vector<std::string>{kTimerShotSaved + c.typed}) << c.what;
                EXPECT_TRUE(IsBitmapOf320x240(c.saved)) << c.what;
                if (relative) EXPECT_EQ(workingFolder.EntryCount(), 1u) << c.what;
                else EXPECT_EQ(added, std::set<std::string>{c.saved.substr(root.size() + 1)}) << c.what;
            }
            // Restored before the next case, and before TearDown lists the working folder.
            if (relative) std::filesystem::current_path(cwd);
        }
    });
    // When the target is itself a folder, the failed save must neither replace it nor leave
    // anything inside it.
    EXPECT_TRUE(std::filesystem::is_directory(root + "/a folder"));
    EXPECT_TRUE(std::filesystem::is_empty(root + "/a folder"));
}
