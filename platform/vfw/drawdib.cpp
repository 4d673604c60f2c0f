// DrawDib on the same drawing path as SetDIBitsToDevice: unstretched only.
#include "platform/vfw/drawdib.h"

#include <unordered_set>

// DrawDibDraw works only between a successful DrawDibBegin and DrawDibEnd; begun records that.
struct HDRAWDIB__ {
    bool begun = false;
    int width = 0, height = 0;
};

namespace {

// The handles now open. Looking a pointer up here lets IsOpen refuse a closed or foreign handle
// without reading through it.
std::unordered_set<HDRAWDIB>& OpenHandles()
{
    static std::unordered_set<HDRAWDIB> handles;
    return handles;
}

bool IsOpen(HDRAWDIB hdd) { return hdd != nullptr && OpenHandles().count(hdd) != 0; }

}  // namespace

HDRAWDIB DrawDibOpen()
{
    auto* hdd = new HDRAWDIB__;
    OpenHandles().insert(hdd);
    return hdd;
}

BOOL DrawDibClose(HDRAWDIB hdd)
{
    if (!IsOpen(hdd)) return FALSE;
    OpenHandles().erase(hdd);
    delete hdd;
    return TRUE;
}

// Accepts only uncompressed 24-bit bitmaps drawn at their own size: a source width of 320 goes
// with a destination of 320 or -1, while 640 is refused. A refused call leaves the handle's
// earlier state as it was.
BOOL DrawDibBegin(HDRAWDIB hdd, HDC, int dxDst, int dyDst, const BITMAPINFOHEADER* lpbi, int dxSrc, int dySrc, UINT)
{
    if (!IsOpen(hdd) || lpbi == nullptr || lpbi->biBitCount != 24 || lpbi->biCompression != BI_RGB) return FALSE;
    // Stretching is not offered: the program always draws one pixel for one.
    if ((dxDst != -1 && dxDst != dxSrc) || (dyDst != -1 && dyDst != dySrc)) return FALSE;
    hdd->begun = true;
    hdd->width = dxSrc;
    hdd->height = dySrc;
    return TRUE;
}

BOOL DrawDibEnd(HDRAWDIB hdd)
{
    if (!IsOpen(hdd)) return FALSE;
    hdd->begun = false;
    return TRUE;
}

BOOL DrawDibDraw(HDRAWDIB hdd, HDC hdc, int xDst, int yDst, int, int, const BITMAPINFOHEADER* lpbi, const void* lpBits,
                 int xSrc, int ySrc, int dxSrc, int dySrc, UINT)
{
    if (!IsOpen(hdd) || !hdd->begun || lpbi == nullptr || lpBits == nullptr) return FALSE;
    BITMAPINFO bmi{};
    bmi.bmiHeader = *lpbi;
    const int lines = SetDIBitsToDevice(hdc, xDst, yDst, static_cast<DWORD>(dxSrc), static_cast<DWORD>(dySrc), xSrc,
                                        ySrc, 0, static_cast<UINT>(lpbi->biHeight < 0 ? -lpbi->biHeight : lpbi->biHeight),
                                        lpBits, &bmi, DIB_RGB_COLORS);
    return lines > 0 ? TRUE : FALSE;
}
