// The frame tick: fetch, enlarge, stamp, draw, save, and the device-lost path.
#include <cstdlib>

#include "app/capture_dlg.h"
#include "frames/frame_fit.h"
#include "frames/outside_video_dlg.h"
#include "platform/win32/input.h"
#include "res/resource_ids.h"

void CCaptureDlg::OnTimer(UINT_PTR nIDEvent)
{
    m_capture.WaitForFrame();
    CGrabberCB& grabber = m_capture.m_grabberCB;
    if (grabber.m_pGrabBuf != nullptr && grabber.m_nGrabBufSize != 0 && m_pFrameBuf != nullptr) {
        BYTE* frame = grabber.m_pGrabBuf;
        const size_t pictureBytes = static_cast<size_t>(m_nWidth) * m_nHeight * 3;
        if (m_bUpscale) {
            Upscale2x(grabber.m_pGrabBuf, m_pFrameBuf);
            frame = m_pFrameBuf;
        } else if (static_cast<size_t>(grabber.m_nFrameLength) != pictureBytes) {
            // A device that kept a size of its own: never read past what it gave.
            FitFrame(grabber.m_pGrabBuf, static_cast<size_t>(grabber.m_nFrameLength), m_pFrameBuf, m_nWidth, m_nHeight);
            frame = m_pFrameBuf;
        }
        if (m_bShowTime || m_bTimerShot) DrawTimeStamp(m_bShowTime, m_bTimerShot, frame, m_nWidth, m_nHeight);
        if (m_bOutside) m_pOutsideDlg->DrawFrame(frame);
        else m_videoPanel.DrawFrame(frame);
        if (m_bSnapRequest) {
            m_bSnapSaved = SaveBitmap(frame, m_strSnapPath, m_nWidth, m_nHeight);
            m_bSnapRequest = false;
        }
        if (m_bTimerShot) {
            const DWORD elapsedMs = GetTickCount() - m_dwTimerShotStart;
            m_fTimerElapsed = static_cast<float>(elapsedMs) * 0.001f;
            if (m_fTimerElapsed >= 5.0f) {
                const bool saved = SaveBitmap(frame, m_strTimerShotPath, m_nWidth, m_nHeight);
                m_fTimerElapsed = 0.0f;
                m_bTimerShot = false;
                m_dwTimerShotStart = 0;
                KillTimer(kFrameTimer);
                if (saved) ShowMessage(CString("Finish to timer shot.Save Image To :\n") + m_strTimerShotPath);
                else ShowMessage(CString("The timer shot could not be saved to:\n") + m_strTimerShotPath);
                m_btnTimerShot.SetWindowText("Timer shot");
                SetTimer(kFrameTimer, kFramePeriodMs, nullptr);
            }
        }
    }
    if (m_bTimerPaused) {
        KillTimer(kFrameTimer);
        return;
    }
    if (m_capture.m_bDeviceLost) {
        m_bTimerPaused = true;
        KillTimer(kFrameTimer);
        if (m_bRecording) {
            // The frames of a recording also stop when its file cannot be
            // written: that is told as such, and the camera goes on in the preview.
            if (TellRecordingCutShort(m_capture.StopForCause())) {
                StopRecorder();
                return;
            }
            // Without its camera the recorder stops too; its file is finished.
            m_bRecording = false;
            m_btnRecord.SetWindowText("Run recorder");
            EnableControls(true);
        }
        ShowMessage("Video capture device lost.Stopping capture!");
        m_capture.StopGraph();
        std::free(m_pFrameBuf);
        m_pFrameBuf = nullptr;
        return;
    }
    CDialog::OnTimer(nIDEvent);
}
