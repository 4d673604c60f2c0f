// The main window offscreen with the virtual devices, driven through the layer.
#include "app/capture_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "frames/outside_video_dlg.h"
#include "platform/mfc/app.h"
#include "platform/testing/window_internals.h"
#include "platform/testing/fake_devices.h"
#include "platform/testing/modal_script.h"
#include "recording/output_names.h"
#include "res/resource_ids.h"
#include "tests/support/executable_folder.h"
#include "tests/support/main_window_driver.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

// The application object for all tests here; dialog code that calls AfxGetApp reaches it.
CWinApp theTestApp("Camera");

// Derived only so that the fixture's name, which GoogleTest uses as the suite name, is MainWindow.
struct MainWindow : MainWindowFixture {};

}  // namespace

// With an empty device list the dialog must end by itself: no action is scripted here, so DoModal
// returning at all is part of the test.
TEST_F(MainWindow, NoDeviceTellsOnceAndEnds)
{
    InstallFakeDevices(CLSID_VideoInputDeviceCategory, {});
    CCaptureDlg dlg;
    theTestApp.m_pMainWnd = &dlg;
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // Cleared while dlg still exists, since the application outlives it and would keep a dangling
    // pointer.
    theTestApp.m_pMainWnd = nullptr;
    EXPECT_EQ(Messages(), std::vector<std::string>{"Not found valid video capture device!"});
    EXPECT_EQ(dlg.m_pFrameBuf, nullptr);
}

TEST_F(MainWindow, StartUpFillsListsAndOutputPath)
{
    const auto folder = ExecutableFolder();
    RunMainWindow([&](CCaptureDlg& dlg) {
        EXPECT_STREQ(dlg.m_strOutputPath, (folder + "/ruvo-00000.avi").c_str());
        EXPECT_STREQ(g_strAviFile, dlg.m_strOutputPath);
        // The counter still reads 0 while ruvo-00000.avi is on offer, so opening the window alone
        // does not use up a number.
        EXPECT_EQ(ReadWholeFile(CounterPath()), "0");
        CString first;
        dlg.m_cbVideoCompressor.GetLBText(0, first);
        EXPECT_NE(std::string(first).find("JPEG"), std::string::npos) << "Motion JPEG comes first: " << first;
        EXPECT_EQ(dlg.m_cbVideoCompressor.GetCurSel(), 0);
        EXPECT_GT(dlg.m_cbAudioDevice.GetCount(), 0);
        EXPECT_TRUE(dlg.m_btnAudio.IsWindowEnabled());
        EXPECT_TRUE(dlg.m_bAudioAvailable);
        EXPECT_TRUE(dlg.m_capture.m_grabberCB.m_nGrabBufSize > 0) << "frames arrive";
    });
    // Written between two runs because the name is made at start-up. The number is padded to five
    // digits: 41 becomes ruvo-00041.avi.
    WriteWholeFile(CounterPath(), "41");
    RunMainWindow([&](CCaptureDlg& dlg) { EXPECT_STREQ(dlg.m_strOutputPath, (folder + "/ruvo-00041.avi").c_str()); });
    EXPECT_TRUE(Messages().empty());
}

TEST_F(MainWindow, SizesOpenTheEngineAtTheirCaptureSize)
{
    RunMainWindow([](CCaptureDlg& dlg) {
        // Each row pairs the size shown with the size captured. The two largest are captured at
        // half their width and height and enlarged, such as 1280x960 from 640x480. With the
        // default last, its click has to bring the window back from 1600x1200.
        const struct {
            int radio, width, height, captureWidth, captureHeight;
        } sizes[] = {{IDC_SIZE_1_3MP, 640, 480, 640, 480},    {IDC_SIZE_480KP, 320, 240, 320, 240},
                     {IDC_SIZE_2_0MP, 800, 600, 800, 600},    {IDC_SIZE_3_5MP, 1280, 960, 640, 480},
                     {IDC_SIZE_5_0MP, 1600, 1200, 800, 600},  {IDC_SIZE_DEFAULT, 320, 240, 320, 240}};
        QWidget* panel = WidgetOf(dlg.m_videoPanel.m_hWnd);
        for (const auto& s : sizes) {
            Click(dlg, s.radio);
            // Frames arrive while messages are processed, so wait for a filled buffer before its
            // size is compared below.
            WaitUntil([&] { return dlg.m_capture.m_grabberCB.m_nGrabBufSize > 0; });
            EXPECT_EQ(dlg.m_nWidth, s.width);
            EXPECT_EQ(dlg.m_capture.m_nCapWidth, s.captureWidth) << s.radio;
            EXPECT_EQ(dlg.m_capture.m_nCapHeight, s.captureHeight) << s.radio;
            EXPECT_EQ(dlg.m_bUpscale, s.width != s.captureWidth) << s.radio;
            // The panel is 6 pixels larger than the picture each way: 646x486 for 640x480.
            EXPECT_EQ(panel->size(), QSize(s.width + 6, s.height + 6)) << s.radio;
            // Three bytes a pixel at the captured size, not the shown one: 1280x960 still gives
            // 640 * 480 * 3 = 921600.
            EXPECT_EQ(dlg.m_capture.m_grabberCB.m_nGrabBufSize, s.captureWidth * s.captureHeight * 3) << s.radio;
        }
    });
    EXPECT_TRUE(Messages().empty());
}

TEST_F(MainWindow, OutsideWindowIsOneAndIsDragged)
{
    RunMainWindow([](CCaptureDlg& dlg) {
        Click(dlg, IDC_POSITION_OUTSIDE);
        COutsideVideoDlg* outside = dlg.m_pOutsideDlg;
        ASSERT_NE(outside, nullptr);
        Click(dlg, IDC_POSITION_OUTSIDE);
        EXPECT_EQ(dlg.m_pOutsideDlg, outside) << "a second click keeps the window";
        EXPECT_TRUE(dlg.m_bOutside);
        EXPECT_FALSE(dlg.m_videoPanel.IsWindowVisible());
        CRect rect;
        outside->GetWindowRect(&rect);
        // Unlike the panel, the outside window has exactly the picture's size, with no 6 pixels
        // added.
        EXPECT_EQ(rect.Width(), 320);
        EXPECT_EQ(rect.Height(), 240);

        QWidget* w = WidgetOf(outside->m_hWnd);
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(50, 50));
        // Built by hand so that it carries the left button as held during the move. From the press
        // at (50, 50) to (80, 60) the window has to follow by 30 and 10.
        QMouseEvent move(QEvent::MouseMove, QPointF(80, 60), w->mapToGlobal(QPointF(80, 60)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        // The window has moved along with the pointer, so the pointer is at (50, 50) in its
        // coordinates again.
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(50, 50));
        CRect moved;
        outside->GetWindowRect(&moved);
        EXPECT_EQ(moved.left - rect.left, 30);
        EXPECT_EQ(moved.top - rect.top, 10);
        EXPECT_EQ(moved.Width(), rect.Width());

        // No close box: Escape, Enter and the window system's close request leave it shown.
        QTest::keyClick(w, Qt::Key_Escape);
        QTest::keyClick(w, Qt::Key_Return);
        w->close();
        QApplication::processEvents();
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(dlg.m_pOutsideDlg, outside);

        Click(dlg, IDC_POSITION_DEFAULT);
        // The main window has dropped the outside window here, so outside and w are not used after
        // the click.
        EXPECT_EQ(dlg.m_pOutsideDlg, nullptr);
        EXPECT_TRUE(dlg.m_videoPanel.IsWindowVisible());
    });
}

TEST_F(MainWindow, ShowTimeAndTheRecordingSizeCheck)
{
    RunMainWindow([](CCaptureDlg& dlg) {
        Click(dlg, IDC_SHOW_TIME);
        CString text;
        dlg.m_btnShowTime.GetWindowText(text);
        // The caption names what the next click will do, so it reads "Hide time" while the time is
        // shown.
        EXPECT_STREQ(text, "Hide time");
        EXPECT_TRUE(dlg.m_bShowTime);
        Click(dlg, IDC_SHOW_TIME);
        dlg.m_btnShowTime.GetWindowText(text);
        EXPECT_STREQ(text, "Show time");
        EXPECT_FALSE(dlg.m_bShowTime);

        // Picks an enlarged size, the case the size check has to correct.
        Click(dlg, IDC_SIZE_3_5MP);
        Wait(100);
        // Called directly, this puts the window into its recording state without making a file.
        // The whole message list is compared, so a second message would fail too.
        dlg.EnableControls(false);
        EXPECT_EQ(Messages(), std::vector<std::string>{
                                  "Not all video size are compatible!\r\n\r\nAuto adjust video size : 800x600.\r\n"});
        EXPECT_EQ(dlg.m_nWidth, 800);
        // 800x600 is captured at its own size, so the enlarging ends with the adjustment.
        EXPECT_FALSE(dlg.m_bUpscale);
        // The radio button has to follow the forced size, or the window would show a choice that
        // is no longer in effect.
        EXPECT_TRUE(static_cast<QRadioButton*>(WidgetOf(dlg.GetDlgItem(IDC_SIZE_2_0MP)->m_hWnd))->isChecked());
        for (int id : {IDC_SIZE_DEFAULT, IDC_SIZE_5_0MP, IDC_SHOW_TIME, IDC_RECORD, IDC_AUDIO_SETTINGS, IDC_AUDIO,
                       IDC_RECORD_SETTINGS})
            EXPECT_FALSE(dlg.GetDlgItem(id)->IsWindowEnabled()) << id;
        // These stay usable during a recording; a control moved from one list to the other changes
        // what the user can do meanwhile.
        for (int id : {IDC_POSITION_DEFAULT, IDC_POSITION_OUTSIDE, IDC_SNAP_SHOT, IDC_PROPERTY, IDC_TIMER_SHOT, IDC_ABOUT,
                       IDC_IMAGE_SETTINGS, IDC_EXIT, IDC_VIDEO_COMPRESSOR, IDC_OUTPUT_PATH, IDC_AUDIO_DEVICE,
                       IDC_AUDIO_COMPRESSOR})
            EXPECT_TRUE(dlg.GetDlgItem(id)->IsWindowEnabled()) << id;
        dlg.EnableControls(true);
        for (int id : {IDC_SIZE_DEFAULT, IDC_SHOW_TIME, IDC_RECORD, IDC_AUDIO_SETTINGS, IDC_AUDIO, IDC_RECORD_SETTINGS})
            EXPECT_TRUE(dlg.GetDlgItem(id)->IsWindowEnabled()) << id;
    });
}

TEST_F(MainWindow, StalledCameraIsToldOnce)
{
    // Set before the window opens, so that start-up finds the stalling camera. The last argument
    // replaces a value already in the environment.
    setenv("CAPTURE_VIRTUAL_DEVICES", "camera:stall=1,microphone", 1);
    RunMainWindow([](CCaptureDlg& dlg) {
        // The frame buffer becoming null marks that the loss has been handled.
        WaitUntil([&] { return dlg.m_pFrameBuf == nullptr; });
        // Leaves half a second for a repeated message to show up before the list is compared.
        Wait(500);
        EXPECT_EQ(Messages(), std::vector<std::string>{"Video capture device lost.Stopping capture!"});
        EXPECT_EQ(dlg.m_pFrameBuf, nullptr);
        EXPECT_TRUE(dlg.m_bTimerPaused);
        EXPECT_TRUE(dlg.m_hWnd->timers.empty()) << "timer 1 stopped";
    });
}

TEST_F(MainWindow, PausedTickStopsTheTimerAndAboutWaitsInEnlargedSizes)
{
    RunMainWindow([](CCaptureDlg& dlg) {
        dlg.m_bTimerPaused = true;
        // Setting the flag does not stop the timer by itself. The next tick sees it and does so,
        // hence the wait for at least one tick.
        Wait(200);
        EXPECT_TRUE(dlg.m_hWnd->timers.empty());
        dlg.m_bTimerPaused = false;
        Click(dlg, IDC_SIZE_5_0MP);
        Wait(100);
        bool aboutOpened = false;
        // If About did open, this would record it and close the box; without it an unexpected
        // modal dialog would hang the test.
        ScriptDialogAction([&](CDialog* about) {
            aboutOpened = true;
            about->EndDialog(IDOK);
        });
        Click(dlg, IDC_ABOUT);
        EXPECT_FALSE(aboutOpened) << "About does nothing while enlarged";
    });
}
