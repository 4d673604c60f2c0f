// The image settings dialog on its own, clicked and typed into offscreen.
#include "stills/image_settings_dlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/mfc/app.h"
#include "platform/testing/window_internals.h"
#include "platform/testing/modal_script.h"
#include "res/resource_ids.h"
#include "tests/support/temp_folder.h"

// Defined by the main window in the program.
CString g_strTimerShotFile;

namespace {

CWinApp g_app("Settings test");

// Resolves the running executable through /proc, so the path expected is next to the test binary
// wherever it was built. This ties the tests to Linux, and read_symlink throws if the link can't
// be read.
std::string DefaultPath()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "TimerCap.bmp").string();
}

// The id must belong to a control of the open dialog, because the lookup is dereferenced without a
// check. PathEdit and Click also cast the widget unchecked, so their ids must name an edit box and
// a button.
QWidget* Control(CDialog* dlg, int id) { return WidgetOf(dlg->GetDlgItem(id)->m_hWnd); }
QLineEdit* PathEdit(CDialog* dlg) { return static_cast<QLineEdit*>(Control(dlg, IDC_IMAGE_PATH)); }
void Click(CDialog* dlg, int id) { QTest::mouseClick(static_cast<QAbstractButton*>(Control(dlg, id)), Qt::LeftButton); }

// Replaces the whole text through key events, so the dialog sees the edits a user would make.
// Empty text just clears the box, since no keys follow the Delete.
void Type(CDialog* dlg, const std::string& text)
{
    QLineEdit* edit = PathEdit(dlg);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromStdString(text));
}

struct Shown {
    int mode = -1;  // the checked radio: 0 same path, 1 specified path (-1 none, 2 both)
    std::string path;
    bool editEnabled = false;
    bool browseEnabled = false;
};

Shown Look(CDialog* dlg)
{
    Shown s;
    if (static_cast<QRadioButton*>(Control(dlg, IDC_SAME_PATH))->isChecked()) s.mode = 0;
    // Finding the second radio checked while the first is too gives 2, which no test expects, so a
    // pair that isn't exclusive fails the comparison.
    if (static_cast<QRadioButton*>(Control(dlg, IDC_SPECIFIED_PATH))->isChecked()) s.mode = s.mode == -1 ? 1 : 2;
    s.path = PathEdit(dlg)->text().toStdString();
    s.editEnabled = PathEdit(dlg)->isEnabled();
    s.browseEnabled = Control(dlg, IDC_IMAGE_BROWSE)->isEnabled();
    return s;
}

// Opens the dialog, runs the action inside its loop and returns how it ended.
// An action that leaves the dialog open gets it closed with Cancel.
INT_PTR Open(const std::function<void(CDialog*)>& action)
{
    CImageSettingsDlg dlg;
    // The action has to be queued before DoModal, which blocks until the dialog ends. Capturing by
    // reference is fine because the action runs while this function is still waiting.
    ScriptDialogAction([&](CDialog* d) {
        action(d);
        // An action that already ended the dialog leaves it hidden or destroyed. Ending it again
        // here could replace the result the test wants to see.
        if (IsWindow(d->m_hWnd) && WidgetOf(d->m_hWnd)->isVisible()) d->EndDialog(IDCANCEL);
    });
    return dlg.DoModal();
}

struct ImageSettings : ::testing::Test {
    void SetUp() override
    {
        BeginModalScript();
        // The path is a global that outlives each dialog, so it is emptied here to keep one test's
        // OK from deciding how the next test's dialog opens.
        g_strTimerShotFile = CString();
    }
    void TearDown() override { EndModalScript(); }
};

}  // namespace

TEST_F(ImageSettings, OpensAsTheStoredPathSays)
{
    std::string upper = DefaultPath();
    // Going through unsigned char matters, because toupper is undefined for the negative values a
    // plain char can hold in a non-ASCII path.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    const struct {
        const char* what;
        std::string stored;
        int mode;
        std::string shown;
    } cases[] = {
        {"first opening", "", 0, DefaultPath()},
        {"the default path in other letter case", upper, 0, DefaultPath()},
        {"a path of the user's", "/elsewhere/Pictures/shot.bmp", 1, "/elsewhere/Pictures/shot.bmp"},
    };
    for (const auto& c : cases) {
        g_strTimerShotFile = c.stored.c_str();
        Shown shown;
        // The action only looks, so Open closes the dialog with Cancel. That is what lets the last
        // check of the loop prove that cancelling leaves the stored path alone.
        Open([&](CDialog* d) { shown = Look(d); });
        EXPECT_EQ(shown.mode, c.mode) << c.what;
        EXPECT_EQ(shown.path, c.shown) << c.what;
        EXPECT_EQ(shown.editEnabled, c.mode == 1) << c.what;
        EXPECT_EQ(shown.browseEnabled, c.mode == 1) << c.what;
        EXPECT_STREQ(g_strTimerShotFile, c.stored.c_str()) << c.what << ": closing without OK stores nothing";
    }
}

TEST_F(ImageSettings, BrowseNamesAFileWithoutTouchingIt)
{
    TempFolder folder;
    const std::string chosen = folder.File("mine.bmp");
    WriteWholeFile(chosen, "an older picture");

    // Answers are used in the order they are queued: the first Browse is cancelled, the second
    // picks the file.
    ScriptFileDialogAnswer([] { return std::nullopt; });
    ScriptFileDialogAnswer([&] { return chosen; });
    Shown afterCancel, afterBrowse;
    const INT_PTR result = Open([&](CDialog* d) {
        Click(d, IDC_SPECIFIED_PATH);
        Type(d, "/typed/before/browse.bmp");
        Click(d, IDC_IMAGE_BROWSE);
        afterCancel = Look(d);
        Click(d, IDC_IMAGE_BROWSE);
        afterBrowse = Look(d);
        Click(d, IDC_SETTINGS_OK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(afterCancel.path, "/typed/before/browse.bmp") << "a cancelled Browse changes nothing";
    EXPECT_EQ(afterBrowse.mode, 1);
    EXPECT_EQ(afterBrowse.path, chosen);
    EXPECT_TRUE(afterBrowse.editEnabled && afterBrowse.browseEnabled);
    EXPECT_STREQ(g_strTimerShotFile, chosen.c_str());
    EXPECT_EQ(ReadWholeFile(chosen), "an older picture") << "the file stays until a Timer shot replaces it";

    // Both Browse clicks leave a record, the cancelled one too, so index 1 is the Browse that was
    // answered with a file.
    const auto records = ModalRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].kind, ModalRecord::FileDialog);
    EXPECT_EQ(records[1].caption, "Save As");
    EXPECT_EQ(records[1].text, "TimerCap");

    // The second opening starts from the path the first one stored, which differs from the
    // default, so the specified-path radio must come up checked.
    Shown reopened;
    Open([&](CDialog* d) { reopened = Look(d); });
    EXPECT_EQ(reopened.mode, 1);
    EXPECT_EQ(reopened.path, chosen);
    EXPECT_TRUE(reopened.editEnabled && reopened.browseEnabled);
}

TEST_F(ImageSettings, OkStoresWhatTheDialogShows)
{
    const struct {
        const char* what;
        const char* before;
        std::function<void(CDialog*)> steps;
        std::string stored;
    } cases[] = {
        {"a typed path", "", [](CDialog* d) { Click(d, IDC_SPECIFIED_PATH); Type(d, "/srv/cam/typed.bmp"); },
         "/srv/cam/typed.bmp"},
        {"back to the same path", "/stored/before.bmp",
         [](CDialog* d) {
             Click(d, IDC_SPECIFIED_PATH);
             Type(d, "/srv/cam/typed.bmp");
             Click(d, IDC_SAME_PATH);
             // Checked while the dialog is still open: returning to the same path must put the
             // default back into the box and disable both controls before OK is clicked.
             EXPECT_EQ(Look(d).path, DefaultPath());
             EXPECT_FALSE(Look(d).editEnabled || Look(d).browseEnabled);
         },
         DefaultPath()},
        {"the same path untouched", "", [](CDialog*) {}, DefaultPath()},
        {"a cleared edit box", "/stored/before.bmp", [](CDialog* d) { Type(d, ""); }, ""},
    };
    for (const auto& c : cases) {
        g_strTimerShotFile = c.before;
        const INT_PTR result = Open([&](CDialog* d) {
            c.steps(d);
            Click(d, IDC_SETTINGS_OK);
        });
        EXPECT_EQ(result, IDOK) << c.what;
        EXPECT_STREQ(g_strTimerShotFile, c.stored.c_str()) << c.what;
    }
}

// Enter ends the dialog with IDOK yet stores nothing, so a caller can't take IDOK as proof that
// the path changed.
TEST_F(ImageSettings, OnlyItsOwnOkButtonStores)
{
    const struct {
        const char* what;
        std::function<void(CDialog*)> close;
        INT_PTR result;
    } ways[] = {
        {"Escape", [](CDialog* d) { QTest::keyClick(WidgetOf(d->m_hWnd), Qt::Key_Escape); }, IDCANCEL},
        {"the close box", [](CDialog* d) { WidgetOf(d->m_hWnd)->close(); }, IDCANCEL},
        {"Enter in the edit box",
         [](CDialog* d) {
             PathEdit(d)->setFocus();
             QTest::keyClick(PathEdit(d), Qt::Key_Return);
         },
         IDOK},
    };
    for (const auto& way : ways) {
        g_strTimerShotFile = "/stored/before.bmp";
        bool closed = false;
        const INT_PTR result = Open([&](CDialog* d) {
            Type(d, "/typed/but/not/kept.bmp");
            way.close(d);
            // Recorded before Open's own Cancel can step in. Without it, an Escape that did
            // nothing would still end in IDCANCEL and pass.
            closed = !WidgetOf(d->m_hWnd)->isVisible();
        });
        EXPECT_TRUE(closed) << way.what;
        EXPECT_EQ(result, way.result) << way.what;
        EXPECT_STREQ(g_strTimerShotFile, "/stored/before.bmp") << way.what;
    }
}
