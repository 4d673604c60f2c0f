// The main window: owns the capture engine, the frame buffer, the panels and
// every feature's state.
#pragma once

#include "capture/capture_graph.h"
#include "controls/xp_button.h"
#include "frames/video_panel.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/string_class.h"
#include "recording/recorder_settings.h"
#include "stills/still_settings.h"

class COutsideVideoDlg;

class CCaptureDlg : public CDialog {
public:
    // The frame tick's timer and its period.
    static constexpr UINT_PTR kFrameTimer = 1;
    static constexpr UINT kFramePeriodMs = 50;
    // Posted when the recordings an earlier run left unfinished are done.
    static constexpr UINT kRecordingsFinished = WM_USER + 1;

    explicit CCaptureDlg(CWnd* pParent = nullptr);
    ~CCaptureDlg() override;

    void EnableControls(bool enable);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnAbout();
    afx_msg void OnShowTime();
    afx_msg void OnPositionOutside();
    afx_msg void OnPositionDefault();
    afx_msg void OnVideoSizeDefault();
    afx_msg void OnDestroy();
    afx_msg void OnVideoSize1_3MP();
    afx_msg void OnVideoSize2_0MP();
    afx_msg void OnVideoSize5_0MP();
    afx_msg void OnVideoSize3_5MP();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnSnapShot();
    afx_msg void OnTimerShot();
    afx_msg void OnImageSettings();
    afx_msg void OnRecordSettings();
    afx_msg void OnSelChangeVideoCompressor();
    afx_msg void OnRecord();
    afx_msg void OnExit();
    afx_msg void OnAudioSettings();
    afx_msg void OnToggleAudio();
    afx_msg void OnProperty();
    DECLARE_MESSAGE_MAP()

    void ChangePictureSize(bool enlarge, int captureWidth, int captureHeight);
    void LayoutVideo(bool outside, int width, int height);
    void SetupDisplayOn(bool outside);
    void DestroyOutsideWindow();
    void AllocateFrameBuffer();
    void Upscale2x(const BYTE* src, BYTE* dst);
    void DrawTimeStamp(bool showTime, bool timerShot, BYTE* frame, int width, int height);
    bool SaveBitmap(const BYTE* bits, LPCTSTR path, int width, int height);
    // The main window's message box: OK only, no icon, one caption.
    void ShowMessage(LPCTSTR text);
    void StartRecorder();
    void StopRecorder();
    void BackToPreview();
    bool TellRecordingCutShort(HRESULT ended);
    void FinishInterruptedRecordings();
    afx_msg LRESULT OnRecordingsFinished(WPARAM wParam, LPARAM lParam);

public:
    COutsideVideoDlg* m_pOutsideDlg;
    bool m_bInLayout;
    int m_nWidth;
    int m_nHeight;
    bool m_bOutside;
    bool m_bUpscale;
    BYTE* m_pFrameBuf;
    bool m_bSnapRequest;
    bool m_bShowTime;
    bool m_bTimerShot;
    float m_fTimerElapsed;
    CString m_strTimerShotPath;
    char m_szPathBuf[260];
    bool m_bTimerPaused;
    int m_nAviCounter;
    bool m_bRecording;
    bool m_bAudioEnabled;
    bool m_bAudioAvailable;
    DWORD m_dwTimerShotStart;
    CComboBox m_cbAudioCompressor;
    CComboBox m_cbAudioDevice;
    CXPButton m_btnExit;
    CXPButton m_btnAudio;
    CXPButton m_btnAudioSettings;
    CComboBox m_cbVideoCompressor;
    CXPButton m_btnRecord;
    CXPButton m_btnRecordSettings;
    CXPButton m_btnImageSettings;
    CXPButton m_btnSnap;
    CXPButton m_btnShowTime;
    CXPButton m_btnTimerShot;
    CXPButton m_btnProperty;
    CXPButton m_btnAbout;
    int m_nPosition;
    int m_nSizeMode;
    CVideoPanel m_videoPanel;
    CCaptureGraph m_capture;
    CString m_strTime;
    CString m_strOutputPath;
    HICON m_hIcon;

    // Where the pending snap shot goes (a private temporary file) and whether it was written.
    CString m_strSnapPath;
    bool m_bSnapSaved = false;

private:
    // The device context each display target holds, released at its next set-up.
    HDC m_hPanelDC = nullptr;
    HDC m_hOutsideDC = nullptr;
    HWND m_hOutsideWnd = nullptr;
};
