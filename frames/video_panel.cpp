/*
 * Paints bottom-up 24-bit frames onto a static control through a device context supplied by the
 * caller. SetupDisplay must run before the first DrawFrame, which depends on the stored context,
 * size and bitmap description. The panel owns only the description and never releases the context.
 */
#include "frames/video_panel.h"

#include <cstring>

#include "platform/mfc/dc.h"

BEGIN_MESSAGE_MAP(CVideoPanel, CStatic)
END_MESSAGE_MAP()

BITMAPINFO* NewFrameBitmapInfo(int width, int height)
{
    auto* bmi = new BITMAPINFO{};
    bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi->bmiHeader.biWidth = width;
    bmi->bmiHeader.biHeight = height;
    bmi->bmiHeader.biPlanes = 1;
    bmi->bmiHeader.biBitCount = 24;
    bmi->bmiHeader.biCompression = BI_RGB;
    return bmi;
}

CVideoPanel::CVideoPanel() : m_hDC(nullptr), m_pBmi(nullptr), m_nFrameWidth(0), m_nFrameHeight(0) {}

CVideoPanel::~CVideoPanel() { delete m_pBmi; }

void CVideoPanel::SetupDisplay(HDC hdc, int width, int height)
{
    m_hDC = hdc;
    m_nFrameWidth = width;
    m_nFrameHeight = height;
    // Frees the previous description so that setup can be repeated with another size; on the first
    // call it is null.
    delete m_pBmi;
    m_pBmi = NewFrameBitmapInfo(width, height);
    CRect client;
    GetClientRect(&client);
    CClientDC dc(this);
    dc.FillSolidRect(&client, RGB(0, 0, 0));
}

void CVideoPanel::DrawFrame(const BYTE* bits)
{
    if (bits == nullptr) return;
    SetDIBitsToDevice(m_hDC, 0, 0, static_cast<DWORD>(m_nFrameWidth), static_cast<DWORD>(m_nFrameHeight), 0, 0, 0,
                      static_cast<UINT>(m_nFrameHeight), bits, m_pBmi, DIB_RGB_COLORS);
}
