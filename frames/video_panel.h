// The in-window picture: static control 1014, drawn one frame pixel per pixel.
#pragma once

#include "platform/mfc/controls.h"
#include "platform/win32/gdi.h"

class CVideoPanel : public CStatic {
public:
    CVideoPanel();
    ~CVideoPanel() override;

    void SetupDisplay(HDC hdc, int width, int height);
    void DrawFrame(const BYTE* bits);

protected:
    DECLARE_MESSAGE_MAP()

    HDC m_hDC;
    BITMAPINFO* m_pBmi;
    int m_nFrameWidth;
    int m_nFrameHeight;
};

// A bitmap description of a bottom-up 24-bit frame, with room for one colour entry.
BITMAPINFO* NewFrameBitmapInfo(int width, int height);
