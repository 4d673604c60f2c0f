// The program's windows as Windows shows them: nothing repaints while nothing changes,
// every text fits the rectangle its template gives, and Enter reaches only a control the
// user moved to.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/xp_button.h"
#include "platform/mfc/data_exchange.h"
#include "platform/mfc/dialog.h"
#include "platform/gdi32/fonts.h"
#include "res/dialog_templates.h"
#include "res/resource_ids.h"
#include "tests/support/main_window_driver.h"
#include "tests/support/main_window_fixture.h"

namespace {

// The application object is capture_dlg_test.cpp's, in the same program.
struct WindowLook : MainWindowFixture {};

// Paint events of a window and all its widgets while it is watched.
class PaintCounter : public QObject {
public:
    // Watches the window and all widgets below it that exist now; widgets created later are not
    // counted. Counting starts here, so a test builds the counter only after the paints it wants
    // to ignore.
    explicit PaintCounter(QWidget* window)
    {
        window->installEventFilter(this);
        for (QWidget* child : window->findChildren<QWidget*>()) child->installEventFilter(this);
    }
    // A widget that has not painted has no entry in the map and counts as 0.
    int Of(const QWidget* widget) const
    {
        const auto found = m_counts.find(widget);
        return found == m_counts.end() ? 0 : found->second;
    }
    // Widgets other than except that painted, by class and text, for the failure message.
    std::string OthersThan(const QWidget* except) const
    {
        // Stays empty when nothing else painted, so a test can compare the result with "". A push
        // button "OK" painted twice would read "QPushButton 'OK' x2; ".
        std::string names;
        for (const auto& [widget, count] : m_counts) {
            if (widget == except) continue;
            QString text;
            // Only buttons and group boxes add their text; other widgets are listed by class with
            // empty quotes.
            if (auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
            if (auto* box = qobject_cast<const QGroupBox*>(widget)) text = box->title();
            names += std::string(widget->metaObject()->className()) + " '" + text.toStdString() + "' x" +
                     std::to_string(count) + "; ";
        }
        return names;
    }

protected:
    // Counts the paint and returns false, so the event still reaches its widget and watching does
    // not change what is drawn. The cast holds because the filter is installed on widgets only.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++m_counts[static_cast<QWidget*>(object)];
        return false;
    }

private:
    // Keyed by the widget's address. OthersThan reads the widgets through these pointers, so they
    // must still exist when it is called.
    std::map<const QWidget*, int> m_counts;
};

}  // namespace

// Two windows in turn, one with a running camera and one whose camera is lost. Each is left to
// settle before the counter is made, so that the paints of opening the window or showing the
// message are not counted.
TEST_F(WindowLook, OnlyThePanelRepaintsWhileThePictureRunsAndNothingAfterTheCameraIsLost)
{
    RunMainWindow([](CCaptureDlg& dlg) {
        QWidget* window = WidgetOf(dlg.m_hWnd);
        QWidget* panel = WidgetOf(dlg.m_videoPanel.m_hWnd);
        Wait(500);
        const PaintCounter counter(window);
        Wait(1000);
        EXPECT_GE(counter.Of(panel), 5) << "frames reach the screen";
        // With a 50 ms frame timer one second holds about 20 ticks. The limit of 25 leaves some
        // room, yet two paints a tick, about 40, would fail.
        EXPECT_LE(counter.Of(panel), 25) << "one paint a tick at most";
        EXPECT_EQ(counter.OthersThan(panel), "") << "nothing else changed, so nothing else paints";
    });

    // Set before the window is created, so that the second run starts with this camera.
    setenv("CAPTURE_VIRTUAL_DEVICES", "camera:stall=1,microphone", 1);
    RunMainWindow([](CCaptureDlg& dlg) {
        // The message is the sign that the loss was noticed; it may take up to ten seconds to
        // come.
        ASSERT_TRUE(WaitUntil([] { return !Messages().empty(); }, 10000));
        Wait(300);
        const PaintCounter counter(WidgetOf(dlg.m_hWnd));
        Wait(1000);
        // Null excludes no widget, so here the video panel must be still as well.
        EXPECT_EQ(counter.OthersThan(nullptr), "") << "no graph, no timer: nothing paints";
    });
}

// Keys are sent to whatever widget the window says has the focus, as a keyboard would. If the
// focus slipped to Exit, Enter would close the window, which is what the IsWindow checks look for.
TEST_F(WindowLook, EnterReachesOnlyAControlTheUserMovedTo)
{
    RunMainWindow([](CCaptureDlg& dlg) {
        QWidget* window = WidgetOf(dlg.m_hWnd);
        QWidget* record = WidgetOf(dlg.m_btnRecord.m_hWnd);
        Click(dlg, IDC_RECORD);
        ASSERT_TRUE(dlg.m_bRecording);
        Click(dlg, IDC_RECORD);
        ASSERT_FALSE(dlg.m_bRecording);
        // The button was disabled and enabled again on the way; the focus stayed on it.
        EXPECT_EQ(window->focusWidget(), record);
        QTest::keyClick(window->focusWidget(), Qt::Key_Return);
        // ASSERT, because the lines below use the window and its controls, which would be gone if
        // Exit had been pressed.
        ASSERT_TRUE(IsWindow(dlg.m_hWnd)) << "Enter pressed the focused button, not Exit";
        EXPECT_TRUE(dlg.m_bRecording);
        // Stops the recording that Enter started, so that the later check for "not recording"
        // starts from a stopped recorder.
        Click(dlg, IDC_RECORD);

        // While the focused control is disabled, it still shows the focus, and Enter and Space reach nothing.
        dlg.m_btnRecord.EnableWindow(FALSE);
        EXPECT_NE(window->focusWidget(), WidgetOf(dlg.m_btnExit.m_hWnd));
        // Lets the pending repaint of the disabled button run before its picture is taken.
        QApplication::processEvents();
        // Column 2 lies within the three columns next to the edge that the focus lines reach, and
        // so clear of the caption.
        EXPECT_EQ(record->grab().toImage().pixelColor(2, 10), QColor(153, 198, 252)) << "the blue focus line";
        QTest::keyClick(window->focusWidget(), Qt::Key_Return);
        QTest::keyClick(window->focusWidget(), Qt::Key_Space);
        ASSERT_TRUE(IsWindow(dlg.m_hWnd));
        // Neither key may have started a recording through the disabled button.
        EXPECT_FALSE(dlg.m_bRecording);
        dlg.m_btnRecord.EnableWindow(TRUE);
        EXPECT_EQ(window->focusWidget(), record) << "the focus is the control's again";
    });
    EXPECT_TRUE(Messages().empty());
}

namespace {

// A template opened as a plain dialog, every push button a skinned one.
class TemplateDialog : public CDialog {
public:
    // Makes one skinned button for each push button of the template. They have to exist before
    // Create, because the data exchange binds them to the controls by identifier.
    explicit TemplateDialog(const DialogTemplate& t) : CDialog(t.id), m_template(t)
    {
        for (std::size_t i = 0; i < t.controlCount; ++i)
            if (t.controls[i].kind == ControlKind::PushButton) m_buttons[t.controls[i].id] = std::make_unique<CXPButton>();
    }
    // Attaches each skinned button to the control with the same identifier, so the tests measure
    // the program's own button drawing.
    void DoDataExchange(CDataExchange* pDX) override
    {
        for (auto& [id, button] : m_buttons) DDX_Control(pDX, id, *button);
    }
    QWidget* Control(int id) { return WidgetOf(GetDlgItem(id)->m_hWnd); }

    const DialogTemplate& m_template;
    // Owns the buttons, keyed by control identifier. The map has one entry per identifier, so push
    // buttons within a template need distinct ones.
    std::map<int, std::unique_ptr<CXPButton>> m_buttons;
};

// A template's controls by their place in it: labels and group boxes have no identifier.
QWidget* ControlAt(TemplateDialog& dialog, std::size_t index)
{
    // Relies on the child windows being created in the template's order, so that index i is the
    // same control in both lists. An index past the end gives null, which the caller asserts on.
    const auto& children = dialog.m_hWnd->children;
    return index < children.size() ? WidgetOf(children[index]) : nullptr;
}

// Columns of the caption's strokes: where the button with its caption differs from the
// button without one.
std::pair<int, int> CaptionColumns(CXPButton& button, const char* caption)
{
    QWidget* widget = WidgetOf(button.m_hWnd);
    // The same button is grabbed with and without its caption, so outline, background and skin
    // cancel out and only the caption's pixels differ. Nothing else about the button, such as
    // hover or focus, may change between the two grabs.
    button.SetWindowText("");
    // Lets the change of text be handled before the grab, so the picture does not show the
    // previous caption.
    QApplication::processEvents();
    const QImage plain = widget->grab().toImage();
    button.SetWindowText(caption);
    QApplication::processEvents();
    const QImage captioned = widget->grab().toImage();
    // Starting values beyond both edges, so the first differing pixel sets both ends.
    int left = captioned.width(), right = -1;
    for (int y = 0; y < captioned.height(); ++y)
        for (int x = 0; x < captioned.width(); ++x)
            if (captioned.pixel(x, y) != plain.pixel(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

}  // namespace

// Opens each template and compares the width and height of its texts with the space the created
// widget really has. Push buttons are left to the next test, which measures their drawn pixels
// instead.
TEST(TemplateTexts, EveryStaticRadioAndGroupTitleFitsItsRectangle)
{
    const QStyle* style = QApplication::style();
    for (std::size_t t = 0; t < g_dialogTemplateCount; ++t) {
        const DialogTemplate& tmpl = *g_dialogTemplates[t];
        TemplateDialog dialog(tmpl);
        ASSERT_TRUE(dialog.Create(tmpl.id));
        for (std::size_t i = 0; i < tmpl.controlCount; ++i) {
            const DialogControlTemplate& c = tmpl.controls[i];
            // A control without text has a null pointer here, which becomes an empty string and is
            // skipped below.
            const QString text = QString::fromUtf8(c.text != nullptr ? c.text : "").trimmed();
            QWidget* widget = ControlAt(dialog, i);
            // Checked before the skip, so controls without text and push buttons must have a
            // widget too.
            ASSERT_NE(widget, nullptr);
            if (text.isEmpty() || c.kind == ControlKind::PushButton) continue;
            const QFontMetrics metrics(widget->font());
            const std::string where = "template " + std::to_string(tmpl.id) + ": \"" + text.toStdString() + "\"";
            int room = widget->width();
            if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
                QStyleOptionButton option;
                option.initFrom(radio);
                option.text = radio->text();
                // A radio button's text has less than the full width, because the round indicator
                // comes first. The style is asked for the remaining part, so the result follows
                // the style in use.
                room = style->subElementRect(QStyle::SE_RadioButtonContents, &option, radio).width();
            } else if (qobject_cast<QLabel*>(widget) != nullptr) {
                // The rectangle inside the label's frame and margins, where its text is drawn.
                room = widget->contentsRect().width();
            } else if (qobject_cast<QGroupBox*>(widget) != nullptr) {
                room = widget->width() - 2;  // the cleared gap around the title
            }
            // Both sides are whole pixels, and a text exactly as wide as its room still passes.
            EXPECT_LE(metrics.horizontalAdvance(text), room) << where << " is cut on the right";
            EXPECT_LE(metrics.height(), widget->height()) << where << " is cut at the bottom";
        }
        dialog.DestroyWindow();
    }
}

// Draws each caption on its real button and measures the strokes, then checks that the font's
// advances are whole pixels. Buttons whose caption changes are listed once for each caption, since
// the longer one may not fit where the shorter one does.
TEST(TemplateTexts, EveryCaptionLiesInsideItsButtonWithRoomOnBothSides)
{
    // Each caption the program shows, on the button that shows it.
    const struct {
        unsigned dialogId;
        int buttonId;
        const char* caption;
    } captions[] = {
        {IDD_CAPTURE_DIALOG, IDC_SHOW_TIME, "Show time"},     {IDD_CAPTURE_DIALOG, IDC_SHOW_TIME, "Hide time"},
        {IDD_CAPTURE_DIALOG, IDC_TIMER_SHOT, "Timer shot"},   {IDD_CAPTURE_DIALOG, IDC_TIMER_SHOT, "Stop timer"},
        {IDD_CAPTURE_DIALOG, IDC_SNAP_SHOT, "Snap shot"},     {IDD_CAPTURE_DIALOG, IDC_PROPERTY, "Property"},
        {IDD_CAPTURE_DIALOG, IDC_IMAGE_SETTINGS, "Settings"}, {IDD_CAPTURE_DIALOG, IDC_ABOUT, "About"},
        {IDD_CAPTURE_DIALOG, IDC_AUDIO_SETTINGS, "Settings"}, {IDD_CAPTURE_DIALOG, IDC_AUDIO, "Enable audio"},
        {IDD_CAPTURE_DIALOG, IDC_AUDIO, "Disable audio"},     {IDD_CAPTURE_DIALOG, IDC_RECORD_SETTINGS, "Settings"},
        {IDD_CAPTURE_DIALOG, IDC_RECORD, "Run recorder"},     {IDD_CAPTURE_DIALOG, IDC_RECORD, "Stop recorder"},
        {IDD_CAPTURE_DIALOG, IDC_EXIT, "Exit"},               {IDD_ABOUTBOX, IDOK, "OK"},
        {IDD_IMAGE_SETTINGS, IDC_SETTINGS_OK, "OK"},          {IDD_IMAGE_SETTINGS, IDC_IMAGE_BROWSE, "Browse"},
        {IDD_AUDIO_SETTINGS, IDC_SETTINGS_OK, "OK"},          {IDD_VIDEO_SETTINGS, IDOK, "OK"},
        {IDD_VIDEO_SETTINGS, IDC_AVI_BROWSE, "Browse"},
    };
    // The floating-point metrics keep fractions that the integer ones would round away, which the
    // two advance checks below depend on.
    const QFontMetricsF exact(SystemFont());
    for (const auto& c : captions) {
        const DialogTemplate* tmpl = FindDialogTemplate(c.dialogId);
        ASSERT_NE(tmpl, nullptr);
        TemplateDialog dialog(*tmpl);
        ASSERT_TRUE(dialog.Create(tmpl->id));
        WidgetOf(dialog.m_hWnd)->show();
        // at() throws for an identifier that is not a push button of this template, so a wrong row
        // in the table cannot pass unnoticed.
        CXPButton& button = *dialog.m_buttons.at(c.buttonId);
        const int width = WidgetOf(button.m_hWnd)->width();
        const auto [left, right] = CaptionColumns(button, c.caption);
        // The outline is columns 0 and width - 1; the hover and focus lines reach 3 pixels in.
        EXPECT_GE(left - 1, 3) << "\"" << c.caption << "\" starts " << left - 1 << " pixels after the outline";
        EXPECT_GE(width - 2 - right, 3) << "\"" << c.caption << "\" ends " << width - 2 - right
                                        << " pixels before the outline";
        // Hinted whole-pixel advances: the letters stand evenly, as the raster font's do.
        qreal sum = 0;
        for (const QChar letter : QString::fromUtf8(c.caption)) sum += exact.horizontalAdvance(letter);
        // Equal only if the whole caption is as wide as its letters measured one by one, that is,
        // if kerning does not shift the total.
        EXPECT_EQ(exact.horizontalAdvance(QString::fromUtf8(c.caption)), sum) << c.caption;
        EXPECT_EQ(sum, std::floor(sum)) << c.caption << ": fractional advances";
        dialog.DestroyWindow();
    }
}
