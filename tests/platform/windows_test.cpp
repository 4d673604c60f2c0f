// The windows layer: templates, message maps, data exchange, modal loops and window DCs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>

#include "platform/mfc/app.h"
#include "platform/mfc/controls.h"
#include "platform/mfc/data_exchange.h"
#include "platform/mfc/dc.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/file_dialog.h"
#include "platform/user32/modal_loop.h"
#include "platform/user32/resources.h"
#include "platform/user32/session_end.h"
#include "platform/testing/window_internals.h"
#include "platform/testing/modal_script.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr UINT kTestDialog = 9001;
constexpr UINT kPlainDialog = 9002;
constexpr int kButton = 2001, kEdit = 2002, kCombo = 2003, kRadioA = 2004, kRadioB = 2005, kRadioC = 2006,
              kNumber = 2007, kPanel = 2008, kLabel = 2009;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// The order of the rows is the tab order that the Templates test expects. WS_GROUP on the first
// radio button opens the group that DDX_Radio counts through, so the three must stay together and
// in this order. Positions and sizes are in dialog units, not pixels.
constexpr DialogControlTemplate kControls[] = {
    {kButton, ControlKind::PushButton, "Press", kChild | WS_TABSTOP, 0, 10, 10, 50, 14, 0},
    {kEdit, ControlKind::Edit, "", kChild | WS_TABSTOP | WS_BORDER, 0, 10, 30, 60, 12, 0},
    {kCombo, ControlKind::ComboBox, nullptr, kChild | WS_TABSTOP | CBS_DROPDOWN | CBS_SORT, 0, 10, 50, 60, 80, 0},
    {kRadioA, ControlKind::RadioButton, "A", kChild | WS_TABSTOP | BS_AUTORADIOBUTTON | WS_GROUP, 0, 100, 10, 30, 10, 0},
    {kRadioB, ControlKind::RadioButton, "B", kChild | WS_TABSTOP | BS_AUTORADIOBUTTON, 0, 100, 22, 30, 10, 0},
    {kRadioC, ControlKind::RadioButton, "C", kChild | WS_TABSTOP | BS_AUTORADIOBUTTON, 0, 100, 34, 30, 10, 0},
    {kNumber, ControlKind::Edit, "", kChild | WS_TABSTOP | WS_BORDER, 0, 100, 50, 40, 12, 0},
    {kPanel, ControlKind::Static, nullptr, kChild, WS_EX_STATICEDGE | WS_EX_CLIENTEDGE, 10, 70, 40, 30, 0},
    {kLabel, ControlKind::Label, "label", kChild, 0, 60, 70, 40, 10, 0},
};
constexpr DWORD kPopup = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
const DialogTemplate kTemplate = {kTestDialog, "Test", kPopup, 160, 110, "DejaVu Sans", 9, kControls, std::size(kControls)};
const DialogTemplate kPlain = {kPlainDialog, "Plain", kPopup, 80, 40, "DejaVu Sans", 9, nullptr, 0};
const DialogTemplate* const kTemplates[] = {&kTemplate, &kPlain};
const ResourceTable kTable = {kTemplates, 2, nullptr, 0, nullptr, 0};
// Registers the table while static objects are built, so the dialogs can be created by their ids
// once the tests run. It must stay below the table and templates it refers to.
const ResourceRegistration kRegistration(kTable);

// The name given here is the caption the tests expect on message boxes opened through
// AfxMessageBox.
CWinApp g_app("Layer test");

// Counts what reaches its handlers, so a test can tell whether a message arrived and how often.
// The starting values of radio, text and number are what the first exchange puts into the
// controls.
class TestDialog : public CDialog {
public:
    TestDialog() : CDialog(kTestDialog) {}
    int clicks = 0, edits = 0, selections = 0, oks = 0, cancels = 0, timerTicks = 0;
    // Position within the radio group: 0 is A, 1 is B, 2 is C, and -1 means none is checked.
    int radio = 1;
    CString text = "hello";
    UINT number = 42;
    // When false, the number field takes no part in the exchange in either direction, so its text
    // cannot cause a refusal.
    bool exchangeNumber = true;

    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Radio(pDX, kRadioA, radio);
        DDX_Text(pDX, kEdit, text);
        if (exchangeNumber) {
            DDX_Text(pDX, kNumber, number);
            // Must follow the DDX_Text of the same field: the range check works on the value just
            // read, and a refusal puts the focus back on the control exchanged last.
            DDV_MinMaxUInt(pDX, number, 0, 99999);
        }
    }
    // Neither OnOK nor OnCancel calls the base class, so Return, Escape and the close box are
    // counted but leave the dialog open. A test ends it with Close.
    void OnOK() override { ++oks; }
    void OnCancel() override { ++cancels; }
    void Close() { EndDialog(IDCANCEL); }

protected:
    afx_msg void OnPress() { ++clicks; }
    afx_msg void OnEditChange() { ++edits; }
    afx_msg void OnSelChange() { ++selections; }
    afx_msg void OnTimer(UINT_PTR) { ++timerTicks; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestDialog, CDialog)
    ON_BN_CLICKED(kButton, OnPress)
    ON_EN_CHANGE(kEdit, OnEditChange)
    ON_CBN_SELCHANGE(kCombo, OnSelChange)
    ON_WM_TIMER()
END_MESSAGE_MAP()

// Opens a dialog modelessly for a test, so the test can look at it.
struct OpenDialog {
    TestDialog dialog;
    OpenDialog()
    {
        dialog.Create(kTestDialog);
        // Lets the pending show and layout events run before the test looks at the widgets.
        QApplication::processEvents();
    }
    ~OpenDialog() { dialog.DestroyWindow(); }
    // The id must be one of the template's, as the result of GetDlgItem is used without a check.
    QWidget* Widget(int id) const { return WidgetOf(dialog.GetDlgItem(id)->m_hWnd); }
};

// Scripts the modal windows for the length of a scope. As a guard it ends the script even when an
// ASSERT leaves the test early.
struct ScriptGuard {
    ScriptGuard() { BeginModalScript(); }
    ~ScriptGuard() { EndModalScript(); }
};

// Runs events while it waits, where a plain sleep would keep timers from firing.
void WaitFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs action from inside the loop of the window that find finds, once it is shown.
void WhenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> action)
{
    // Made on the heap because WhenShown returns at once, before the window exists. It has to be
    // called ahead of the blocking call that opens the window; the timer then fires inside that
    // window's loop.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, find, action] {
        QWidget* window = find();
        if (window == nullptr || !window->isVisible()) return;
        // Stopped before action runs: action may open a modal loop of its own, in which the timer
        // would otherwise fire again and repeat it. deleteLater is needed because the timer is
        // still inside its own signal.
        poll->stop();
        poll->deleteLater();
        action(window);
    });
    poll->start(5);
}

// The innermost modal window once exactly `depth` modal loops run.
std::function<QWidget*()> ModalAt(std::size_t depth)
{
    // The depth must match exactly, so a poll armed for depth 2 does not take a window at depth 1
    // or 3 for its own.
    return [depth]() -> QWidget* {
        const std::vector<QDialog*> running = RunningModalWindows();
        return running.size() == depth ? running.back() : nullptr;
    };
}

// A test that went wrong would leave its modal windows waiting for a person.
struct ModalDeadline {
    // Goes away with the guard at the end of the scope, so a test that finishes within ten seconds
    // never sees it fire.
    QTimer timer;
    ModalDeadline()
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [] {
            ADD_FAILURE() << "modal windows still open";
            if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
            if (QWidget* question = QApplication::activeModalWidget()) question->close();
            // done() rather than close(), because TestDialog only counts a close request as a
            // cancel and would stay open.
            for (QDialog* window : RunningModalWindows()) window->done(QDialog::Rejected);
        });
        timer.start(10000);
    }
};

// Input as the window system gives it, so a window that is blocked gets none of it.
void KeyTo(QWidget* window, Qt::Key key) { QTest::keyClick(window->windowHandle(), key); }
void ClickOn(QWidget* control)
{
    QWidget* window = control->window();
    // The event goes to the top-level window, so the centre of the control is first mapped to that
    // window's coordinates.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, control->mapTo(window, control->rect().center()));
}

// The main window that the program's end should close. The callback reads it when the end comes,
// so each case can set its own; it is null between cases.
HWND g_endingMain = nullptr;

}  // namespace

TEST(Templates, ControlsStandAtTheirDialogUnitsInTabOrder)
{
    OpenDialog open;
    // DejaVu Sans at 12 pixels: average width 7, height 14, so x * 7 / 4 and y * 14 / 8, rounded.
    const struct {
        int id;
        QRect geometry;
    } expected[] = {{kButton, QRect(18, 18, 88, 25)}, {kEdit, QRect(18, 53, 105, 21)}, {kRadioB, QRect(175, 39, 53, 18)},
                    {kPanel, QRect(18, 123, 70, 53)}};
    // Halves round up. The button at 10, 10 sized 50 by 14 gives 17.5, 17.5, 87.5 and 24.5, hence
    // 18, 18, 88 and 25.
    for (const auto& e : expected) EXPECT_EQ(open.Widget(e.id)->geometry(), e.geometry) << e.id;
    // 160 * 7 / 4 is 280, and 110 * 14 / 8 is 192.5, rounded to 193.
    EXPECT_EQ(WidgetOf(open.dialog.m_hWnd)->size(), QSize(280, 193));
    CRect client;
    open.dialog.GetDlgItem(kPanel)->GetClientRect(&client);
    // The panel is 70 by 53 pixels outside; 3 pixels off each side leave 64 by 47.
    EXPECT_EQ(client, CRect(0, 0, 64, 47)) << "static and client edge take 3 pixels a side";

    std::vector<int> order;
    QWidget* first = open.Widget(kButton);
    QWidget* w = first;
    do {
        HWND h = HandleOfWidget(w);
        // The focus chain also runs through widgets that are not controls of the dialog, such as
        // inner parts of a control. Only those with a handle whose parent is the dialog count, and
        // the panel and label drop out because they take no focus.
        if (h != nullptr && h->parent == open.dialog.m_hWnd && w->focusPolicy() != Qt::NoFocus) order.push_back(h->id);
        w = w->nextInFocusChain();
    } while (w != first && order.size() < 20);
    EXPECT_EQ(order, (std::vector<int>{kButton, kEdit, kCombo, kRadioA, kRadioB, kRadioC, kNumber}));
}

TEST(MessageMaps, ClicksEditsAndSelectionsReachTheirHandlers)
{
    OpenDialog open;
    QTest::mouseClick(static_cast<QPushButton*>(open.Widget(kButton)), Qt::LeftButton);
    EXPECT_EQ(open.dialog.clicks, 1);
    const int editsBefore = open.dialog.edits;  // the first exchange set the text too
    QTest::keyClicks(open.Widget(kEdit), "ab");
    // One change notification for each character typed.
    EXPECT_EQ(open.dialog.edits, editsBefore + 2);

    auto* combo = static_cast<CComboBox*>(open.dialog.GetDlgItem(kCombo));
    combo->AddString("pear");
    combo->AddString("Apple");
    // Index -1 appends at the end without sorting, even in a sorted list. Two items are already
    // there, so the new one gets index 2.
    EXPECT_EQ(combo->InsertString(-1, "zz-last"), 2);
    CString item;
    combo->GetLBText(0, item);
    EXPECT_STREQ(item, "Apple") << "sorted without regard to case";
    EXPECT_EQ(combo->GetCurSel(), CB_ERR) << "adding selects nothing";
    combo->SetCurSel(1);
    EXPECT_EQ(open.dialog.selections, 0) << "a selection by the program sends no notification";
    // Qt sends activated only for a choice by the user, so emitting it stands for picking the item
    // at index 2.
    emit static_cast<QComboBox*>(open.Widget(kCombo))->activated(2);
    EXPECT_EQ(open.dialog.selections, 1);
}

TEST(DataExchange, RadiosAndTextBothWays)
{
    OpenDialog open;
    // Nothing has called UpdateData here: creating the dialog already carried the members'
    // starting values to the controls.
    EXPECT_TRUE(static_cast<QRadioButton*>(open.Widget(kRadioB))->isChecked());
    EXPECT_EQ(static_cast<QLineEdit*>(open.Widget(kEdit))->text(), "hello");
    EXPECT_EQ(static_cast<QLineEdit*>(open.Widget(kNumber))->text(), "42");

    QTest::mouseClick(static_cast<QRadioButton*>(open.Widget(kRadioC)), Qt::LeftButton);
    static_cast<QLineEdit*>(open.Widget(kEdit))->setText("typed");
    static_cast<QLineEdit*>(open.Widget(kNumber))->setText("99999");
    // TRUE reads the controls into the members. 99999 is the upper limit itself and must still be
    // accepted.
    ASSERT_TRUE(open.dialog.UpdateData(TRUE));
    EXPECT_EQ(open.dialog.radio, 2);
    EXPECT_STREQ(open.dialog.text, "typed");
    EXPECT_EQ(open.dialog.number, 99999u);

    // With -1 the exchange has to clear the whole group, although a group of radio buttons
    // normally keeps one checked.
    open.dialog.radio = -1;
    open.dialog.UpdateData(FALSE);
    for (int id : {kRadioA, kRadioB, kRadioC}) EXPECT_FALSE(static_cast<QRadioButton*>(open.Widget(id))->isChecked());
}

TEST(DataExchange, RefusedNumberTellsTheUserAndKeepsTheFocusOnTheField)
{
    const struct {
        const char* typed;
        const char* message;
        bool parsed;  // a number out of range is stored before it is refused, as in the class library
    } cases[] = {{"100000", "Please enter an integer between 0 and 99999.", true},
                 {"abc", "Please enter an unsigned integer.", false},
                 {"-1", "Please enter an unsigned integer.", false}};
    for (const auto& c : cases) {
        // Declared before the dialog, so the script outlives it. A new guard in each round also
        // starts with no records, which the count of one below depends on.
        ScriptGuard script;
        OpenDialog open;
        QWidget* dialogWidget = WidgetOf(open.dialog.m_hWnd);
        dialogWidget->activateWindow();
        static_cast<QLineEdit*>(open.Widget(kNumber))->setText(c.typed);
        // A marker that none of the typed texts could produce, so an unchanged 7 shows that
        // nothing was stored.
        open.dialog.number = 7;
        EXPECT_FALSE(open.dialog.UpdateData(TRUE)) << c.typed;
        ASSERT_EQ(ModalRecords().size(), 1u) << c.typed;
        EXPECT_EQ(ModalRecords()[0].text, c.message);
        EXPECT_EQ(ModalRecords()[0].caption, "Layer test");
        EXPECT_EQ(dialogWidget->focusWidget(), open.Widget(kNumber)) << c.typed;
        if (!c.parsed) {
            EXPECT_EQ(open.dialog.number, 7u) << "text that is no number is not stored";
        }
    }
}

TEST(ModalLoops, KeyboardAndCloseBoxReachOkAndCancel)
{
    TestDialog dialog;
    dialog.exchangeNumber = false;
    ScriptGuard script;
    // Runs inside the loop of DoModal. Return adds one OK, Escape and the close box add two
    // cancels, and none of them ends the dialog. Close() then does, with IDCANCEL.
    ScriptDialogAction([](CDialog* d) {
        QWidget* w = WidgetOf(d->m_hWnd);
        QTest::keyClick(w, Qt::Key_Return);
        QTest::keyClick(w, Qt::Key_Escape);
        w->close();
        static_cast<TestDialog*>(d)->Close();
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.oks, 1);
    EXPECT_EQ(dialog.cancels, 2) << "Escape and the close box";
    // The window is gone once DoModal returns, though the dialog object lives on.
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(ModalLoops, TimersOfOtherWindowsKeepFiring)
{
    OpenDialog owner;
    owner.dialog.SetTimer(1, 20, nullptr);
    CDialog inner(kPlainDialog);
    ScriptGuard script;
    int ticksAtStart = 0;
    ScriptDialogAction([&](CDialog* d) {
        ticksAtStart = owner.dialog.timerTicks;
        // The action has to return for the inner loop to run, so the end is left to a timer. The
        // ticks are counted from here, leaving out those before the loop.
        QTimer::singleShot(300, [d] { d->EndDialog(IDOK); });
    });
    EXPECT_EQ(inner.DoModal(), IDOK);
    // About 15 ticks fit into 300 ms; asking for 5 leaves room for a slow machine.
    EXPECT_GE(owner.dialog.timerTicks - ticksAtStart, 5) << "20 ms ticks during 300 ms in the loop";
    owner.dialog.KillTimer(1);
    const int stopped = owner.dialog.timerTicks;
    // Long enough for about five more ticks had the timer not been killed.
    WaitFor(100);
    EXPECT_EQ(owner.dialog.timerTicks, stopped);
}

TEST(ModalLoops, AMessageBoxCopiesItsTextWithCtrlC)
{
    QString copied;
    // No script is active, so the box really opens and blocks. The timer is set beforehand and
    // fires in the box's loop, where the text is copied before Return closes the box.
    QTimer::singleShot(50, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        copied = QGuiApplication::clipboard()->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(AfxMessageBox("Video capture device lost.Stopping capture!"), IDOK);
    const QString rule = "---------------------------\n";
    // Caption, text and buttons stand between rules, the layout a Windows message box puts on the
    // clipboard.
    EXPECT_EQ(copied, rule + "Layer test\n" + rule + "Video capture device lost.Stopping capture!\n" + rule + "OK\n" + rule);
}

TEST(ModalLoops, ScriptedMessageBoxAndFileDialog)
{
    ScriptGuard script;
    // An answer serves one window only. The second box has none left and gets IDOK, while the
    // second file dialog without an answer gets IDCANCEL.
    ScriptMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(AfxMessageBox("First"), IDCANCEL);
    EXPECT_EQ(AfxMessageBox("Second"), IDOK);
    ScriptFileDialogAnswer([] { return std::optional<std::string>("/tmp/chosen.bmp"); });
    CFileDialog save(FALSE, "bmp", "SnapCap", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "BMP Files (*.bmp)|*.bmp|");
    EXPECT_EQ(save.DoModal(), IDOK);
    EXPECT_STREQ(save.GetPathName(), "/tmp/chosen.bmp");
    CFileDialog cancelled(FALSE, "bmp", "SnapCap");
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);

    const auto records = ModalRecords();
    // One record for each modal window, in the order they opened: two boxes, then two file
    // dialogs. A file dialog's text is its initial file name.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].text, "First");
    EXPECT_EQ(records[1].caption, "Layer test");
    EXPECT_EQ(records[2].kind, ModalRecord::FileDialog);
    EXPECT_EQ(records[2].text, "SnapCap");
}

// As on Windows, the owner of a modal window takes no keys or clicks while it is open, nor does
// a modal window beneath it; the owner takes them again once it is closed.
TEST(ModalLoops, TheWindowsBeneathAModalWindowTakeNoInput)
{
    const struct Case {
        const char* what;
        std::size_t depth;  // modal windows above the owner
        // Opens the windows over the owner and returns only after they are closed again.
        std::function<void(CWnd&)> open;
    } cases[] = {
        {"a dialog from a template", 1, [](CWnd& owner) { CDialog(kPlainDialog, &owner).DoModal(); }},
        {"a message box", 1, [](CWnd& owner) { ::MessageBox(owner.m_hWnd, "Text", "Caption", MB_OK); }},
        {"a file dialog without an owner", 1, [](CWnd&) { CFileDialog(FALSE, "bmp", "SnapCap").DoModal(); }},
        {"a message box over a dialog", 2,
         [](CWnd& owner) {
             CDialog inner(kPlainDialog, &owner);
             // Set before DoModal, which blocks. The owner is at depth 1 and inner at depth 2, so
             // the message box comes to depth 3. Once Escape has closed it, inner is ended too and
             // DoModal can return.
             WhenShown(ModalAt(2), [&inner](QWidget*) {
                 AfxMessageBox("Over the dialog");
                 inner.EndDialog(IDOK);
             });
             inner.DoModal();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModalDeadline deadline;
        TestDialog owner;
        owner.exchangeNumber = false;
        bool checked = false;
        WhenShown(ModalAt(1), [&](QWidget* ownerWindow) {
            QWidget* button = WidgetOf(owner.GetDlgItem(kButton)->m_hWnd);
            // Armed before c.open, as that call blocks until the windows are closed. With depth 1
            // it waits for two modal windows in all, with depth 2 for three.
            WhenShown(ModalAt(1 + c.depth), [&](QWidget* modal) {
                const std::vector<QDialog*> running = RunningModalWindows();
                for (QDialog* beneath : running)
                    if (beneath != modal) KeyTo(beneath, Qt::Key_Escape);
                ClickOn(button);
                EXPECT_EQ(owner.cancels, 0) << "Escape reached the owner";
                EXPECT_EQ(owner.clicks, 0) << "the click reached the owner";
                for (QDialog* window : running) EXPECT_TRUE(window->isVisible());
                // The last entry is the innermost window itself, so the one before it is the
                // window directly beneath. This holds even for the file dialog opened without an
                // owner.
                EXPECT_EQ(modal->parentWidget(), running[running.size() - 2]) << "owned by the window beneath";
                checked = true;
                KeyTo(modal, Qt::Key_Escape);  // it takes keys itself
            });
            c.open(owner);
            // Guards against a pass in which the inner checks never ran.
            EXPECT_TRUE(checked);
            // The same two inputs as before now arrive, once each. The owner only counts Escape,
            // so it must be closed explicitly.
            KeyTo(ownerWindow, Qt::Key_Escape);
            ClickOn(button);
            EXPECT_EQ(owner.cancels, 1) << "the owner takes keys again";
            EXPECT_EQ(owner.clicks, 1) << "and clicks";
            owner.Close();
        });
        owner.DoModal();
    }
}

// A signal or the session's end closes the modal windows as their user would, innermost first
// and whatever they are doing; then the main window goes, as Exit does.
TEST(ModalLoops, TheProgramsEndCancelsEveryModalWindowBeforeTheMainOne)
{
    // A static local, so the handlers are installed once in the process even if the test is
    // repeated. They must be in place before the first raise, as the default action of these
    // signals ends the process.
    static const bool installed = [] {
        EndProgramOnSignalsAndSessionEnd([] { return g_endingMain; });
        return true;
    }();
    ASSERT_TRUE(installed);
    TempFolder folder;
    const std::string existing = folder.File("existing.txt");
    // The file has to exist for the save dialog to ask whether to replace it.
    std::ofstream(existing) << "taken";
    // A signal number is raised in this very process; 0 stands for the session's end, which
    // arrives as a Quit event. The event queue takes ownership of the posted event.
    auto end = [](int signal) {
        if (signal != 0) ::raise(signal);
        else QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
    };

    const struct Case {
        const char* what;
        std::function<void(CWnd& main, std::vector<std::string>& closed)> open;
        // Each name is added when its blocking call returns, so the vector records the order in
        // which the loops unwound.
        std::vector<std::string> closed;  // innermost first
    } cases[] = {
        {"SIGTERM: a message box over a dialog that refuses Cancel",
         [&](CWnd&, std::vector<std::string>& closed) {
             TestDialog refusing;
             refusing.exchangeNumber = false;
             WhenShown(ModalAt(2), [&](QWidget*) {
                 // Depth 1 is the main dialog, 2 the refusing one and 3 the message box, so the
                 // signal comes while all three loops are running.
                 WhenShown(ModalAt(3), [&](QWidget*) { end(SIGTERM); });
                 ::MessageBox(refusing.m_hWnd, "Text", "Caption", MB_OK);
                 closed.push_back("message box");
             });
             EXPECT_NE(refusing.DoModal(), IDOK);
             // OnCancel only counts and does not close, so the end of the program cannot rely on
             // it and has to close the dialog itself.
             EXPECT_EQ(refusing.cancels, 1) << "asked once as Escape would, then closed";
             closed.push_back("dialog");
         },
         {"message box", "dialog"}},
        {"the session's end: the file dialog's own question",
         [&](CWnd&, std::vector<std::string>& closed) {
             CFileDialog save(FALSE, "txt", existing.c_str(), OFN_OVERWRITEPROMPT, "Text (*.txt)|*.txt|");
             WhenShown(ModalAt(2), [&](QWidget* dialog) {
                 // Found by its type as the active modal widget, because the question belongs to
                 // the file dialog and is not opened through this layer.
                 WhenShown([]() -> QWidget* { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
                           [&](QWidget*) { end(0); });
                 // Called by name because accept is protected in the file dialog class. It blocks
                 // while the question is open, so "question" is recorded before the dialog's own
                 // DoModal returns.
                 QMetaObject::invokeMethod(dialog, "accept");  // OK on a name that is taken: replace it?
                 closed.push_back("question");
             });
             EXPECT_EQ(save.DoModal(), IDCANCEL) << "neither replaced nor chosen";
             closed.push_back("dialog");
         },
         {"question", "dialog"}},
        {"SIGHUP: a dropped-down list in a dialog",
         [&](CWnd& main, std::vector<std::string>& closed) {
             CDialog inner(kTestDialog, &main);
             WhenShown(ModalAt(2), [&](QWidget* dialog) {
                 auto* combo = dialog->findChild<QComboBox*>();
                 combo->addItems({"one", "two"});
                 // A dropped-down list is a popup and not a modal dialog, so ModalAt cannot find
                 // it.
                 WhenShown([] { return QApplication::activePopupWidget(); }, [&](QWidget*) { end(SIGHUP); });
                 combo->showPopup();
             });
             // inner is a plain CDialog whose cancel is not overridden, so unlike TestDialog it
             // closes when asked.
             EXPECT_EQ(inner.DoModal(), IDCANCEL);
             EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
             closed.push_back("dialog");
         },
         {"dialog"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModalDeadline deadline;
        std::vector<std::string> closed;
        TestDialog main;
        main.exchangeNumber = false;
        WhenShown(ModalAt(1), [&](QWidget*) {
            // Set before c.open, which blocks until the end of the program has closed the windows
            // above.
            g_endingMain = main.m_hWnd;
            c.open(main, closed);
        });
        main.DoModal();  // returns once the end has destroyed it
        // The window is destroyed by now, so the handle must not be left for the callback to
        // return.
        g_endingMain = nullptr;
        EXPECT_EQ(closed, c.closed);
    }
}

TEST(WindowDC, DrawingOutsidePaintReachesTheScreen)
{
    OpenDialog open;
    CWnd* panel = open.dialog.GetDlgItem(kPanel);
    HDC hdc = ::GetDC(panel->m_hWnd);
    const RECT area{0, 0, 10, 10};
    CDC::FromHandle(hdc)->FillSolidRect(&area, RGB(255, 0, 0));
    ::ReleaseDC(panel->m_hWnd, hdc);
    QApplication::processEvents();
    const QImage shown = open.Widget(kPanel)->grab().toImage();
    // The image includes the edge, so client point 5, 5 lies at 8, 8, inside the 10 by 10 square.
    // Client point 12, 12 below lies outside it and must keep its colour.
    EXPECT_EQ(shown.pixelColor(3 + 5, 3 + 5), QColor(255, 0, 0)) << "inside the 3-pixel edge";
    EXPECT_NE(shown.pixelColor(3 + 12, 3 + 12), QColor(255, 0, 0));

    // On the dialog itself the drawing lies above the children, until the next paint.
    QWidget* dialogWidget = WidgetOf(open.dialog.m_hWnd);
    // The label's geometry is relative to the dialog, so its centre can be used directly in an
    // image of the dialog.
    const QPoint onLabel = open.Widget(kLabel)->geometry().center();
    HDC dialogDC = ::GetDC(open.dialog.m_hWnd);
    // Larger than the dialog's 280 by 193 pixels, so the fill covers the label as well.
    const RECT all{0, 0, 400, 400};
    CDC::FromHandle(dialogDC)->FillSolidRect(&all, RGB(0, 0, 255));
    ::ReleaseDC(open.dialog.m_hWnd, dialogDC);
    QApplication::processEvents();
    EXPECT_EQ(dialogWidget->grab().toImage().pixelColor(onLabel), QColor(0, 0, 255));
    // A full repaint has to drop what was drawn through the window DC and bring the label back.
    open.dialog.Invalidate(TRUE);
    QApplication::processEvents();
    EXPECT_NE(dialogWidget->grab().toImage().pixelColor(onLabel), QColor(0, 0, 255));
}
