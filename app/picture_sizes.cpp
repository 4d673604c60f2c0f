// The six picture sizes, the reconfiguration and the placement of the picture.
#include <cstdlib>

#include "app/capture_dlg.h"
#include "frames/outside_video_dlg.h"
#include "platform/win32/input.h"
#include "res/resource_ids.h"

namespace {

// Added to the panel's outer size in both directions: a 320x240 picture gets a 326x246 panel.
constexpr int kPanelBorders = 6;

}  // namespace

void CCaptureDlg::OnVideoSizeDefault()
{
    m_nWidth = 320;
    m_nHeight = 240;
    ChangePictureSize(false, 320, 240);
}

void CCaptureDlg::OnVideoSize1_3MP()
{
    m_nWidth = 640;
    m_nHeight = 480;
    ChangePictureSize(false, 640, 480);
}

void CCaptureDlg::OnVideoSize2_0MP()
{
    m_nWidth = 800;
    m_nHeight = 600;
    ChangePictureSize(false, 800, 600);
}

void CCaptureDlg::OnVideoSize3_5MP()
{
    // The members hold the size shown, while the arguments give the size captured. Doubling
    // 640x480 gives 1280x960, so the two pairs must stay in a ratio of two.
    m_nWidth = 1280;
    m_nHeight = 960;
    ChangePictureSize(true, 640, 480);
}

void CCaptureDlg::OnVideoSize5_0MP()
{
    m_nWidth = 1600;
    m_nHeight = 1200;
    ChangePictureSize(true, 800, 600);
}

// Rebuilds the preview for a new size. The caller sets m_nWidth and m_nHeight first, because the
// layout, display and buffer use those, and only the capture uses the arguments.
void CCaptureDlg::ChangePictureSize(bool enlarge, int captureWidth, int captureHeight)
{
    // Set back to false only when the new preview starts. After a failure the timer stays off and
    // the buffer is gone.
    m_bTimerPaused = true;
    KillTimer(kFrameTimer);
    // Enlarging stays off until the new preview runs, so the flag is never set for a capture that
    // failed to start.
    m_bUpscale = false;
    LayoutVideo(m_bOutside, m_nWidth, m_nHeight);
    SetupDisplayOn(m_bOutside);
    AllocateFrameBuffer();
    m_capture.StopGraph();
    Sleep(250);
    if (m_capture.StartPreview(captureWidth, captureHeight)) {
        m_bUpscale = enlarge;
        m_bTimerPaused = false;
        SetTimer(kFrameTimer, kFramePeriodMs, nullptr);
    } else {
        ShowMessage("Video capture device lost.Stopping capture!");
        m_capture.StopGraph();
        std::free(m_pFrameBuf);
        m_pFrameBuf = nullptr;
    }
}

void CCaptureDlg::LayoutVideo(bool outside, int width, int height)
{
    // MoveWindow sends messages before it returns; the flag turns away a nested call that they
    // might cause.
    if (m_bInLayout) return;
    m_bInLayout = true;
    if (outside) {
        if (m_pOutsideDlg != nullptr && m_pOutsideDlg->m_hWnd != nullptr) {
            CRect rect;
            m_pOutsideDlg->GetWindowRect(&rect);
            m_pOutsideDlg->MoveWindow(rect.left, rect.top, width, height, TRUE);
        }
    } else {
        CWnd* panel = GetDlgItem(IDC_VIDEO_PANEL);
        CRect rect;
        panel->GetWindowRect(&rect);
        // MoveWindow places a child in its parent's client coordinates, while GetWindowRect gives
        // screen coordinates. Only the size changes; the top left corner stays.
        ScreenToClient(&rect);
        panel->MoveWindow(rect.left, rect.top, width + kPanelBorders, height + kPanelBorders, TRUE);
    }
    m_bInLayout = false;
}

// The target's device context: the previous one of the same target goes first.
void CCaptureDlg::SetupDisplayOn(bool outside)
{
    if (outside) {
        if (m_pOutsideDlg == nullptr) return;
        // The context goes back with the window handle it was taken from, which is why that handle
        // is kept beside it.
        if (m_hOutsideDC != nullptr) ::ReleaseDC(m_hOutsideWnd, m_hOutsideDC);
        m_hOutsideWnd = m_pOutsideDlg->m_hWnd;
        m_hOutsideDC = ::GetDC(m_hOutsideWnd);
        m_pOutsideDlg->SetupDisplay(m_hOutsideDC, m_nWidth, m_nHeight);
    } else {
        if (m_hPanelDC != nullptr) ::ReleaseDC(m_videoPanel.m_hWnd, m_hPanelDC);
        m_hPanelDC = ::GetDC(m_videoPanel.m_hWnd);
        m_videoPanel.SetupDisplay(m_hPanelDC, m_nWidth, m_nHeight);
    }
}

void CCaptureDlg::OnPositionOutside()
{
    KillTimer(kFrameTimer);
    // While this is false OnTimer draws to the panel. It turns true only when the outside window
    // exists and its display is set up.
    m_bOutside = false;
    if (m_pOutsideDlg == nullptr) {
        m_pOutsideDlg = new COutsideVideoDlg(this);
        m_pOutsideDlg->Create(IDD_OUTSIDE_VIDEO, this);
        LayoutVideo(true, m_nWidth, m_nHeight);
        m_pOutsideDlg->ShowWindow(SW_SHOW);
    }
    SetupDisplayOn(true);
    m_videoPanel.ShowWindow(SW_HIDE);
    m_bOutside = true;
    SetTimer(kFrameTimer, kFramePeriodMs, nullptr);
}

void CCaptureDlg::OnPositionDefault()
{
    KillTimer(kFrameTimer);
    // Cleared before the window goes, since OnTimer uses m_pOutsideDlg unchecked whenever the flag
    // is true.
    m_bOutside = false;
    DestroyOutsideWindow();
    LayoutVideo(false, m_nWidth, m_nHeight);
    SetupDisplayOn(false);
    m_videoPanel.ShowWindow(SW_SHOWNORMAL);
    SetTimer(kFrameTimer, kFramePeriodMs, nullptr);
}

void CCaptureDlg::DestroyOutsideWindow()
{
    if (m_pOutsideDlg == nullptr) return;
    // The context is released while its window still exists, and the window is destroyed before
    // its object is deleted. The null pointers make a second call harmless, as when OnDestroy
    // follows OnPositionDefault.
    if (m_hOutsideDC != nullptr) ::ReleaseDC(m_hOutsideWnd, m_hOutsideDC);
    m_hOutsideDC = nullptr;
    m_pOutsideDlg->DestroyWindow();
    delete m_pOutsideDlg;
    m_pOutsideDlg = nullptr;
}
