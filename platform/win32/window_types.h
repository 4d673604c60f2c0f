// Handles, geometry and message parameter types of the windowing and drawing API.
#pragma once

#include "platform/win32/types.h"

// These types are left incomplete here and serve to make the handles distinct, so passing an HDC
// for an HWND does not compile. Pens, brushes, bitmaps and fonts share HGDIOBJ, and the compiler
// cannot tell those apart.
struct HWND__;
struct HDC__;
struct HGDIOBJ__;
struct HICON__;
struct HCURSOR__;
using HWND = HWND__*;
using HDC = HDC__*;
using HGDIOBJ = HGDIOBJ__*;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HBITMAP = HGDIOBJ;
using HFONT = HGDIOBJ;
using HICON = HICON__*;
using HCURSOR = HCURSOR__*;
using HINSTANCE = void*;

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using COLORREF = DWORD;
using SHORT = std::int16_t;
using LPCRECT = const struct tagRECT*;

// Red is in the lowest byte: RGB(255, 128, 0) is 0x000080FF. Each part is masked, not clamped, so
// 256 becomes 0.
constexpr COLORREF RGB(int r, int g, int b)
{
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>(c >> 8); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>(c >> 16); }

struct tagRECT {
    LONG left, top, right, bottom;
};
using RECT = tagRECT;
using LPRECT = RECT*;

struct POINT {
    LONG x, y;
};
using LPPOINT = POINT*;

struct SIZE {
    LONG cx, cy;
};
using LPSIZE = SIZE*;

// The result is unsigned: a coordinate of -1 comes out as 65535 until it is cast to SHORT.
constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(int low, int high)
{
    // Masking keeps a negative low part out of the high word: (-1, 2) gives 0x0002FFFF. Going
    // through DWORD leaves the upper half of a 64-bit LPARAM zero.
    return static_cast<LPARAM>(static_cast<DWORD>((low & 0xFFFF) | ((high & 0xFFFF) << 16)));
}
constexpr WPARAM MAKEWPARAM(int low, int high)
{
    return static_cast<WPARAM>(static_cast<DWORD>((low & 0xFFFF) | ((high & 0xFFFF) << 16)));
}
