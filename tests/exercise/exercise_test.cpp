// A seeded random exercise of the main window and every window it opens, offscreen
// with the virtual camera and microphone: clicks, keys, typing, list choices and
// waits, thousands of them, checked as they go and after each window closes.
//
//   exercise_tests [--seed=N[,N...]] [--seconds=S] [--actions=N] [--hang-seconds=S]
//
// or EXERCISE_SEEDS, EXERCISE_SECONDS, EXERCISE_ACTIONS, EXERCISE_HANG_SECONDS.
// --seconds and --actions bound each seed; a failure prints the seed and the last
// actions, and a hang aborts with them.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/about_dlg.h"
#include "app/capture_dlg.h"
#include "frames/outside_video_dlg.h"
#include "platform/mfc/app.h"
#include "platform/user32/toolkit.h"
#include "platform/testing/window_internals.h"
#include "platform/testing/modal_script.h"
#include "recording/audio_settings_dlg.h"
#include "recording/output_names.h"
#include "recording/recorder_settings.h"
#include "recording/video_settings_dlg.h"
#include "res/resource_ids.h"
#include "stills/image_settings_dlg.h"
#include "stills/still_settings.h"
#include "tests/exercise/action_log.h"
#include "tests/support/avi_reader.h"
#include "tests/support/main_window_driver.h"
#include "tests/support/temp_folder.h"
#include "tests/support/program_messages.h"

namespace {

// AfxGetApp() hands out this object, so RunWindow can register each new dialog as its main window,
// and CheckMessages compares the caption of each message box with its name.
CWinApp theTestApp("Camera");

// The settings of a run, with the defaults used when neither the environment nor the command line
// gives a value. The time and action limits start afresh with each seed, because each Exerciser
// gets its own copy of them.
struct Options {
    std::vector<std::uint64_t> seeds{101, 202, 303};
    double seconds = 15;
    long actions = 0;  // 0: bounded by time only
    int hangSeconds = 30;
};

// A local static exists from its first use on, so ReadOptions in main and the seed generator,
// which googletest runs during its initialisation, work on the same object whatever the order of
// start-up.
Options& TheOptions()
{
    static Options options;
    return options;
}

// Small, fast and the same on every standard library.
class Rng {
public:
    // A seed of 0 is as good as another: the state moves on by an odd constant at each draw, so it
    // passes through every 64-bit value before it repeats.
    explicit Rng(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number from 0 to n - 1. For n of 0 or less the answer is 0 and no draw is spent, so such a
    // call leaves the sequence where it was.
    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    // Both ends are included: Between(1, 6) is 1 + Below(6), which gives 1 to 6. If high is less
    // than low, the answer is low.
    int Between(int low, int high) { return low + Below(high - low + 1); }
    bool Chance(int percent) { return Below(100) < percent; }
    // An index chosen by the weights.
    int Weighted(const std::vector<int>& weights)
    {
        // The draw walks down the weights. With {55, 15, 30} the total is 100; a draw of 60 is not
        // below 55, leaves 5, and 5 is below 15, so index 1 is chosen. A weight of 0 cannot be
        // chosen, since r is not negative when it is compared; callers use this to rule out
        // actions that have no target. If all weights are 0, the answer is 0.
        int total = 0;
        for (int w : weights) total += w;
        int r = Below(total);
        for (size_t i = 0; i < weights.size(); ++i) {
            if (r < weights[i]) return static_cast<int>(i);
            r -= weights[i];
        }
        return 0;
    }

private:
    std::uint64_t m_state;
};

// Both texts are arrays and not pointers, so that sizeof less the terminating zero gives the
// length of the prefix. CheckMessages cuts the path out of a message that way. The line break at
// the end belongs to the prefix.
const char kSnapFailed[] = "The snap shot could not be saved to:\n";
const char kSnapNoTemporary[] = "The snap shot could not be taken: no temporary file in:\n";

// A search backwards from position 0 can match there only, so the rest of a long text is not
// scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Message texts with their line breaks shown.
std::string Visible(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out.size() > 200 ? out.substr(0, 200) + "..." : out;
}

// Keeps names readable within the fixed log lines. A text of 81 bytes becomes 77 bytes and three
// dots, 80 in all; one of 80 bytes stays whole.
std::string Short(const std::string& text) { return text.size() > 80 ? text.substr(0, 77) + "..." : text; }

// The names used in the log. An id without an entry still gives a text, so the result can go
// straight into a format string.
const char* ControlName(int id)
{
    switch (id) {
        case IDC_SHOW_TIME:
            return "Show time";
        case IDC_TIMER_SHOT:
            return "Timer shot";
        case IDC_SNAP_SHOT:
            return "Snap shot";
        case IDC_PROPERTY:
            return "Property";
        case IDC_IMAGE_SETTINGS:
            return "image Settings";
        case IDC_ABOUT:
            return "About";
        case IDC_AUDIO_SETTINGS:
            return "audio Settings";
        case IDC_AUDIO:
            return "Enable audio";
        case IDC_RECORD_SETTINGS:
            return "recorder Settings";
        case IDC_RECORD:
            return "Run recorder";
        case IDC_EXIT:
            return "Exit";
        case IDC_SIZE_DEFAULT:
            return "size default";
        case IDC_SIZE_480KP:
            return "size 480KP";
        case IDC_SIZE_1_3MP:
            return "size 1.3MP";
        case IDC_SIZE_2_0MP:
            return "size 2.0MP";
        case IDC_SIZE_3_5MP:
            return "size 3.5MP";
        case IDC_SIZE_5_0MP:
            return "size 5.0MP";
        case IDC_POSITION_DEFAULT:
            return "position default";
        case IDC_POSITION_OUTSIDE:
            return "position outside";
        case IDC_AUDIO_DEVICE:
            return "audio device list";
        case IDC_AUDIO_COMPRESSOR:
            return "audio compressor list";
        case IDC_VIDEO_COMPRESSOR:
            return "video compressor list";
        case IDC_OUTPUT_PATH:
            return "Output file path";
        default:
            return "control";
    }
}

const char* KeyName(int key)
{
    switch (key) {
        case Qt::Key_Tab:
            return "Tab";
        case Qt::Key_Backtab:
            return "Shift+Tab";
        case Qt::Key_Space:
            return "Space";
        case Qt::Key_Return:
            return "Return";
        case Qt::Key_Escape:
            return "Escape";
        case Qt::Key_Up:
            return "Up";
        case Qt::Key_Down:
            return "Down";
        case Qt::Key_Left:
            return "Left";
        case Qt::Key_Right:
            return "Right";
        case Qt::Key_Home:
            return "Home";
        case Qt::Key_End:
            return "End";
        case Qt::Key_PageUp:
            return "PageUp";
        case Qt::Key_PageDown:
            return "PageDown";
        default:
            return "key";
    }
}

// Names a widget for the log: its Qt class, then the control id if a toolkit window stands behind
// it, else the Qt object name if it has one. The parts of a property frame or a combo box may have
// no such window, which is why the handle is tested before its id is read. A null widget is
// allowed.
std::string Describe(const QWidget* w)
{
    if (w == nullptr) return "nothing";
    std::string text = w->metaObject()->className();
    const HWND h = HandleOfWidget(w);
    if (IsWindow(h) && h->id > 0)
        text += " " + std::to_string(h->id) + " (" + ControlName(h->id) + ")";
    else if (!w->objectName().isEmpty())
        text += " " + w->objectName().toStdString();
    return text;
}

// Shift+Tab is sent as the Tab key with the Shift modifier, as a keyboard gives it; the other keys
// go out without a modifier.
void SendKey(QWidget* target, int key)
{
    if (key == Qt::Key_Backtab)
        QTest::keyClick(target, Qt::Key_Tab, Qt::ShiftModifier);
    else
        QTest::keyClick(target, static_cast<Qt::Key>(key));
}

// The widget a key goes to: the focused one of that window, else the window.
QWidget* FocusTarget(QWidget* window)
{
    // The application's focus may be in another window, or nowhere if no window is active. The
    // window's own memory of its focused child is asked next, so the result is not null for a real
    // window.
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && focus->window() == window) return focus;
    focus = window->focusWidget();
    return focus != nullptr ? focus : window;
}

// Key by key; characters beyond ASCII come as the text of a key without a code,
// as an input method gives them.
void TypeKeys(QWidget* target, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Codes 32 to 126 have a key of their own. The rest, a tab character among them, takes the
        // path below and reaches the widget as text.
        if (c.unicode() >= 32 && c.unicode() < 127) {
            QTest::keyClick(target, static_cast<char>(c.unicode()));
            continue;
        }
        QString one(c);
        // A character such as the camera in NonAscii takes two QChars. Both halves go into one key
        // event; sent one by one, each would be half a character. The ++i skips the second half in
        // the loop.
        if (c.isHighSurrogate() && i + 1 < text.size()) one += text[++i];
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, one);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, one);
        QApplication::sendEvent(target, &release);
    }
}

// The checks of a still: a 24-bit bottom-up BMP of width x height (0: any of the six sizes).
std::string BitmapProblem(const std::string& path, int width, int height)
{
    // The result is an empty string for a good picture and otherwise the first thing found wrong,
    // so that the caller can compare it with "" and have the reason printed.
    const std::string file = ReadWholeFile(path);
    // 54 bytes are the two headers of such a bitmap. This test must come first, since the lines
    // below read fixed offsets up to byte 29.
    if (file.size() < 54 || file.compare(0, 2, "BM") != 0)
        return "no bitmap (" + std::to_string(file.size()) + " bytes)";
    // A positive height means that the rows are stored bottom-up. A top-down file has a negative
    // height, which matches no size in the table below and is reported there.
    const int w = static_cast<int>(Le32(file, 18)), h = static_cast<int>(Le32(file, 22));
    const int bits = static_cast<unsigned char>(file[28]) | static_cast<unsigned char>(file[29]) << 8;
    if (bits != 24) return "bits per pixel " + std::to_string(bits);
    if (width != 0 && (w != width || h != height))
        return std::to_string(w) + " x " + std::to_string(h) + " instead of " + std::to_string(width) + " x " +
               std::to_string(height);
    // Five sizes for six radio buttons, because the first two buttons both stand for 320 x 240
    // (see kWidths in CheckStateNow).
    static const std::pair<int, int> kSizes[] = {{320, 240}, {640, 480}, {800, 600}, {1280, 960}, {1600, 1200}};
    bool known = false;
    for (auto [kw, kh] : kSizes) known = known || (w == kw && h == kh);
    if (!known) return "size " + std::to_string(w) + " x " + std::to_string(h);
    // Rows are padded to a multiple of 4 bytes, but the five widths need no padding: 320 pixels
    // take 960 bytes and 800 take 2400. So 320 x 240 must give 54 + 230400 = 230454 bytes.
    if (file.size() != 54 + static_cast<size_t>(w) * h * 3) return "file size " + std::to_string(file.size());
    return {};
}

// Whether a file could be written at path by this user (the exercise runs in its own folder).
bool ShouldBeWritable(const std::string& path)
{
    namespace fs = std::filesystem;
    // With an error code the file system calls answer false on trouble instead of throwing, so odd
    // paths from RandomPath simply count as not writable.
    std::error_code error;
    const fs::path p(path);
    // A path that ends in a slash has no file name, and a name above 255 bytes is too long for the
    // usual file systems. CheckMessages relies on this answer: a failure told for a path that
    // passes here is a failure of the test.
    if (p.filename().empty() || p.filename().string().size() > 255 || path.size() >= 4000) return false;
    if (fs::is_directory(p, error)) return false;
    return fs::is_directory(p.parent_path(), error) && ::access(p.parent_path().c_str(), W_OK) == 0;
}

// What the main window showed when TrackRecorder noticed a recording, kept to be compared with the
// file later. The sound flag is the expected presence of a sound stream; window and action serve
// only to find the start again in a failure text.
struct Recording {
    std::string path;
    int width = 0, height = 0;
    bool sound = false;
    int window = 0;
    long action = 0;
};

// Counters for the summary printed at the end of a seed. Two of them also steer the run: actions
// is held against the limit in BudgetDone, and windows keeps the first window's devices complete.
struct Stats {
    long windows = 0, stalledWindows = 0, silentWindows = 0, actions = 0, mainSteps = 0, clicks = 0, keys = 0,
         typed = 0, listChoices = 0, waits = 0;
    long about = 0, imageSettings = 0, audioSettings = 0, videoSettings = 0, otherDialogs = 0;
    long propertyFrames = 0, fileDialogs = 0, messages = 0;
    long recordings = 0, recordingsChecked = 0, failedStarts = 0, snapsSaved = 0, timerShotsSaved = 0, devicesLost = 0,
         outsideDrags = 0, endsByKeyOrBox = 0;
};

// How a dialog was closed, which decides what may be expected afterwards. OkButton must store the
// values, Escape and CloseBox must leave them alone. For Return nothing is asserted, because its
// effect depends on the widget that has the focus. None means that the dialog had already gone
// before CloseDialog tried anything.
enum class CloseWay { None, OkButton, Escape, CloseBox, Return, Forced };

// Runs one seed. Run opens one main window after the other, and RunWindow blocks in DoModal while
// the toolkit calls back into DialogHandler, so MainLoop, ActInDialog and ActInFrame all work
// inside nested event loops. A click made by MainStep may therefore run a whole dialog before it
// returns. For that reason some results are only noted in the m_pending fields, and AfterStep
// checks them once the click is back.
class Exerciser {
public:
    Exerciser(std::uint64_t seed, double seconds, long actions)
        : m_seed(seed), m_rng(seed), m_seconds(seconds), m_maxActions(actions)
    {
    }

    void Run();

private:
    // Budget and bookkeeping
    bool BudgetDone() const
    {
        // Many failures end the seed early, since what follows a broken state tells little. The
        // limits are looked at between steps and not inside them, so a run may go a little beyond
        // them.
        if (m_failures > 25) return true;
        if (m_maxActions > 0 && m_stats.actions >= m_maxActions) return true;
        return static_cast<double>(ActionLog::NowMs() - m_startMs) >= m_seconds * 1000.0;
    }
    // An action of the exercise, into the log.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // Only this counter is held against the action limit. Note writes the same kind of line
        // without counting it.
        ++m_stats.actions;
        va_list args;
        va_start(args, format);
        TheActionLog().AddV(format, args);
        va_end(args);
    }
    // What the program did, into the log between the actions.
    void Note(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        TheActionLog().AddV(format, args);
        va_end(args);
    }
    // The number given here is that of the last log line, so a failure can be found in the dump.
    // It is not m_stats.actions: the lines of Note count too, and the log runs on from one seed to
    // the next.
    std::string Where() const
    {
        return "(seed " + std::to_string(m_seed) + ", window " + std::to_string(m_stats.windows) + ", action " +
               std::to_string(TheActionLog().Count()) + ")";
    }
    void Pump(int ms)
    {
        // Lets the program handle its events for a while. The wait is planned, so it counts as
        // progress; without the Touch, the time spent here would go on adding up for the hang
        // watchdog.
        Wait(ms);
        TheActionLog().Touch();
    }

    // Windows
    void RunWindow();
    void MainLoop();
    void EndWindow();
    bool WindowAlive() const
    {
        // The order of the tests matters: m_dlg is null between windows, and a handle must be
        // known to be alive before its widget is looked up. Ask this before MainWidget or Control
        // whenever a step may have closed the window.
        if (m_dlg == nullptr || !IsWindow(m_dlg->m_hWnd)) return false;
        QWidget* w = WidgetOf(m_dlg->m_hWnd);
        return w != nullptr && w->isVisible();
    }
    // MainWidget and Control do not test anything themselves. They need an open main window, and
    // Control also an id that exists in it.
    QWidget* MainWidget() const { return WidgetOf(m_dlg->m_hWnd); }
    QWidget* Control(int id) const { return WidgetOf(m_dlg->GetDlgItem(id)->m_hWnd); }
    std::function<void(CDialog*)> DialogHandler();
    std::function<std::optional<std::string>()> FileAnswer();

    // Main window actions
    void MainStep();
    void ClickControl(int id);
    void ChooseInList();
    void TypeOutputPath();
    void KeyToMainWindow();
    void WaitAWhile(bool longer);
    void DragOutside();
    void CloseOutside();
    void AfterStep();

    // Other windows
    void ActInDialog(CDialog* d);
    void DialogSubAction(CDialog* d, QWidget* w);
    CloseWay CloseDialog(CDialog* d, QWidget* w, int okId, const std::function<void()>& atOk);
    void WatchForPropertyFrame();
    void ActInFrame(QDialog* frame);

    // Text
    void TypeInto(QWidget* edit, const std::string& text);
    std::string RandomName();
    std::string Garbage(int length);
    std::string NonAscii();
    std::string RandomPath(const char* extension);
    std::string RandomCounterText();

    // Checks
    void CheckMessages();
    void CheckState();
    void CheckStateNow();
    void TrackRecorder();
    void CheckRecording(const Recording& r, const char* when);
    void CheckPending();
    void CheckWindowClosed(CCaptureDlg& dlg);
    void CheckCounterFile(const char* when);

    std::uint64_t m_seed;
    Rng m_rng;
    double m_seconds;
    long m_maxActions;
    long m_startMs = 0;
    int m_failures = 0;
    Stats m_stats;
    TempFolder m_temp;
    std::string m_snapTemporary;  // TMPDIR while it exists
    // Whether TMPDIR points to a folder that does not exist. MainStep flips it and RunWindow does
    // not reset it, so the state lasts over the windows of a seed. CheckMessages accepts the
    // message about a missing temporary file only while it is true.
    bool m_tmpdirMissing = false;

    CCaptureDlg* m_dlg = nullptr;
    // The steps taken on this window and the number after which it is closed. Steps made from an
    // open property frame count as well, since they too go through MainStep.
    int m_windowSteps = 0, m_windowQuota = 0;
    bool m_stalled = false, m_silent = false;
    // The number of entries in the audio device list at start-up, or 0 without a microphone.
    // TrackRecorder expects sound only if the selected row is below it.
    int m_audioDevicesListed = 0;
    // Index of the first modal record that CheckMessages has not looked at yet. It belongs to the
    // current modal script and goes back to 0 with each window.
    size_t m_recordsSeen = 0;
    // True while ActInFrame runs. It keeps the frame timer from entering the same frame again, and
    // CheckStateNow expects the Property button to be disabled exactly during that time.
    bool m_inFrame = false;
    // Set after the first failed state check of a window; CheckState is then silent until the next
    // window.
    bool m_stateFailed = false;

    // True from the moment TrackRecorder has seen a recording start until it has seen it end.
    // m_current has a meaning only in between.
    bool m_recordingTracked = false;
    Recording m_current;
    std::map<std::string, Recording> m_recordings;  // by file, the latest recording into it
    std::set<std::string> m_recorded;               // every file a recording went into

    // A snap answered with a file, checked once the click returns.
    struct PendingSnap {
        std::string path;
        // If true, a failure message for this file is an error. False only permits such a message:
        // when none comes, CheckPending still wants a proper picture.
        bool expectSaved;
    };
    // Set by FileAnswer, and cleared either by CheckMessages, when the program reports a failure
    // for that path, or by CheckPending, which takes silence as success.
    std::optional<PendingSnap> m_pendingSnap;
    // The recorder settings closed: the main window shows the result once its click returns.
    struct PendingVideoSettings {
        CloseWay way;
        std::string pathText, counterText, outputBefore, counterBefore;
        // Whether the path was picked with Browse when OK was clicked. If so it must appear
        // unchanged in the main window; otherwise the file name is built from the counter.
        bool chosen;
    };
    std::optional<PendingVideoSettings> m_pendingVideoSettings;

    // The listener raises m_failures, which BudgetDone and CheckState read.
    friend class FailureCounter;
};

// Counts the failures of the running seed and shows the action log with them.
class FailureCounter : public ::testing::EmptyTestEventListener {
public:
    // The exerciser that failures are credited to. It is null outside Run, and failures are then
    // shown but not counted.
    static Exerciser*& Current()
    {
        static Exerciser* current = nullptr;
        return current;
    }
    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (!result.failed()) return;
        if (Current() != nullptr) ++Current()->m_failures;
        // Once per stretch of actions, not at every failed check.
        static long dumpedAt = -100;
        if (TheActionLog().Count() - dumpedAt >= 20) {
            dumpedAt = TheActionLog().Count();
            TheActionLog().Dump(1);
        }
    }
};

// ---------------------------------------------------------------- windows

void Exerciser::Run()
{
    namespace fs = std::filesystem;
    // BudgetDone measures from here, so this has to be set before the window loop.
    m_startMs = ActionLog::NowMs();
    FailureCounter::Current() = this;
    TheActionLog().SetTitle("seed %llu", static_cast<unsigned long long>(m_seed));
    std::printf("exercise: seed %llu, %.0f s%s\n", static_cast<unsigned long long>(m_seed), m_seconds,
                m_maxActions > 0 ? (", at most " + std::to_string(m_maxActions) + " actions").c_str() : "");
    std::fflush(stdout);

    // Every file the program is told to write lies in the exercise's folder; the
    // relative names it may be given land there too.
    for (const char* sub : {"rec", "with space", "日本語のフォルダ", "snaptmp"})
        fs::create_directories(m_temp.File(sub));
    m_snapTemporary = m_temp.File("snaptmp");
    // The working directory and TMPDIR belong to the whole process. Both are noted before they
    // change and put back at the end, or the next seed would start inside this seed's folder.
    const std::string oldCwd = fs::current_path().string();
    const char* oldTmpdir = std::getenv("TMPDIR");
    // The text is copied because the pointer from getenv need not survive the setenv below. Later
    // on the pointer serves only to tell whether the variable was set at all.
    const std::string savedTmpdir = oldTmpdir != nullptr ? oldTmpdir : "";
    fs::current_path(m_temp.Path());
    setenv("TMPDIR", m_snapTemporary.c_str(), 1);
    std::error_code ignored;
    // The counter file is removed before and after a seed, so that one seed does not start with
    // the number another one left.
    fs::remove(CounterPath(), ignored);
    const std::string timerCap = std::string(DefaultTimerShotPath());
    // Noted now so that the cleanup deletes the default timer shot file only if it was not there
    // before this seed.
    const bool timerCapExisted = fs::exists(timerCap);

    {
        // The inner block ends the watchdog and the timer as soon as the last window is done. The
        // scans of the folder below are therefore not under the hang limit, and no timer call
        // reaches this object any more.
        HangWatchdog watchdog(TheOptions().hangSeconds);
        QTimer frameWatch;
        // The property frame does not come through the dialog handler, so it is found by polling.
        // The timer also fires inside the nested event loops of the program, which is where the
        // frame is open.
        QObject::connect(&frameWatch, &QTimer::timeout, [this] { WatchForPropertyFrame(); });
        frameWatch.start(20);
        while (!BudgetDone()) RunWindow();
    }

    // The snap shot's private temporary files go with each shot.
    size_t leftOver = 0;
    // Looks into the real folder, whatever TMPDIR was last set to by the Tmpdir step.
    for (const auto& entry : fs::directory_iterator(m_snapTemporary, ignored)) {
        ++leftOver;
        ADD_FAILURE() << "a snap shot's temporary file or folder was left: " << entry.path();
    }
    EXPECT_EQ(leftOver, 0u);

    // Files a recording did not go into: what failed starts leave behind.
    for (const auto& entry : fs::recursive_directory_iterator(m_temp.Path(), ignored)) {
        // The same normal form as in TrackRecorder. RandomPath writes some paths with a double
        // slash or with "..", and those would not be found in m_recorded otherwise.
        const std::string path = entry.path().lexically_normal().string();
        if (!entry.is_regular_file(ignored) || m_recorded.count(path) != 0) continue;
        const std::string name = entry.path().filename().string();
        // The length is tested first because the subtraction of 4 would wrap around for a shorter
        // name. What this loop finds is only printed, not counted as a failure.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".avi") != 0) continue;
        const AviInfo avi = ReadAvi(path);
        std::printf("exercise: not a recording: %s (%ju bytes, %s)\n", path.c_str(),
                    static_cast<std::uintmax_t>(entry.file_size(ignored)),
                    avi.complete ? "a complete AVI"
                    : avi.valid  ? "an unfinished AVI"
                                 : "no AVI");
    }

    fs::current_path(oldCwd);
    if (oldTmpdir != nullptr)
        setenv("TMPDIR", savedTmpdir.c_str(), 1);
    else
        unsetenv("TMPDIR");
    // A later seed starts with both devices again, even if the last window had a camera that stops
    // or no microphone.
    setenv("CAPTURE_VIRTUAL_DEVICES", "camera,microphone", 1);
    fs::remove(CounterPath(), ignored);
    if (!timerCapExisted) fs::remove(timerCap, ignored);
    // The exerciser is about to go out of scope, and the listener must not keep a pointer to it.
    FailureCounter::Current() = nullptr;

    const Stats& s = m_stats;
    std::printf(
        "exercise: seed %llu: %.1f s, %ld windows (%ld with a camera that stops, %ld without a microphone), "
        "%ld actions (%ld steps on the main window; in all %ld clicks, %ld keys, %ld typed texts, %ld list "
        "choices, %ld waits), dialogs: %ld About, %ld image settings, %ld audio settings, %ld recorder settings, %ld "
        "other; "
        "%ld property frames, %ld file dialogs, %ld messages; %ld recordings (%ld checked complete), %ld "
        "failed starts, %ld snap shots and %ld timer shots saved, %ld devices lost, %ld drags of the outside "
        "window, %ld windows ended by key or close box\n",
        static_cast<unsigned long long>(m_seed), static_cast<double>(ActionLog::NowMs() - m_startMs) / 1000.0,
        s.windows, s.stalledWindows, s.silentWindows, s.actions, s.mainSteps, s.clicks, s.keys, s.typed, s.listChoices,
        s.waits, s.about, s.imageSettings, s.audioSettings, s.videoSettings, s.otherDialogs, s.propertyFrames,
        s.fileDialogs, s.messages, s.recordings, s.recordingsChecked, s.failedStarts, s.snapsSaved, s.timerShotsSaved,
        s.devicesLost, s.outsideDrags, s.endsByKeyOrBox);
    std::fflush(stdout);
}

void Exerciser::RunWindow()
{
    // The first window of a seed has both devices complete, so the plain case is covered even in a
    // short run. After that one window in six gets a camera that stops, and one in eight of the
    // others has no microphone.
    ++m_stats.windows;
    // Now and then a camera that stops delivering, or no microphone at all.
    m_stalled = m_stats.windows > 1 && m_rng.Below(6) == 0;
    m_silent = !m_stalled && m_stats.windows > 1 && m_rng.Below(8) == 0;
    std::string devices = "camera,microphone";
    if (m_stalled) devices = "camera:stall=" + std::to_string(m_rng.Between(1, 6)) + ",microphone";
    if (m_silent) devices = "camera";
    m_stats.stalledWindows += m_stalled;
    m_stats.silentWindows += m_silent;
    // Set before the dialog below is built, so that the window finds the devices meant for it.
    setenv("CAPTURE_VIRTUAL_DEVICES", devices.c_str(), 1);
    m_windowSteps = 0;
    m_windowQuota = m_rng.Between(40, 400);
    m_recordsSeen = 0;
    m_recordingTracked = false;
    m_stateFailed = false;
    // A window may close before its pending checks were made. They are dropped here, as they would
    // otherwise be held against the next window.
    m_pendingSnap.reset();
    m_pendingVideoSettings.reset();

    BeginModalScript();
    // One handler serves every dialog that opens, the main window first; it queues
    // itself again for the next one, and so does the file dialogs' answer.
    ScriptDialogAction(DialogHandler());
    ScriptFileDialogAnswer(FileAnswer());
    Note("window %ld opens (devices %s, %d steps)", m_stats.windows, devices.c_str(), m_windowQuota);
    {
        CCaptureDlg dlg;
        // DialogHandler tells the main window from the other dialogs by this pointer, so it has to
        // be set before the first dialog opens.
        m_dlg = &dlg;
        AfxGetApp()->m_pMainWnd = &dlg;
        dlg.DoModal();
        Note("window %ld closed", m_stats.windows);
        // Messages shown while the window was closing are still checked against this window, with
        // its devices and its pending snap.
        CheckMessages();
        m_dlg = nullptr;
        AfxGetApp()->m_pMainWnd = nullptr;
        // Takes the dialog as an argument because m_dlg is already null, and runs inside the block
        // because it reads members of the dialog after its window is gone.
        CheckWindowClosed(dlg);
    }
    EndModalScript();
    Pump(20);
    CheckCounterFile("after the window closed");
}

std::function<void(CDialog*)> Exerciser::DialogHandler()
{
    return [this](CDialog* d) {
        // Queued again before anything else. MainLoop stays in this call for the life of the
        // window, and the dialogs opened meanwhile need a handler of their own.
        ScriptDialogAction(DialogHandler());
        if (d == m_dlg)
            MainLoop();
        else
            ActInDialog(d);
    };
}

void Exerciser::MainLoop()
{
    Note("waiting for the first frame");
    // A null frame buffer also ends the wait, so a window that failed to start is reported by the
    // check below at once and not after 20 s.
    const bool started = WaitUntil(
        [&] { return m_dlg->m_capture.m_grabberCB.m_nGrabBufSize > 0 || m_dlg->m_pFrameBuf == nullptr; }, 20000);
    EXPECT_TRUE(started) << "no frame within 20 s " << Where();
    EXPECT_NE(m_dlg->m_pFrameBuf, nullptr) << "the window started without its picture " << Where();
    // Recordings go to the exercise's folder from the start.
    Log("Output file path set to the folder rec");
    SetItemText(*m_dlg, IDC_OUTPUT_PATH, m_temp.File("rec/ruvo.avi"));
    // Without a microphone no row of the list counts as a device, whatever the list shows, so no
    // sound is expected in the recordings.
    m_audioDevicesListed = m_silent ? 0 : static_cast<QComboBox*>(Control(IDC_AUDIO_DEVICE))->count();
    EXPECT_EQ(Control(IDC_AUDIO)->isEnabled(), !m_silent) << "Enable audio at start-up " << Where();
    CheckState();
    while (WindowAlive() && !BudgetDone() && m_windowSteps < m_windowQuota) MainStep();
    // The window may have been ended already by one of the rare closing steps in MainStep; only
    // one that is still open needs to be closed here.
    if (WindowAlive()) EndWindow();
}

void Exerciser::EndWindow()
{
    // Seven times in ten the Exit button is used directly. The other ways are tried first, and if
    // the window is still open after them, Exit follows. Whatever was drawn, the window must be
    // closed at the end.
    const int way = m_rng.Weighted({70, 10, 10, 10});
    if (way == 1) {
        Log("Escape on the main window");
        QTest::keyClick(MainWidget(), Qt::Key_Escape);
    } else if (way == 2) {
        Log("the main window's close box");
        MainWidget()->close();
    } else if (way == 3) {
        QWidget* target = FocusTarget(MainWidget());
        Log("Return to %s", Describe(target).c_str());
        QTest::keyClick(target, Qt::Key_Return);
        // Return may press whichever control has the focus, so it can start or stop something like
        // any other step, and the same checks are due.
        AfterStep();
    }
    if (WindowAlive()) {
        Log("click Exit");
        ClickControl(IDC_EXIT);
    }
    EXPECT_FALSE(WindowAlive()) << "Exit left the window open " << Where();
}

void Exerciser::CheckWindowClosed(CCaptureDlg& dlg)
{
    EXPECT_FALSE(IsWindow(dlg.m_hWnd)) << "the main window outlived its loop " << Where();
    EXPECT_EQ(dlg.m_pFrameBuf, nullptr) << "the frame buffer was not freed " << Where();
    EXPECT_EQ(dlg.m_pOutsideDlg, nullptr) << "the outside window was not closed " << Where();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << "still shown after the main window closed: " << Describe(w) << " " << Where();
    // Closing the window in the middle of a recording must still leave a finished file.
    if (m_recordingTracked) {
        m_recordingTracked = false;
        CheckRecording(m_current, "closed while recording");
    }
    // Every file recorded so far is still a complete recording.
    for (const auto& [path, r] : m_recordings) CheckRecording(r, "at the window's end");
    m_recordings.clear();
}

void Exerciser::CheckCounterFile(const char* when)
{
    const std::string text = ReadWholeFile(CounterPath());
    // Accepts digits with one minus sign in front: "12" and "-3" pass, while "", "-" and "3-" do
    // not. The range is not looked at here; CheckPending does that after OK.
    bool number = !text.empty();
    for (size_t i = 0; i < text.size(); ++i)
        number = number && (std::isdigit(static_cast<unsigned char>(text[i])) || (i == 0 && text[i] == '-'));
    EXPECT_TRUE(number && text != "-") << "the counter file holds \"" << Visible(text) << "\" " << when << " "
                                       << Where();
}

std::function<std::optional<std::string>()> Exerciser::FileAnswer()
{
    return [this]() -> std::optional<std::string> {
        // The answer serves one file dialog, so the next one is queued first.
        ScriptFileDialogAnswer(FileAnswer());
        ++m_stats.fileDialogs;
        const std::vector<ModalRecord> records = ModalRecords();
        // The last modal record is that of the dialog now asking, and its text is the file name it
        // proposes. That name is how the three uses are told apart: SnapCap, TimerCap, and
        // anything else for a recording.
        const std::string proposed = records.empty() ? "" : records.back().text;
        const bool snap = proposed == "SnapCap";
        const bool avi = !snap && proposed != "TimerCap";
        // Taken before the pause below, so it tells whether pictures were running when the dialog
        // opened. Without running pictures a failed snap is no fault.
        const bool running = m_dlg != nullptr && m_dlg->m_pFrameBuf != nullptr && !m_dlg->m_bTimerPaused;
        // A person takes a moment; the frame timer runs on meanwhile.
        const int ms = m_rng.Between(80, 300);
        // More than half of the answers are sensible names in folders that exist, 15 in 100 come
        // from RandomPath and may be impossible, and the rest cancel the dialog and leave the
        // answer empty.
        const int kind = m_rng.Weighted({55, 15, 30});
        std::optional<std::string> answer;
        if (kind == 0)
            answer = m_temp.File((m_rng.Chance(50) ? "rec/" : "") + RandomName() + (avi ? ".avi" : ".bmp"));
        else if (kind == 1)
            answer = RandomPath(avi ? ".avi" : ".bmp");
        Log("file dialog \"%s\" answers %s after %d ms", Short(proposed).c_str(),
            answer ? ("\"" + Short(*answer) + "\"").c_str() : "Cancel", ms);
        // The answer is judged after the pause and before the program gets it, so ShouldBeWritable
        // sees the folders as they are just before the picture is written.
        Pump(ms);
        // A camera that stops may leave no frame to save.
        if (snap && answer) m_pendingSnap = PendingSnap{*answer, running && !m_stalled && ShouldBeWritable(*answer)};
        return answer;
    };
}

// ---------------------------------------------------------------- main window

void Exerciser::MainStep()
{
    ++m_windowSteps;
    ++m_stats.mainSteps;
    // The order must match the weights below, since the index from Weighted is compared with these
    // names. A new action needs an entry at the same place in both.
    enum {
        Button,
        Size,
        Position,
        List,
        TypePath,
        Key,
        ShortWait,
        LongWait,
        Drag,
        OutsideClose,
        CloseBox,
        Escape,
        Return,
        Tmpdir
    };
    const bool outside = m_dlg->m_pOutsideDlg != nullptr && IsWindow(m_dlg->m_pOutsideDlg->m_hWnd);
    // The weights add up to 831. Buttons have 330 of them, about 40 in 100 steps. The close box,
    // Escape and Return together have 8, about one step in a hundred, so a window usually lives
    // long enough to get into unusual states.
    int action = m_rng.Weighted({330, 60, 50, 90, 50, 120, 80, 4, 30, 6, 2, 3, 3, 3});
    // Both actions use the outside window without testing it, so they are replaced when there is
    // none. A short wait takes their place.
    if (!outside && (action == Drag || action == OutsideClose)) action = ShortWait;
    static const int kButtons[] = {IDC_SHOW_TIME,       IDC_TIMER_SHOT, IDC_SNAP_SHOT,      IDC_PROPERTY,
                                   IDC_IMAGE_SETTINGS,  IDC_ABOUT,      IDC_AUDIO_SETTINGS, IDC_AUDIO,
                                   IDC_RECORD_SETTINGS, IDC_RECORD};
    static const int kSizes[] = {IDC_SIZE_DEFAULT, IDC_SIZE_480KP, IDC_SIZE_1_3MP,
                                 IDC_SIZE_2_0MP,   IDC_SIZE_3_5MP, IDC_SIZE_5_0MP};
    switch (action) {
        case Button: {
            // The ten buttons are equally likely. While a Timer shot runs, three quarters of the
            // draws of its button are made again, and that second draw may hit it once more, so
            // about 33 in 100 still stop the shot.
            int id = kButtons[m_rng.Below(10)];
            // A running Timer shot is mostly let to finish.
            if (id == IDC_TIMER_SHOT && m_dlg->m_bTimerShot && m_rng.Chance(75)) id = kButtons[m_rng.Below(10)];
            ClickControl(id);
            break;
        }
        case Size:
            ClickControl(kSizes[m_rng.Below(6)]);
            break;
        case Position:
            ClickControl(m_rng.Chance(50) ? IDC_POSITION_DEFAULT : IDC_POSITION_OUTSIDE);
            break;
        case List:
            ChooseInList();
            break;
        case TypePath:
            TypeOutputPath();
            break;
        case Key:
            KeyToMainWindow();
            break;
        case ShortWait:
            WaitAWhile(false);
            break;
        case LongWait:
            WaitAWhile(true);
            break;
        case Drag:
            DragOutside();
            break;
        case OutsideClose:
            CloseOutside();
            break;
        case CloseBox:
            ++m_stats.endsByKeyOrBox;
            Log("the main window's close box");
            MainWidget()->close();
            break;
        case Escape:
        case Return: {
            ++m_stats.endsByKeyOrBox;
            ++m_stats.keys;
            // The key goes to the focused widget and reaches the dialog only if that widget leaves
            // it alone, so the window may or may not close.
            QWidget* target = FocusTarget(MainWidget());
            const int key = action == Escape ? Qt::Key_Escape : Qt::Key_Return;
            Log("%s to %s on the main window", KeyName(key), Describe(target).c_str());
            QTest::keyClick(target, static_cast<Qt::Key>(key));
            break;
        }
        case Tmpdir: {
            // The snap shot's temporary folder goes away, or comes back.
            m_tmpdirMissing = !m_tmpdirMissing;
            // The folder no-such-folder is never created, so a snap shot taken now finds no place
            // for its temporary file. The next Tmpdir step goes back to the folder made in Run.
            const std::string folder = m_tmpdirMissing ? m_temp.File("no-such-folder") : m_snapTemporary;
            Log("TMPDIR is now %s", folder.c_str());
            setenv("TMPDIR", folder.c_str(), 1);
            break;
        }
        default:
            break;
    }
    // Runs after each action, even if the window has just closed. The checks that need an open
    // window test for that themselves.
    AfterStep();
}

// The line is logged before the click, because the click may run a dialog to its end and that
// dialog's lines must come after it; it is also the line shown if the program hangs there.
// Disabled controls are clicked on purpose, as they must do nothing harmful.
void Exerciser::ClickControl(int id)
{
    QWidget* w = Control(id);
    ++m_stats.clicks;
    Log("click %s%s", ControlName(id), w->isEnabled() ? "" : " (disabled)");
    QTest::mouseClick(w, Qt::LeftButton);
}

void Exerciser::ChooseInList()
{
    static const int kLists[] = {IDC_AUDIO_DEVICE, IDC_AUDIO_COMPRESSOR, IDC_VIDEO_COMPRESSOR};
    const int id = kLists[m_rng.Below(3)];
    auto* combo = static_cast<QComboBox*>(Control(id));
    ++m_stats.listChoices;
    const int how = m_rng.Weighted({60, 30, 10});
    if (how == 0) {
        static const int kKeys[] = {Qt::Key_Up,  Qt::Key_Down,   Qt::Key_Home,
                                    Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown};
        const int key = kKeys[m_rng.Below(6)];
        Log("%s in the %s (at %d of %d)", KeyName(key), ControlName(id), combo->currentIndex(), combo->count());
        SendKey(combo, key);
    } else if (how == 1) {
        // An empty list gives row 0, which has no rectangle in the view, so the click below is
        // left out.
        const int row = m_rng.Below(std::max(1, combo->count()));
        Log("the %s drops down, click on item %d of %d", ControlName(id), row, combo->count());
        combo->showPopup();
        // Gives the list time to appear, in some cases none at all, so that fast clicks are tried
        // too.
        Pump(m_rng.Between(0, 60));
        QAbstractItemView* view = combo->view();
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        if (view->isVisible() && !rect.isEmpty())
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        // If the click missed or did not close the list, it is closed here. An open popup would
        // take the input meant for the following steps.
        if (view->isVisible()) combo->hidePopup();
    } else {
        // The field of a drop-down list takes text too.
        std::string text = m_rng.Chance(50) ? Garbage(m_rng.Between(1, 20)) : NonAscii();
        const bool enter = m_rng.Chance(30);
        Log("type \"%s\"%s into the %s", Short(text).c_str(), enter ? " and Return" : "", ControlName(id));
        // Only an editable combo box has a line edit. With any other the step does nothing beyond
        // its log line.
        if (combo->lineEdit() != nullptr) {
            TypeInto(combo->lineEdit(), text);
            if (enter) QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        }
    }
}

void Exerciser::TypeOutputPath()
{
    ++m_stats.typed;
    const std::string text = RandomPath(".avi");
    Log("type \"%s\" into Output file path", Short(text).c_str());
    TypeInto(Control(IDC_OUTPUT_PATH), text);
}

void Exerciser::KeyToMainWindow()
{
    // Tab and Space stand in the table twice, which gives each of them two chances in nine.
    static const int kKeys[] = {Qt::Key_Tab, Qt::Key_Tab,  Qt::Key_Backtab, Qt::Key_Space, Qt::Key_Space,
                                Qt::Key_Up,  Qt::Key_Down, Qt::Key_Left,    Qt::Key_Right};
    QWidget* target = FocusTarget(MainWidget());
    // If the focus is on Exit, a Space would press it and end the window early; the key becomes
    // Tab, which moves the focus on.
    int key = kKeys[m_rng.Below(9)];
    // Exit is kept for the end of the window.
    if (target == Control(IDC_EXIT) && key == Qt::Key_Space) key = Qt::Key_Tab;
    ++m_stats.keys;
    Log("%s to %s", KeyName(key), Describe(target).c_str());
    SendKey(target, key);
}

void Exerciser::WaitAWhile(bool longer)
{
    ++m_stats.waits;
    // A longer wait lets a Timer shot finish or a recording grow.
    const int ms = longer ? m_rng.Between(600, 2500) : m_rng.Between(0, 200);
    Log("wait %d ms%s%s", ms, m_dlg->m_bTimerShot ? " (timer shot running)" : "",
        m_dlg->m_bRecording ? " (recording)" : "");
    Pump(ms);
}

// Needs an outside window; MainStep makes sure of it. The mouse is pressed at a random point,
// moved in equal steps and released, and the window's position is then compared with the sum of
// the steps.
void Exerciser::DragOutside()
{
    QWidget* w = WidgetOf(m_dlg->m_pOutsideDlg->m_hWnd);
    // The start lies at least 5 pixels inside the edges. The lower limit of 6 keeps the range
    // valid for a very small window.
    const QPoint start(m_rng.Between(5, std::max(6, w->width() - 5)), m_rng.Between(5, std::max(6, w->height() - 5)));
    const int steps = m_rng.Between(1, 6);
    const QPoint step(m_rng.Between(-40, 40), m_rng.Between(-40, 40));
    CRect before;
    m_dlg->m_pOutsideDlg->GetWindowRect(&before);
    ++m_stats.outsideDrags;
    Log("drag the outside window from (%d,%d) by %d x (%d,%d)%s", start.x(), start.y(), steps, step.x(), step.y(),
        w->isVisible() ? "" : " (hidden)");
    QTest::mousePress(w, Qt::LeftButton, {}, start);
    // The window follows the mouse, so each move is seen at the same offset from the start.
    for (int i = 0; i < steps; ++i) {
        QTest::mouseMove(w, start + step);
        // The window has to move before the next mouse event is made, because the event's position
        // is relative to the window.
        Pump(m_rng.Between(0, 40));
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, start + step);
    // Events were handled during the drag, so the window may be gone by now.
    if (m_dlg->m_pOutsideDlg == nullptr) return;
    CRect after;
    m_dlg->m_pOutsideDlg->GetWindowRect(&after);
    Note("  the outside window moved from (%d,%d) to (%d,%d)", before.left, before.top, after.left, after.top);
    // The window system keeps a window's top left on the screen; elsewhere it follows the mouse.
    const QPoint screen = QGuiApplication::primaryScreen()->geometry().topLeft();
    // Three steps of (10,-5) must move the window by (30,-15).
    const QPoint end(before.left + steps * step.x(), before.top + steps * step.y());
    // All steps go the same way, so every position in between lies between the first and the last.
    // If both of these are on or beyond the top left of the screen, the window was not held back
    // and must have moved by the full distance.
    if (std::min(before.left, end.x()) >= screen.x() && std::min(before.top, end.y()) >= screen.y()) {
        EXPECT_EQ(after.left - before.left, steps * step.x()) << "the outside window's drag " << Where();
        EXPECT_EQ(after.top - before.top, steps * step.y()) << "the outside window's drag " << Where();
    }
}

void Exerciser::CloseOutside()
{
    QWidget* w = WidgetOf(m_dlg->m_pOutsideDlg->m_hWnd);
    if (m_rng.Chance(50)) {
        Log("Escape on the outside window");
        QTest::keyClick(w, Qt::Key_Escape);
    } else {
        Log("a close request to the outside window");
        w->close();
    }
    // Lets events that were only queued take effect before the window is looked at.
    Pump(0);
    // It has no close box and closes only through the main window.
    EXPECT_TRUE(IsWindow(m_dlg->m_pOutsideDlg->m_hWnd) && w->isVisible())
        << "the outside window went away by itself " << Where();
    EXPECT_TRUE(m_dlg->m_bOutside) << Where();
}

void Exerciser::AfterStep()
{
    // The order is a rule. CheckMessages removes the pending snap if a failure was reported for
    // it, and CheckPending takes a snap that is still there as saved. The other way round, each
    // reported failure would also count as a missing picture.
    CheckMessages();
    TrackRecorder();
    CheckPending();
    CheckState();
    TheActionLog().Touch();
}

// ---------------------------------------------------------------- dialogs

void Exerciser::ActInDialog(CDialog* d)
{
    // The life of one dialog: check what it shows on opening, note the values from before, do some
    // random actions, close it, and compare the result with the way it was closed. The type of the
    // dialog decides which checks apply; an unknown one is only exercised and counted.
    QWidget* w = WidgetOf(d->m_hWnd);
    int okId = IDOK;
    const char* name = "a dialog";
    if (dynamic_cast<CAboutDlg*>(d) != nullptr) {
        ++m_stats.about;
        name = "About";
    } else if (dynamic_cast<CImageSettingsDlg*>(d) != nullptr) {
        ++m_stats.imageSettings;
        name = "image settings";
        okId = IDC_SETTINGS_OK;
        // The file chosen before is shown again, unless it is the default one.
        const std::string chosen(g_strTimerShotFile), standard(DefaultTimerShotPath());
        const bool shownChosen =
            !chosen.empty() && QString::fromStdString(chosen).toLower() != QString::fromStdString(standard).toLower();
        EXPECT_EQ(ItemText(*d, IDC_IMAGE_PATH), shownChosen ? chosen : standard) << Where();
        EXPECT_EQ(static_cast<QAbstractButton*>(WidgetOf(d->GetDlgItem(IDC_SPECIFIED_PATH)->m_hWnd))->isChecked(),
                  shownChosen)
            << Where();
    } else if (dynamic_cast<CAudioSettingsDlg*>(d) != nullptr) {
        ++m_stats.audioSettings;
        name = "audio settings";
        okId = IDC_SETTINGS_OK;
        // The values 2 and 255 have buttons of their own, and every other value belongs to the
        // audio button. The same mapping is used again after the dialog has closed.
        const int expected = g_nMasterStream == 2     ? IDC_MASTER_VIDEO
                             : g_nMasterStream == 255 ? IDC_MASTER_NONE
                                                      : IDC_MASTER_AUDIO;
        EXPECT_TRUE(static_cast<QAbstractButton*>(WidgetOf(d->GetDlgItem(expected)->m_hWnd))->isChecked())
            << "the master stream " << int(g_nMasterStream) << " is not shown " << Where();
    } else if (dynamic_cast<CVideoSettingsDlg*>(d) != nullptr) {
        ++m_stats.videoSettings;
        name = "recorder settings";
        EXPECT_EQ(ItemText(*d, IDC_COUNTER), ReadWholeFile(CounterPath())) << "the counter shown " << Where();
    } else {
        ++m_stats.otherDialogs;
    }
    Note("%s opens", name);
    // The old values are read before the first action, because closing without OK must bring the
    // main window and the files back to exactly these.
    const std::string outputBefore = m_dlg != nullptr ? ItemText(*m_dlg, IDC_OUTPUT_PATH) : "";
    const std::string counterBefore = ReadWholeFile(CounterPath());
    const std::string timerFileBefore(g_strTimerShotFile);
    std::string pathAtOk, counterAtOk;
    bool chosenAtOk = false;

    // With the budget used up the dialog is closed without further actions, so the run ends soon.
    const int n = BudgetDone() ? 0 : m_rng.Between(0, 10);
    // A click or a Space may hit OK or Cancel, so the dialog can close in the middle of the loop.
    for (int i = 0; i < n && IsWindow(d->m_hWnd) && w->isVisible(); ++i) {
        DialogSubAction(d, w);
        CheckMessages();
        TheActionLog().Touch();
    }
    // What the dialog holds at the moment OK is clicked (Browse may still change it on the way).
    auto atOk = [&] {
        if (dynamic_cast<CImageSettingsDlg*>(d) != nullptr) pathAtOk = ItemText(*d, IDC_IMAGE_PATH);
        if (dynamic_cast<CVideoSettingsDlg*>(d) != nullptr) {
            pathAtOk = ItemText(*d, IDC_AVI_PATH);
            counterAtOk = ItemText(*d, IDC_COUNTER);
            chosenAtOk = g_bAviFileChosen;
        }
    };
    const CloseWay way = CloseDialog(d, w, okId, atOk);
    CheckMessages();

    if (dynamic_cast<CImageSettingsDlg*>(d) != nullptr) {
        // pathAtOk belongs to the last click on OK. CloseDialog returns the way of the last
        // attempt, so an OK that was refused and then followed by Escape is judged as an Escape.
        if (way == CloseWay::OkButton) {
            EXPECT_EQ(std::string(g_strTimerShotFile), pathAtOk) << "the Timer shot file after OK " << Where();
        } else if (way == CloseWay::Escape || way == CloseWay::CloseBox) {
            EXPECT_EQ(std::string(g_strTimerShotFile), timerFileBefore) << "closed without OK " << Where();
        }
    } else if (dynamic_cast<CAudioSettingsDlg*>(d) != nullptr) {
        // The choice counts from the click on, however the dialog closes.
        int shown = 0;
        // If no button is checked, shown stays 0 and the comparison below fails.
        for (int id : {IDC_MASTER_NONE, IDC_MASTER_AUDIO, IDC_MASTER_VIDEO})
            if (static_cast<QAbstractButton*>(WidgetOf(d->GetDlgItem(id)->m_hWnd))->isChecked()) shown = id;
        const int stored = g_nMasterStream == 2     ? IDC_MASTER_VIDEO
                           : g_nMasterStream == 255 ? IDC_MASTER_NONE
                                                    : IDC_MASTER_AUDIO;
        EXPECT_EQ(stored, shown) << "the master stream kept (" << int(g_nMasterStream) << ") " << Where();
    } else if (dynamic_cast<CVideoSettingsDlg*>(d) != nullptr) {
        // The main window takes over the result only after this dialog has returned, so the check
        // is left to CheckPending. The values are copied because the dialog will be gone by then.
        m_pendingVideoSettings =
            PendingVideoSettings{way, pathAtOk, counterAtOk, outputBefore, counterBefore, chosenAtOk};
    }
}

void Exerciser::DialogSubAction(CDialog* d, QWidget* w)
{
    const bool about = dynamic_cast<CAboutDlg*>(d) != nullptr;
    std::vector<HWND> controls;
    // Only controls with an id and of a kind that takes input are offered. OK and Cancel are push
    // buttons too, so a click here may close the dialog.
    for (HWND child : d->m_hWnd->children)
        if (child->id > 0 && (child->kind == WindowKind::PushButton || child->kind == WindowKind::RadioButton ||
                              child->kind == WindowKind::Edit || child->kind == WindowKind::ComboBox))
            controls.push_back(child);
    std::vector<HWND> edits;
    for (HWND c : controls)
        if (c->kind == WindowKind::Edit) edits.push_back(c);

    // A group without members gets the weight 0, so the code below never picks from an empty list.
    // Keys and waits are always possible, which keeps the total above 0.
    const int what = m_rng.Weighted({controls.empty() ? 0 : 40, edits.empty() ? 0 : 30, 20, about ? 60 : 0, 15});
    if (what == 0) {
        HWND c = controls[static_cast<size_t>(m_rng.Below(static_cast<int>(controls.size())))];
        QWidget* cw = WidgetOf(c);
        ++m_stats.clicks;
        Log("  click %s %d \"%s\"%s", Describe(cw).c_str(), c->id,
            Short(cw->property("text").toString().toStdString()).c_str(), cw->isEnabled() ? "" : " (disabled)");
        QTest::mouseClick(cw, Qt::LeftButton);
    } else if (what == 1) {
        HWND c = edits[static_cast<size_t>(m_rng.Below(static_cast<int>(edits.size())))];
        // The counter field gets texts around its own limits; the other edits get paths with the
        // ending that fits the dialog.
        const bool counter = c->id == IDC_COUNTER && dynamic_cast<CVideoSettingsDlg*>(d) != nullptr;
        const std::string text = counter ? RandomCounterText()
                                         : RandomPath(dynamic_cast<CVideoSettingsDlg*>(d) != nullptr ? ".avi" : ".bmp");
        ++m_stats.typed;
        Log("  type \"%s\" into edit %d%s", Short(text).c_str(), c->id, WidgetOf(c)->isEnabled() ? "" : " (disabled)");
        TypeInto(WidgetOf(c), text);
    } else if (what == 2) {
        static const int kKeys[] = {Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Space, Qt::Key_Up, Qt::Key_Down};
        const int key = kKeys[m_rng.Below(5)];
        QWidget* target = FocusTarget(w);
        ++m_stats.keys;
        Log("  %s to %s", KeyName(key), Describe(target).c_str());
        SendKey(target, key);
    } else if (what == 3) {
        // The About box counts left and right clicks on itself.
        const bool right = m_rng.Chance(35);
        const QPoint at(m_rng.Below(std::max(1, w->width())), m_rng.Below(std::max(1, w->height())));
        ++m_stats.clicks;
        Log("  %s click on the About box at (%d,%d)", right ? "right" : "left", at.x(), at.y());
        QTest::mouseClick(w, right ? Qt::RightButton : Qt::LeftButton, {}, at);
    } else {
        const int ms = m_rng.Between(0, 200);
        Log("  wait %d ms", ms);
        Pump(ms);
    }
}

CloseWay Exerciser::CloseDialog(CDialog* d, QWidget* w, int okId, const std::function<void()>& atOk)
{
    CloseWay way = CloseWay::None;
    // Three attempts are random, and from the fourth on only Escape is sent. OK may be refused
    // because of what was typed, and the dialog then stays open for the next attempt.
    for (int attempt = 0; attempt < 6 && IsWindow(d->m_hWnd) && w->isVisible(); ++attempt) {
        // Escape always closes; a refused OK is followed by it sooner or later.
        const int how = attempt >= 3 ? 1 : m_rng.Weighted({40, 20, 20, 20});
        if (how == 0) {
            Log("  click OK");
            way = CloseWay::OkButton;
            // The fields are read before the click, as the click may already close the dialog.
            atOk();
            QTest::mouseClick(WidgetOf(d->GetDlgItem(okId)->m_hWnd), Qt::LeftButton);
        } else if (how == 1) {
            QWidget* target = FocusTarget(w);
            Log("  Escape to %s", Describe(target).c_str());
            way = CloseWay::Escape;
            QTest::keyClick(target, Qt::Key_Escape);
        } else if (how == 2) {
            Log("  the close box");
            way = CloseWay::CloseBox;
            w->close();
        } else {
            QWidget* target = FocusTarget(w);
            Log("  Return to %s", Describe(target).c_str());
            way = CloseWay::Return;
            QTest::keyClick(target, Qt::Key_Return);
        }
        ++m_stats.keys;
        CheckMessages();
    }
    if (IsWindow(d->m_hWnd) && w->isVisible()) {
        ADD_FAILURE() << "the dialog did not close with OK, Escape or its close box " << Where();
        // The last resort after a reported failure. Without it the modal loop would keep running
        // and the exercise could not go on.
        d->EndDialog(IDCANCEL);
        way = CloseWay::Forced;
    }
    return way;
}

void Exerciser::WatchForPropertyFrame()
{
    // ActInFrame handles events, so the timer fires again while it runs. Without this test each
    // tick would start another round on the same frame.
    if (m_inFrame) return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() != "PropertyFrame" || !w->isVisible()) continue;
        m_inFrame = true;
        ActInFrame(static_cast<QDialog*>(w));
        m_inFrame = false;
        // Returns after one frame because the list of widgets was made before ActInFrame, and
        // widgets in it may have been deleted since.
        return;
    }
}

void Exerciser::ActInFrame(QDialog* frame)
{
    // The frame can be deleted while events are handled. The QPointer then turns null, and
    // visible() tests it before each use.
    QPointer<QDialog> open(frame);
    ++m_stats.propertyFrames;
    Note("property frame opens");
    if (WindowAlive()) {
        EXPECT_FALSE(Control(IDC_PROPERTY)->isEnabled())
            << "Property stays enabled while its frame is open " << Where();
    }
    auto visible = [&] { return open && open->isVisible(); };
    const int n = BudgetDone() ? 0 : m_rng.Between(1, 14);
    for (int i = 0; i < n && visible(); ++i) {
        // Collected anew on each turn, because a click on a tab changes what is visible and a step
        // may close the frame.
        std::vector<QSlider*> sliders;
        std::vector<QCheckBox*> boxes;
        std::vector<QComboBox*> menus;
        std::vector<QPushButton*> buttons;
        for (QSlider* s : open->findChildren<QSlider*>())
            if (s->isVisible()) sliders.push_back(s);
        for (QCheckBox* b : open->findChildren<QCheckBox*>())
            if (b->isVisible()) boxes.push_back(b);
        for (QComboBox* c : open->findChildren<QComboBox*>())
            if (c->isVisible()) menus.push_back(c);
        // The buttons of the button box are left out here, since they close the frame; the second
        // loop uses them.
        for (QPushButton* b : open->findChildren<QPushButton*>())
            if (b->isVisible() && qobject_cast<QDialogButtonBox*>(b->parentWidget()) == nullptr) buttons.push_back(b);
        QTabWidget* tabs = open->findChild<QTabWidget*>();
        // Groups without members get the weight 0. Steps on the main window are offered only while
        // it is open, and a wait is possible at any time, so the total is never 0.
        const int what = m_rng.Weighted({sliders.empty() ? 0 : 30, boxes.empty() ? 0 : 15, menus.empty() ? 0 : 10,
                                         tabs != nullptr && tabs->count() > 1 ? 10 : 0, buttons.empty() ? 0 : 8,
                                         WindowAlive() ? 15 : 0, 12});
        if (what == 0) {
            QSlider* s = sliders[static_cast<size_t>(m_rng.Below(static_cast<int>(sliders.size())))];
            static const int kKeys[] = {Qt::Key_Left,     Qt::Key_Right, Qt::Key_PageUp,
                                        Qt::Key_PageDown, Qt::Key_Home,  Qt::Key_End};
            const int key = kKeys[m_rng.Below(6)];
            ++m_stats.keys;
            Log("  %s on slider %s (%d)%s", KeyName(key), s->parentWidget()->objectName().toStdString().c_str(),
                s->value(), s->isEnabled() ? "" : " (disabled)");
            SendKey(s, key);
        } else if (what == 1) {
            QCheckBox* b = boxes[static_cast<size_t>(m_rng.Below(static_cast<int>(boxes.size())))];
            ++m_stats.clicks;
            Log("  click check box %s%s", b->objectName().toStdString().c_str(), b->isEnabled() ? "" : " (disabled)");
            QTest::mouseClick(b, Qt::LeftButton);
        } else if (what == 2) {
            QComboBox* c = menus[static_cast<size_t>(m_rng.Below(static_cast<int>(menus.size())))];
            const int key = m_rng.Chance(50) ? Qt::Key_Up : Qt::Key_Down;
            ++m_stats.keys;
            Log("  %s in menu %s", KeyName(key), c->objectName().toStdString().c_str());
            SendKey(c, key);
        } else if (what == 3) {
            const int tab = m_rng.Below(tabs->count());
            ++m_stats.clicks;
            Log("  click tab %d", tab);
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(tab).center());
        } else if (what == 4) {
            QPushButton* b = buttons[static_cast<size_t>(m_rng.Below(static_cast<int>(buttons.size())))];
            ++m_stats.clicks;
            Log("  click \"%s\"", b->text().toStdString().c_str());
            QTest::mouseClick(b, Qt::LeftButton);
        } else if (what == 5) {
            // The main window stays usable while the frame is open.
            Log("  back to the main window");
            // A full step, with all that follows from it: it may open a dialog on top of the
            // frame, start a recording or even close the main window.
            MainStep();
        } else {
            const int ms = m_rng.Between(0, 200);
            Log("  wait %d ms", ms);
            Pump(ms);
        }
        CheckMessages();
        TheActionLog().Touch();
    }
    for (int attempt = 0; attempt < 5 && visible(); ++attempt) {
        auto* box = open->findChild<QDialogButtonBox*>();
        // If OK or Cancel is drawn and the frame has no such button, the last branch closes the
        // frame by its close box instead.
        const int how = m_rng.Weighted({35, 25, 20, 20});
        ++m_stats.keys;
        if (how == 0 && box != nullptr && box->button(QDialogButtonBox::Ok) != nullptr) {
            Log("  click OK in the property frame");
            QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
        } else if (how == 1 && box != nullptr && box->button(QDialogButtonBox::Cancel) != nullptr) {
            Log("  click Cancel in the property frame");
            QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        } else if (how == 2) {
            Log("  Escape in the property frame");
            QTest::keyClick(FocusTarget(open), Qt::Key_Escape);
        } else {
            Log("  the property frame's close box");
            open->close();
        }
    }
    if (visible()) {
        ADD_FAILURE() << "the property frame did not close " << Where();
        // Ends the frame after the failure was reported, so that the loop waiting for it can
        // return.
        open->reject();
    }
    Note("property frame closed");
}

// ---------------------------------------------------------------- text

void Exerciser::TypeInto(QWidget* edit, const std::string& text)
{
    auto* line = qobject_cast<QLineEdit*>(edit);
    // Single keys go through the field's own key handling, which a text set as a whole does not.
    // Long texts are set in one go, since thousands of key events would use up the time of the
    // run.
    if (line != nullptr && m_rng.Chance(60) && text.size() < 400) {
        // As a person does: into the field, everything selected, then the keys.
        QTest::mouseClick(line, Qt::LeftButton);
        // The old text is selected, so the first key replaces it.
        QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
        TypeKeys(line, QString::fromStdString(text));
    } else {
        // Pasted in one go (and characters outside the keyboard's plane).
        const HWND h = HandleOfWidget(edit);
        // A control known to the toolkit gets its text through the toolkit's own call. The line
        // edit inside a combo box may have no handle and gets it from Qt.
        if (IsWindow(h))
            CWnd::FromHandle(h)->SetWindowText(text.c_str());
        else if (line != nullptr)
            line->setText(QString::fromStdString(text));
    }
}

std::string Exerciser::RandomName()
{
    static const char* const kNames[] = {"picture", "clip", "a b c", "x", "名前", "Ünïcödé", "very.many.dots", "-dash"};
    return kNames[m_rng.Below(8)] + std::to_string(m_rng.Below(1000));
}

std::string Exerciser::Garbage(int length)
{
    // Anything a keyboard gives but the folder separator, which would leave the folder.
    static const char kChars[] = "abcXYZ019 !\"#$%&'()*+,-.:;<=>?@[\\]^_`{|}~";
    std::string text;
    // The array also holds the terminating zero; less one, the index stays within the characters.
    for (int i = 0; i < length; ++i) text += kChars[m_rng.Below(static_cast<int>(sizeof kChars) - 1)];
    return text;
}

// Texts for code that might take bytes for characters: several scripts, characters that need two
// UTF-16 units, and one with a tab in the middle.
std::string Exerciser::NonAscii()
{
    static const char* const kTexts[] = {"Ünïcödé", "日本語の名前", "кадр",      "ελληνικά",
                                         "עברית",   "🎥📷",           "tab\there", "ß∂ƒ©"};
    return kTexts[m_rng.Below(8)];
}

// Paths for the edits and the file dialogs, good and bad; every one stays inside
// the exercise's folder, so the program never writes outside it.
std::string Exerciser::RandomPath(const char* extension)
{
    static const char* const kSubs[] = {"rec", "with space", "日本語のフォルダ"};
    const std::string base = m_temp.Path();
    const std::string sub = kSubs[m_rng.Below(3)];
    switch (m_rng.Below(10)) {
        case 0:
        case 1:
            return base + "/" + RandomName() + extension;
        case 2:
            return base + "/" + sub + "/" + RandomName() + extension;
        case 3:
            // This folder is not created by the exercise, so a file in it cannot be written and
            // the program has to report that.
            return base + "/missing-" + std::to_string(m_rng.Below(10)) + "/" + RandomName() + extension;
        case 4:
            return base + "/" + Garbage(m_rng.Between(1, 40));
        case 5:
            // Straddles the limit of 255 bytes for a name: with an ending of 4 characters, 251
            // times x is just allowed and 252 is too long.
            return base + "/" + std::string(static_cast<size_t>(m_rng.Between(250, 1200)), 'x') + extension;
        case 6:
            return base + "/" + NonAscii() + extension;
        case 7:
            // A folder instead of a file. The name is empty, so ShouldBeWritable says no.
            return base + "/" + (m_rng.Chance(50) ? sub + "/" : "");
        case 8:
            // Doubled slashes, and the ".." in the default case, spell a normal path in another
            // way. The program must open the same file for both.
            return base + "//" + sub + "//" + RandomName() + extension;
        default:
            return base + "/" + sub + "/../" + RandomName() + extension;
    }
}

// Good and bad texts for the counter field. CheckPending demands the exact number only for one to
// five plain digits; for the others the stored value just has to lie between 0 and 99999.
std::string Exerciser::RandomCounterText()
{
    switch (m_rng.Below(9)) {
        case 0:
            return "";
        case 1:
            return std::to_string(m_rng.Below(20));
        case 2:
            // 21 values around the largest counter, 99999: ten of them are allowed and eleven are
            // too large.
            return std::to_string(m_rng.Between(99990, 100010));
        case 3:
            return "-" + std::to_string(m_rng.Below(10));
        case 4:
            return " " + std::to_string(m_rng.Below(100)) + " ";
        case 5:
            // One more than the largest unsigned 32-bit number.
            return "4294967296";
        case 6:
            return Garbage(m_rng.Between(1, 8));
        case 7:
            return "0x1F";
        default:
            return std::to_string(m_rng.Below(100000));
    }
}

// ---------------------------------------------------------------- checks

void Exerciser::CheckMessages()
{
    const std::vector<ModalRecord> records = ModalRecords();
    // The position is a member, so each record is handled once although this runs many times per
    // window, also from inside dialogs. The increment stands in the loop head, so a continue moves
    // on as well.
    for (; m_recordsSeen < records.size(); ++m_recordsSeen) {
        const ModalRecord& r = records[m_recordsSeen];
        if (r.kind != ModalRecord::MessageBox) continue;
        ++m_stats.messages;
        const std::string& text = r.text;
        Note("  message: \"%s\"", Short(Visible(text)).c_str());
        EXPECT_EQ(r.caption, std::string(AfxGetAppName())) << "the caption of \"" << Visible(text) << "\" " << Where();
        // These texts may come at any time and need no further check. A message that matches no
        // branch here ends in the failure at the bottom, so a new text in the program has to be
        // added to this function.
        if (text == kSizeAdjusted || text == kSoundFallBack || text == kNotUnsigned || text == kCounterRange) continue;
        if (text == kFailedStart) {
            ++m_stats.failedStarts;
            continue;
        }
        if (text == kDeviceLost) {
            ++m_stats.devicesLost;
            // Only a window whose camera was told to stop may lose its device.
            EXPECT_TRUE(m_stalled) << "the device was lost with a camera that never stops " << Where();
        } else if (StartsWith(text, kTimerShotSaved)) {
            const std::string path = text.substr(sizeof kTimerShotSaved - 1);
            // The zeros accept any known size, as the message does not tell which size the picture
            // was taken at.
            const std::string problem = BitmapProblem(path, 0, 0);
            EXPECT_EQ(problem, "") << "the timer shot said saved to " << path << " " << Where();
            ++m_stats.timerShotsSaved;
        } else if (StartsWith(text, kTimerShotFailed)) {
            const std::string path = text.substr(sizeof kTimerShotFailed - 1);
            EXPECT_FALSE(ShouldBeWritable(path))
                << "the timer shot was not saved to a writable " << path << " " << Where();
        } else if (StartsWith(text, kSnapFailed)) {
            const std::string path = text.substr(sizeof kSnapFailed - 1);
            // The path in the message must be the one FileAnswer gave. The reset tells
            // CheckPending that there is no picture to look for.
            if (m_pendingSnap && m_pendingSnap->path == path) {
                EXPECT_FALSE(m_pendingSnap->expectSaved)
                    << "the snap shot was not saved to a writable " << path << " while frames came " << Where();
                m_pendingSnap.reset();
            } else {
                ADD_FAILURE() << "a snap shot failure for a file not chosen: " << Visible(text) << " " << Where();
            }
        } else if (StartsWith(text, kSnapNoTemporary)) {
            EXPECT_TRUE(m_tmpdirMissing) << "no temporary file for the snap shot in an existing folder: "
                                         << Visible(text) << " " << Where();
        } else {
            ADD_FAILURE() << "an unexpected message: \"" << Visible(text) << "\" " << Where();
        }
    }
}

void Exerciser::CheckPending()
{
    if (m_dlg == nullptr) return;
    if (m_pendingSnap) {
        // No failure was told, so the picture is there, at the picture size.
        const std::string problem = BitmapProblem(m_pendingSnap->path, m_dlg->m_nWidth, m_dlg->m_nHeight);
        EXPECT_EQ(problem, "") << "the snap shot saved to " << m_pendingSnap->path << " " << Where();
        if (problem.empty()) ++m_stats.snapsSaved;
        m_pendingSnap.reset();
    }
    if (m_pendingVideoSettings && WindowAlive()) {
        // A copy, because the reset comes before the checks.
        const PendingVideoSettings p = *m_pendingVideoSettings;
        m_pendingVideoSettings.reset();
        const std::string counter = ReadWholeFile(CounterPath());
        const std::string output = ItemText(*m_dlg, IDC_OUTPUT_PATH);
        if (p.way == CloseWay::OkButton) {
            // OK writes the counter and shows the next file.
            bool digits = !p.counterText.empty() && p.counterText.size() <= 5;
            for (char c : p.counterText) digits = digits && std::isdigit(static_cast<unsigned char>(c));
            // Leading zeros are dropped: "00042" must be stored as "42". The limit of five digits
            // also keeps stoi from running out of range.
            if (digits) {
                EXPECT_EQ(counter, std::to_string(std::stoi(p.counterText))) << Where();
            }
            const int n = std::atoi(counter.c_str());
            EXPECT_TRUE(n >= 0 && n <= 99999) << "the counter " << counter << " after OK " << Where();
            // A path chosen with Browse must appear as it was. A typed one gives only its folder,
            // and the file name comes from the counter now stored.
            const std::string expected =
                p.chosen ? p.pathText : std::string(FolderOfPath(p.pathText.c_str()) + AviFileName(n));
            EXPECT_EQ(output, expected) << "the output file path after OK " << Where();
        } else if (p.way == CloseWay::Escape || p.way == CloseWay::CloseBox) {
            EXPECT_EQ(counter, p.counterBefore) << "the counter after closing without OK " << Where();
            EXPECT_EQ(output, p.outputBefore) << "the output file path after closing without OK " << Where();
        }
    }
}

void Exerciser::TrackRecorder()
{
    // Compares the program's recording flag with m_recordingTracked and acts on a change. A start
    // saves the expected values, an end checks the file.
    if (m_dlg == nullptr || !IsWindow(m_dlg->m_hWnd)) return;
    if (m_dlg->m_bRecording && !m_recordingTracked) {
        m_recordingTracked = true;
        auto* device = static_cast<QComboBox*>(Control(IDC_AUDIO_DEVICE));
        const int sel = device->currentIndex();
        // Read right after the step that started the recording, before another step can change the
        // path in the edit.
        m_current = Recording{ItemText(*m_dlg, IDC_OUTPUT_PATH),
                              m_dlg->m_nWidth,
                              m_dlg->m_nHeight,
                              m_dlg->m_bAudioEnabled && sel >= 0 && sel < m_audioDevicesListed,
                              static_cast<int>(m_stats.windows),
                              TheActionLog().Count()};
        ++m_stats.recordings;
        // Kept for the whole seed, unlike m_recordings, so that the final scan of the folder can
        // tell recordings from what failed starts left.
        m_recorded.insert(std::filesystem::absolute(m_current.path).lexically_normal().string());
        Note("  recording into %s at %d x %d, video compressor %d%s", Short(m_current.path).c_str(), m_current.width,
             m_current.height, m_dlg->m_cbVideoCompressor.GetCurSel(),
             m_current.sound ? (", sound compressor " + std::to_string(m_dlg->m_cbAudioCompressor.GetCurSel())).c_str()
                             : ", no sound");
    } else if (!m_dlg->m_bRecording && m_recordingTracked) {
        m_recordingTracked = false;
        CheckRecording(m_current, "after Stop recorder");
        // A newer recording into the same path replaces the older entry, since the file now has
        // the newer size and sound.
        m_recordings[m_current.path] = m_current;
    }
}

// A good recording is a complete AVI with an index, exactly one video stream of the size noted at
// the start, and one sound stream if sound was expected, otherwise none.
void Exerciser::CheckRecording(const Recording& r, const char* when)
{
    const AviInfo avi = ReadAvi(r.path);
    ++m_stats.recordingsChecked;
    int video = 0, sound = 0;
    for (const AviStream& s : avi.streams) {
        if (s.type == "vids") {
            ++video;
            EXPECT_EQ(s.width, r.width) << r.path << " " << when << " " << Where();
            EXPECT_EQ(s.height, r.height) << r.path << " " << when << " " << Where();
        }
        sound += s.type == "auds";
    }
    EXPECT_TRUE(avi.valid && avi.complete && avi.hasIndex && video == 1 && sound == (r.sound ? 1 : 0))
        << "the recording " << r.path << " (started at action " << r.action << " of window " << r.window << ") " << when
        << ": valid " << avi.valid << ", complete " << avi.complete << ", index " << avi.hasIndex << ", " << video
        << " video and " << sound << " sound streams (sound expected: " << r.sound << "), " << avi.totalFrames
        << " frames " << Where();
}

void Exerciser::CheckState()
{
    // A state gone wrong is told once for the window, not at every later step.
    if (!WindowAlive() || m_stateFailed) return;
    // The checks return nothing. The listener adds to m_failures while they run, so a higher
    // number afterwards means that at least one failed.
    const int failuresBefore = m_failures;
    CheckStateNow();
    m_stateFailed = m_failures > failuresBefore;
}

// Compares what the main window shows with the program's own flags. It holds only between two
// actions, when the program is not in the middle of a change, and needs an open window.
void Exerciser::CheckStateNow()
{
    CCaptureDlg& d = *m_dlg;
    EXPECT_EQ(ItemText(d, IDC_RECORD), d.m_bRecording ? "Stop recorder" : "Run recorder") << Where();
    EXPECT_TRUE(Control(IDC_RECORD)->isEnabled()) << "Run recorder is left disabled " << Where();
    EXPECT_EQ(ItemText(d, IDC_SHOW_TIME), d.m_bShowTime ? "Hide time" : "Show time") << Where();
    EXPECT_EQ(ItemText(d, IDC_TIMER_SHOT), d.m_bTimerShot ? "Stop timer" : "Timer shot") << Where();
    EXPECT_EQ(ItemText(d, IDC_AUDIO), d.m_bAudioEnabled ? "Disable audio" : "Enable audio") << Where();
    // Everything that would change the picture or the recorder settings is locked while a
    // recording runs.
    for (int id : {IDC_SIZE_DEFAULT, IDC_SIZE_480KP, IDC_SIZE_1_3MP, IDC_SIZE_2_0MP, IDC_SIZE_3_5MP, IDC_SIZE_5_0MP,
                   IDC_SHOW_TIME, IDC_AUDIO_SETTINGS, IDC_RECORD_SETTINGS})
        EXPECT_EQ(Control(id)->isEnabled(), !d.m_bRecording) << ControlName(id) << " " << Where();
    EXPECT_EQ(Control(IDC_PROPERTY)->isEnabled(), !m_inFrame) << Where();
    // The checked size is the picture size.
    static const int kWidths[] = {320, 320, 640, 800, 1280, 1600};
    int checked = -1;
    for (int i = 0; i < 6; ++i)
        if (static_cast<QAbstractButton*>(Control(IDC_SIZE_DEFAULT + i))->isChecked()) checked = i;
    EXPECT_TRUE(checked >= 0 && kWidths[checked] == d.m_nWidth)
        << "size radio " << checked << " with a picture " << d.m_nWidth << " wide " << Where();
    // The picture is 4 to 3 at every size: 800 x 600 gives 2400 on both sides.
    EXPECT_EQ(d.m_nHeight * 4, d.m_nWidth * 3) << Where();
    // The timer runs exactly while there is a picture.
    EXPECT_EQ(d.m_bTimerPaused, d.m_pFrameBuf == nullptr) << Where();
    if (d.m_pFrameBuf != nullptr) {
        // Of the sizes in use, this is true for 1280 and 1600.
        EXPECT_EQ(d.m_bUpscale, d.m_nWidth > 800) << Where();
    }
    const bool outsideChecked = static_cast<QAbstractButton*>(Control(IDC_POSITION_OUTSIDE))->isChecked();
    EXPECT_EQ(d.m_bOutside, outsideChecked) << Where();
    // Only this direction is checked: with the outside position chosen, the window for it must
    // exist.
    if (d.m_bOutside) {
        EXPECT_NE(d.m_pOutsideDlg, nullptr) << Where();
    }
}

class Exercise : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(Exercise, RandomActionsOnTheMainWindowAndItsDialogs)
{
    Exerciser exerciser(GetParam(), TheOptions().seconds, TheOptions().actions);
    exerciser.Run();
}

// Googletest asks for the seeds during InitGoogleTest and not when this line is initialised, so
// the seeds read by ReadOptions are the ones used. Each seed becomes a test with its number in the
// name.
INSTANTIATE_TEST_SUITE_P(Seeds, Exercise, ::testing::ValuesIn(TheOptions().seeds),
                         [](const ::testing::TestParamInfo<std::uint64_t>& seed) {
                             return "seed_" + std::to_string(seed.param);
                         });

// Empty parts are skipped, so "101,,202," gives two seeds. A part that does not start with a
// number makes stoull throw.
std::vector<std::uint64_t> ParseSeeds(const std::string& text)
{
    std::vector<std::uint64_t> seeds;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) seeds.push_back(std::stoull(text.substr(at, end - at)));
        at = end + 1;
    }
    return seeds;
}

void ReadOptions(int& argc, char** argv)
{
    Options& o = TheOptions();
    // Returns false for a name it does not know, and the argument is then left for Qt and
    // googletest.
    auto apply = [&](const std::string& name, const std::string& value) {
        if (name == "seed" || name == "seeds")
            o.seeds = ParseSeeds(value);
        else if (name == "seconds")
            o.seconds = std::stod(value);
        else if (name == "actions")
            o.actions = std::stol(value);
        else if (name == "hang-seconds")
            o.hangSeconds = std::stoi(value);
        else
            return false;
        return true;
    };
    // The environment is read first and the command line after it, so an argument wins over a
    // variable.
    for (const char* name : {"seeds", "seconds", "actions", "hang-seconds"}) {
        std::string variable = std::string("EXERCISE_") + name;
        // "hang-seconds" becomes EXERCISE_HANG_SECONDS: the dash turns into an underscore and the
        // letters into capitals.
        for (char& c : variable) c = c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (const char* value = std::getenv(variable.c_str())) apply(name, value);
    }
    // Arguments used here are taken out by moving the others forward; the program name keeps its
    // place at index 0. For "--seed=5" the equals sign is at 6, so the name is the 4 characters
    // from 2 on and the value is "5".
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t equals = arg.find('=');
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos &&
            apply(arg.substr(2, equals - 2), arg.substr(equals + 1)))
            continue;
        argv[kept++] = argv[i];
    }
    argc = kept;
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the QApplication is built, so this has to come before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must run before InitGoogleTest, which creates one test per seed.
    ReadOptions(argc, argv);
    QApplication app(argc, argv);
    SetUpToolkit();
    DumpActionLogOnCrash();
    TheActionLog().SetEcho(std::getenv("EXERCISE_TRACE") != nullptr);
    testing::InitGoogleTest(&argc, argv);
    // Googletest takes ownership of the listener. Without it no failure would be counted, and
    // neither the failure limit in BudgetDone nor the silence after a failed state check would
    // work.
    testing::UnitTest::GetInstance()->listeners().Append(new FailureCounter);
    return RUN_ALL_TESTS();
}
