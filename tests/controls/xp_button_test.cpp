// The skinned button rendered in its states through the real windows layer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include "controls/xp_button.h"
#include "platform/mfc/app.h"
#include "platform/mfc/data_exchange.h"
#include "platform/mfc/dialog.h"
#include "platform/user32/resources.h"
#include "platform/testing/window_internals.h"

namespace {

// Draws real skinned buttons in a small dialog and compares single pixels of the grabbed images
// with the expected colours. The fixture creates and shows the dialog, whose data exchange ties
// the three button objects to their controls. A test then puts a button into a state by message,
// focus or mouse, has it rendered, and samples fixed points or looks for the caption's dark
// strokes. The sampled coordinates hold only for the sizes and the font given in the template
// below.
constexpr UINT kButtonDialog = 9101;
constexpr int kCaptioned = 3001, kEmpty = 3002, kOther = 3003;
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DialogControlTemplate kControls[] = {
    {kCaptioned, ControlKind::PushButton, "Snap shot", kButtonStyle, 0, 10, 10, 60, 12, 0},
    {kEmpty, ControlKind::PushButton, "", kButtonStyle, 0, 10, 30, 60, 12, 0},
    {kOther, ControlKind::PushButton, "Other", kButtonStyle, 0, 10, 50, 60, 12, 0},
};
const DialogTemplate kTemplate = {kButtonDialog, "Buttons", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU,
                                  100, 80, "DejaVu Sans", 9, kControls, std::size(kControls)};
const DialogTemplate* const kTemplates[] = {&kTemplate};
const ResourceTable kTable = {kTemplates, 1, nullptr, 0, nullptr, 0};
const ResourceRegistration kRegistration(kTable);

class ButtonDialog : public CDialog {
public:
    ButtonDialog() : CDialog(kButtonDialog) {}
    CXPButton captioned, empty, other;
    // Runs while the dialog is being created and attaches the members to the controls; before that
    // they have no window to render.
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Control(pDX, kCaptioned, captioned);
        DDX_Control(pDX, kEmpty, empty);
        DDX_Control(pDX, kOther, other);
    }
};

// Each side has its own colour, so a matching pixel also tells which of the lines was drawn there.
const QColor kHoverLeft(250, 196, 88), kHoverTop(252, 210, 121), kHoverBottom(229, 151, 0);
const QColor kFocusLeft(153, 198, 252), kFocusTop(162, 201, 255), kFocusRight(162, 189, 252);

class XPButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog.Create(kButtonDialog);
        widget = WidgetOf(dialog.m_hWnd);
        widget->show();
        QApplication::processEvents();
        // Read from the live palette, because this is what shows through outside the rounded
        // corners.
        face = widget->palette().color(QPalette::Window);
    }
    void TearDown() override { dialog.DestroyWindow(); }

    QImage Render(CXPButton& button)
    {
        // Lets pending state changes and repaints take effect before the picture is taken.
        QApplication::processEvents();
        return WidgetOf(button.m_hWnd)->grab().toImage();
    }
    // Keeps the event loop turning while time passes; a plain sleep would hold back the timers and
    // events the hover look depends on.
    static void Wait(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The caption's strokes: pixels much darker than the gradient, inside the outline.
    static QRect DarkPixels(const QImage& image, int darkest = 100)
    {
        // Starts empty and grows to the bounding box of all the dark pixels, so an empty result
        // means that no caption was drawn. The loops leave out one row at the top and bottom and
        // four columns at each side to keep the black outline out.
        QRect box;
        for (int y = 1; y < image.height() - 1; ++y)
            for (int x = 4; x < image.width() - 4; ++x)
                if (qGray(image.pixel(x, y)) < darkest) box |= QRect(x, y, 1, 1);
        return box;
    }

    ButtonDialog dialog;
    QWidget* widget = nullptr;
    QColor face;
};

}  // namespace

TEST_F(XPButtonTest, NormalLookOutlineGapGradientAndCorners)
{
    const QImage image = Render(dialog.other);
    const int w = image.width(), h = image.height();
    ASSERT_EQ(h, 21) << "12 dialog units at 14 pixels per 8";
    EXPECT_EQ(image.pixelColor(w / 2, 0), QColor(Qt::black)) << "outline, top";
    EXPECT_EQ(image.pixelColor(0, h / 2), QColor(Qt::black)) << "outline, left";
    EXPECT_EQ(image.pixelColor(w - 1, h / 2), QColor(Qt::black)) << "outline, right";
    EXPECT_EQ(image.pixelColor(w / 2, h - 1), QColor(Qt::black)) << "outline, bottom";
    EXPECT_EQ(image.pixelColor(1, h / 2), QColor(Qt::white)) << "gap between outline and gradient";
    EXPECT_EQ(image.pixelColor(w / 2, 1), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(0, 0), face) << "outside the rounded corner";
    EXPECT_EQ(image.pixelColor(w - 1, h - 1), face);
    // Column 3 lies past the outline at 0 and the white gap at 1, and left of the caption.
    EXPECT_EQ(image.pixelColor(3, 2), QColor(Qt::white)) << "top gradient row is brush 0";
    // Bottom gradient row y = 18 of rows 2..18: brush 16 * 63 / 17 = 59 of the normal palette.
    EXPECT_EQ(image.pixelColor(3, 18), QColor(255 - 59 / 3, 255 - 59 / 3, 255 - 59 / 5));
    EXPECT_FALSE(DarkPixels(image).isEmpty()) << "the caption is drawn in black";
}

TEST_F(XPButtonTest, HoverFocusPressDisabledAndEmptyLooks)
{
    // Hover: the button is told as the mouse tracking would tell it.
    dialog.other.SendMessage(WM_MOUSEHOVER, 0, 0);
    QImage image = Render(dialog.other);
    const int w = image.width();
    EXPECT_EQ(image.pixelColor(2, 10), kHoverLeft) << "left line, 3 pixels wide around x = 2";
    EXPECT_EQ(image.pixelColor(1, 10), kHoverLeft);
    EXPECT_EQ(image.pixelColor(w / 2, 2), kHoverTop);
    EXPECT_EQ(image.pixelColor(w / 2, 19), kHoverBottom) << "bottom line on the outline's inner row";
    // The gradient has equal red and green, as in 255 - 59 / 3 for both, while the hover colours
    // do not, 252 against 210 at the top. Equal values in row 3 show that the top line has ended.
    EXPECT_EQ(image.pixelColor(w / 2, 3).red(), image.pixelColor(w / 2, 3).green());
    dialog.other.SendMessage(WM_MOUSELEAVE, 0, 0);
    image = Render(dialog.other);
    // Row 10 of rows 2..18 takes brush 8 * 63 / 17 = 29 of the normal palette.
    EXPECT_EQ(image.pixelColor(2, 10), QColor(255 - 29 / 3, 255 - 29 / 3, 255 - 29 / 5)) << "no lines after leaving";

    // Focus: blue lines.
    widget->activateWindow();
    // The window is activated first, since a widget gets the keyboard focus only inside an active
    // window.
    WidgetOf(dialog.other.m_hWnd)->setFocus();
    image = Render(dialog.other);
    EXPECT_EQ(image.pixelColor(2, 10), kFocusLeft);
    // Counted from the right edge, w - 3 is the mirror image of x = 2.
    EXPECT_EQ(image.pixelColor(w - 3, 10), kFocusRight);
    EXPECT_EQ(image.pixelColor(w / 2, 2), kFocusTop);

    // Pressed: the caption moves one pixel right and down.
    const QRect normalCaption = DarkPixels(Render(dialog.captioned));
    auto* button = static_cast<QPushButton*>(WidgetOf(dialog.captioned.m_hWnd));
    // Sets the pressed look directly, without a click that would also trigger the button's
    // command.
    button->setDown(true);
    const QRect pressedCaption = DarkPixels(Render(dialog.captioned));
    button->setDown(false);
    EXPECT_EQ(pressedCaption, normalCaption.translated(1, 1));
    EXPECT_EQ(DarkPixels(Render(dialog.captioned)), normalCaption);

    // Disabled: embossed, grey over white, no black strokes.
    dialog.captioned.EnableWindow(FALSE);
    image = Render(dialog.captioned);
    // With the limit at 60 black strokes would still be found, while the embossing grey of 128
    // stays well above it.
    EXPECT_TRUE(DarkPixels(image, 60).isEmpty());
    int grey = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) grey += image.pixelColor(x, y) == QColor(128, 128, 128) ? 1 : 0;
    // Counts exact matches of the embossing grey; a low bound is enough, as the precise number
    // depends on how the font is drawn.
    EXPECT_GT(grey, 10);

    // Empty caption: outline and gradient only.
    EXPECT_TRUE(DarkPixels(Render(dialog.empty)).isEmpty());
}

TEST_F(XPButtonTest, MouseRestingOnTheButtonShowsTheHoverLook)
{
    QWidget* button = WidgetOf(dialog.other.m_hWnd);
    // Goes through the real mouse tracking, where the test above sends the hover message itself.
    QTest::mouseMove(button, QPoint(10, 10));
    Wait(50);
    EXPECT_EQ(Render(dialog.other).pixelColor(2, 10), kHoverLeft);
    // Delivered directly to the button, so the end of the hover does not depend on where the
    // pointer goes.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    Wait(20);
    EXPECT_NE(Render(dialog.other).pixelColor(2, 10), kHoverLeft);
}
