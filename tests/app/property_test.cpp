// "Property" on the main window: the camera's own pages in the property frame,
// set live on the running picture; nothing without a graph or without pages.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "platform/testing/fake_devices.h"
#include "res/resource_ids.h"
#include "tests/support/main_window_driver.h"
#include "tests/support/main_window_fixture.h"

namespace {

CWinApp theTestApp("Camera");

// Finds the frame by object name among Qt's top-level widgets. Hidden widgets are passed over, so
// a frame that was closed but still exists counts as not open. The cast is unchecked and relies on
// the name belonging to a QDialog.
QDialog* OpenFrame()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "PropertyFrame" && w->isVisible()) return static_cast<QDialog*>(w);
    return nullptr;
}

// The mean of the engine's last frame, 0 to 255.
double MeanLevel(CCaptureDlg& dlg)
{
    const auto& grabber = dlg.m_capture.m_grabberCB;
    // -1 lies outside 0 to 255, so a caller can tell "no frame yet" from a black picture; the test
    // also keeps the division below from a size of zero.
    if (grabber.m_pGrabBuf == nullptr || grabber.m_nGrabBufSize <= 0) return -1;
    double sum = 0;
    for (long i = 0; i < grabber.m_nGrabBufSize; ++i) sum += grabber.m_pGrabBuf[i];
    return sum / static_cast<double>(grabber.m_nGrabBufSize);
}

// Clicks "Property"; the action runs while the frame is open, or with null when
// none opened, and the frame is closed with OK afterwards.
void ClickProperty(CCaptureDlg& dlg, const std::function<void(QDialog*)>& action)
{
    bool ran = false;
    // Armed before the click, so that the action still runs if the click does not return until the
    // frame is closed.
    QTimer::singleShot(200, [&] {
        ran = true;
        QDialog* frame = OpenFrame();
        action(frame);
        // An action may have closed the frame itself; OK is then not pressed a second time.
        if (frame != nullptr && frame->isVisible())
            frame->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    Click(dlg, IDC_PROPERTY);
    // For a click that returns at once, as when nothing opens: the callback uses this function's
    // locals and has to run before they go.
    WaitUntil([&] { return ran; }, 5000);
}

struct Property : MainWindowFixture {};

}  // namespace

TEST_F(Property, TheCamerasPagesSetThePictureLiveWhileThePreviewRuns)
{
    RunMainWindow([&](CCaptureDlg& dlg) {
        const double before = MeanLevel(dlg);
        // Fails on the -1 that MeanLevel gives without a frame, which would make the comparisons
        // below meaningless.
        ASSERT_GE(before, 0);
        ClickProperty(dlg, [&](QDialog* frame) {
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->pos(), QPoint(30, 30));
            EXPECT_FALSE(dlg.GetDlgItem(IDC_PROPERTY)->IsWindowEnabled()) << "disabled while the frame is open";
            EXPECT_TRUE(dlg.GetDlgItem(IDC_SNAP_SHOT)->IsWindowEnabled()) << "the rest of the window stays usable";
            auto* brightness = frame->findChild<QWidget*>("Brightness")->findChild<QSlider*>();
            ASSERT_NE(brightness, nullptr);
            EXPECT_EQ(brightness->value(), 0);
            brightness->setValue(60);
            // Polled while the frame is still open and before OK, so the slider alone has to
            // change the picture. With a mean of 100 before, it must pass 160.
            EXPECT_TRUE(WaitUntil([&] { return MeanLevel(dlg) > before + 60; }, 5000))
                << "the picture brightens: " << before << " -> " << MeanLevel(dlg);
            // The frame timer keeps drawing: the panel's picture moves on.
            QWidget* panel = WidgetOf(dlg.GetDlgItem(IDC_VIDEO_PANEL)->m_hWnd);
            const QImage first = panel->grab().toImage();
            EXPECT_TRUE(WaitUntil([&] { return panel->grab().toImage() != first; }, 5000));
        });
        EXPECT_EQ(OpenFrame(), nullptr);
        EXPECT_TRUE(dlg.GetDlgItem(IDC_PROPERTY)->IsWindowEnabled());
        // Measured after ClickProperty has closed the frame with OK, so a setting undone on
        // closing would show here.
        EXPECT_GT(MeanLevel(dlg), before + 60) << "OK keeps the setting";
    });
}

TEST_F(Property, NothingOpensWithoutAGraphOrWithoutPages)
{
    struct Case {
        const char* what;
        const char* devices;
        bool pages;
    };
    for (const Case c : {Case{"a lost camera", "camera:stall=0.5", true}, Case{"a camera without pages", "", false}}) {
        // Drops the devices the previous case installed. Devices and environment are both set
        // before RunMainWindow, so that the window starts with them.
        ClearFakeDevices();
        if (!c.pages) {
            FakeDevice camera;
            camera.friendlyName = "Camera without pages";
            camera.offersPropertyPages = false;
            InstallFakeDevices(CLSID_VideoInputDeviceCategory, {camera});
        }
        setenv("CAPTURE_VIRTUAL_DEVICES", c.devices, 1);
        BeginModalScript();
        RunMainWindow([&](CCaptureDlg& dlg) {
            if (c.pages) {
                // The message is the sign that the camera is gone; clicking earlier could still
                // find a running graph with pages to show.
                ASSERT_TRUE(WaitUntil([&] { return !Messages().empty(); })) << "the camera is lost";
            }
            // Starts as true so that an action that never ran fails the test instead of passing
            // it.
            bool opened = true;
            ClickProperty(dlg, [&](QDialog* frame) { opened = frame != nullptr; });
            EXPECT_FALSE(opened) << c.what;
            EXPECT_TRUE(dlg.GetDlgItem(IDC_PROPERTY)->IsWindowEnabled()) << c.what;
        });
        EndModalScript();
    }
}
