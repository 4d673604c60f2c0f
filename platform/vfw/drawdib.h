// Video for Windows DrawDib: drawing device-independent bitmaps on a device context.
#pragma once

#include "platform/win32/gdi.h"

struct HDRAWDIB__;
using HDRAWDIB = HDRAWDIB__*;

constexpr UINT DDF_SAME_HDC = 0x0004;
constexpr UINT DDF_SAME_DRAW = 0x0008;
constexpr UINT DDF_ANIMATE = 0x0020;

HDRAWDIB DrawDibOpen();
BOOL DrawDibClose(HDRAWDIB hdd);
// Prepares drawing of srcWidth x srcHeight bitmaps; -1 destination sizes mean unstretched.
BOOL DrawDibBegin(HDRAWDIB hdd, HDC hdc, int dxDst, int dyDst, const BITMAPINFOHEADER* lpbi, int dxSrc, int dySrc,
                  UINT wFlags);
BOOL DrawDibEnd(HDRAWDIB hdd);
BOOL DrawDibDraw(HDRAWDIB hdd, HDC hdc, int xDst, int yDst, int dxDst, int dyDst, const BITMAPINFOHEADER* lpbi,
                 const void* lpBits, int xSrc, int ySrc, int dxSrc, int dySrc, UINT wFlags);
