// Inside the layer only: the GDI functions the class library's device contexts stand on.
// The program itself calls the ones of platform/win32/gdi.h.
#pragma once

#include "platform/win32/gdi.h"

// Attributes; each returns the previous value (CLR_INVALID or 0 on a null context).
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
int SetBkMode(HDC hdc, int mode);
COLORREF GetBkColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF SetTextColor(HDC hdc, COLORREF color);
int SetMapMode(HDC hdc, int mode);
int GetMapMode(HDC hdc);
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT previous);
BOOL GetWindowOrgEx(HDC hdc, LPPOINT origin);
int GetClipBox(HDC hdc, LPRECT rect);
BOOL LPtoDP(HDC hdc, LPPOINT points, int count);
BOOL DPtoLP(HDC hdc, LPPOINT points, int count);

// Drawing, in logical coordinates.
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous);
BOOL LineTo(HDC hdc, int x, int y);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
// Fills through the background colour and leaves it set, as the class library's FillSolidRect.
void FillSolidRect(HDC hdc, const RECT* rect, COLORREF color);
BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int length);
// Text states only: DST_TEXT or DST_PREFIXTEXT, optionally DSS_DISABLED.
BOOL DrawState(HDC hdc, int x, int y, int cx, int cy, LPCSTR text, int length, UINT flags, BOOL prefix);
BOOL BitBlt(HDC hdc, int x, int y, int width, int height, HDC source, int xSrc, int ySrc, DWORD rop);
