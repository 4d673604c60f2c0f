// Window DCs on a real X server (run under Xvfb): drawing outside painting reaches the
// server's window straight from shared memory, without a repaint, and stays right when
// another window or widget lies over it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QWindow>
#include <functional>
#include <memory>

#include "platform/mfc/app.h"
#include "platform/mfc/dc.h"
#include "platform/mfc/dialog.h"
#include "platform/user32/resources.h"
#include "platform/user32/toolkit.h"
#include "platform/testing/window_internals.h"

namespace {

constexpr UINT kDialog = 9101;
constexpr int kPanel = 2101, kCovered = 2102, kCover = 2103, kEmpty = 2104;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Later entries lie above earlier ones where they overlap. The button spans x 100 to 130 and y 20
// to 34, inside the second panel's 90 to 150 and 10 to 50, so that panel keeps a clear border to
// probe. The first panel's static edge (1 pixel) and client edge (2 pixels) add up to the 3 that
// the tests add to its client coordinates.
constexpr DialogControlTemplate kControls[] = {
    {kPanel, ControlKind::Static, nullptr, kChild, WS_EX_STATICEDGE | WS_EX_CLIENTEDGE, 10, 10, 60, 40, 0},
    {kCovered, ControlKind::Static, nullptr, kChild, 0, 90, 10, 60, 40, 0},
    // Made after the second panel, so above it: a button across its middle.
    {kCover, ControlKind::PushButton, "over", kChild, 0, 100, 20, 30, 14, 0},
    // An empty label over the first panel paints nothing there.
    {kEmpty, ControlKind::Label, "", kChild, 0, 5, 30, 80, 8, 0},
};
constexpr DWORD kPopup = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
const DialogTemplate kTemplate = {kDialog, "On screen", kPopup, 170, 70, "DejaVu Sans", 9, kControls, std::size(kControls)};
const DialogTemplate* const kTemplates[] = {&kTemplate};
const ResourceTable kTable = {kTemplates, 1, nullptr, 0, nullptr, 0};
// Registered during static initialisation, after the tables above it in this file, so the template
// can be found by its id once the fixture creates the dialog.
const ResourceRegistration kRegistration(kTable);

// Constructed before main, and so before the QApplication exists.
CWinApp g_app("On screen test");

// The condition is tested before the clock, so one that already holds returns true without running
// events. Between tests the event loop runs, which lets pending window work go on while the test
// waits. A false return means the time ran out.
bool WaitUntil(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// What the X server holds in the window now, not what the toolkit last painted.
QColor OnServer(QWidget* widget, QPoint point)
{
    QWidget* top = widget->window();
    const QPoint at = widget->mapTo(top, point);
    // The grab takes coordinates relative to the top-level window, hence the mapping. It reads
    // screen pixels, so a window lying over this one shows up in the result.
    const QImage shown = top->screen()->grabWindow(top->winId(), at.x(), at.y(), 1, 1).toImage();
    // A failed grab gives an invalid colour, which equals none of the wanted ones, so a waiting
    // caller simply tries again.
    return shown.isNull() ? QColor() : shown.pixelColor(0, 0);
}

// Counts paint events as they arrive at the widget, from construction on. The filter returns false
// so that the widget still gets each event and paints as usual.
class Paints : public QObject {
public:
    explicit Paints(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

struct OnScreen : testing::Test {
    CDialog dialog{kDialog};
    QWidget* top = nullptr;
    void SetUp() override
    {
        dialog.Create(kDialog);
        top = WidgetOf(dialog.m_hWnd);
        // A window that is not yet exposed has no contents on the server to read, so the tests
        // must not start before this holds.
        ASSERT_TRUE(WaitUntil([this] { return top->windowHandle() != nullptr && top->windowHandle()->isExposed(); }));
        // Runs what is still queued from showing the window, so that a paint counter installed
        // later does not count those first paints.
        QApplication::processEvents();
    }
    void TearDown() override { dialog.DestroyWindow(); }
    QWidget* Widget(int id) const { return WidgetOf(dialog.GetDlgItem(id)->m_hWnd); }
    // Takes the DC with GetDC, outside any paint message, and gives it back before returning. The
    // area is in client coordinates, so on an edged panel client (5, 5) is widget pixel (8, 8).
    void Fill(int id, RECT area, COLORREF colour)
    {
        HWND hWnd = dialog.GetDlgItem(id)->m_hWnd;
        HDC hdc = ::GetDC(hWnd);
        CDC::FromHandle(hdc)->FillSolidRect(&area, colour);
        ::ReleaseDC(hWnd, hdc);
    }
};

}  // namespace

TEST_F(OnScreen, DrawingOutsidePaintReachesTheServerWithoutARepaint)
{
    QWidget* panel = Widget(kPanel);
    const Paints paints(panel);
    const QPoint inside(3 + 5, 3 + 5);  // inside the 3-pixel edge
    // Each colour differs from the one before, so a pixel left from the previous fill cannot
    // satisfy the wait.
    for (const COLORREF colour : {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)}) {
        Fill(kPanel, RECT{0, 0, 10, 10}, colour);
        const QColor wanted(GetRValue(colour), GetGValue(colour), GetBValue(colour));
        EXPECT_TRUE(WaitUntil([&] { return OnServer(panel, inside) == wanted; })) << wanted.name().toStdString();
    }
    // The fill covers widget pixels 3 to 12 in both directions, so 15 lies just outside it. Blue
    // was the last colour drawn.
    EXPECT_NE(OnServer(panel, QPoint(3 + 12, 3 + 12)), QColor(0, 0, 255)) << "only the rectangle drawn";
    EXPECT_EQ(OnServer(panel, QPoint(0, 0)), QColor(160, 160, 160)) << "the edge is left alone";
    EXPECT_EQ(paints.count, 0) << "no repaint through the toolkit";

    // A new size is a new surface, and it is shown the same way.
    CWnd* control = dialog.GetDlgItem(kPanel);
    // The 110 by 60 widget leaves a client area of 104 by 54 inside its edge, so the rectangle
    // drawn below ends 4 pixels short of the far corner.
    control->MoveWindow(15, 15, 110, 60);
    ASSERT_TRUE(WaitUntil([&] { return panel->width() == 110; }));
    QApplication::processEvents();
    Fill(kPanel, RECT{95, 45, 100, 50}, RGB(255, 255, 0));
    EXPECT_TRUE(WaitUntil([&] { return OnServer(panel, QPoint(3 + 97, 3 + 47)) == QColor(255, 255, 0); }));
}

TEST_F(OnScreen, TheLastPictureComesBackWhenAWindowOverItGoes)
{
    QWidget* panel = Widget(kPanel);
    const QPoint inside(3 + 20, 3 + 20);
    Fill(kPanel, RECT{0, 0, 40, 40}, RGB(0, 0, 255));
    ASSERT_TRUE(WaitUntil([&] { return OnServer(panel, inside) == QColor(0, 0, 255); }));

    auto cover = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    cover->setAutoFillBackground(true);
    cover->setPalette(QPalette(QColor(255, 0, 255)));
    cover->setGeometry(QRect(top->mapToGlobal(QPoint(0, 0)), top->size()));
    cover->show();
    // The cover must be seen at the probe point first; otherwise the last check could pass without
    // anything having lain over the panel.
    ASSERT_TRUE(WaitUntil([&] { return OnServer(panel, inside) == QColor(255, 0, 255); }));
    cover.reset();
    EXPECT_TRUE(WaitUntil([&] { return OnServer(panel, inside) == QColor(0, 0, 255); }))
        << "the picture, not what the toolkit painted before it";
}

TEST_F(OnScreen, AWidgetAboveThePictureStaysAbove)
{
    QWidget* covered = Widget(kCovered);
    QWidget* button = Widget(kCover);
    const QRect whole(0, 0, covered->width(), covered->height());
    // This panel has no edge styles, so client and widget coordinates agree and no offset of 3 is
    // needed.
    Fill(kCovered, RECT{0, 0, whole.width(), whole.height()}, RGB(255, 0, 0));
    const QPoint clear(2, 2);
    ASSERT_TRUE(WaitUntil([&] { return OnServer(covered, clear) == QColor(255, 0, 0); }));
    // The button's geometry is in its parent's coordinates, so its centre is mapped from there
    // into the panel.
    const QPoint under = covered->mapFrom(button->parentWidget(), button->geometry().center());
    QApplication::processEvents();
    EXPECT_NE(OnServer(covered, under), QColor(255, 0, 0)) << "the button is painted over the picture";
}

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // before that.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    SetUpToolkit();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
