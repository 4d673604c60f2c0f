// Cursors, mouse capture and tracking, and the tick clock.
#pragma once

#include "platform/win32/window_types.h"

// Standard cursor names for LoadCursor / CWinApp::LoadStandardCursor.
#define IDC_ARROW (reinterpret_cast<LPCTSTR>(32512))
#define IDC_WAIT (reinterpret_cast<LPCTSTR>(32514))
#define IDC_APPSTARTING (reinterpret_cast<LPCTSTR>(32650))

HCURSOR LoadCursor(HINSTANCE hInstance, LPCTSTR lpCursorName);
// Shows the cursor over the program's windows until the next SetCursor; returns the previous one.
HCURSOR SetCursor(HCURSOR hCursor);

HWND SetCapture(HWND hWnd);
BOOL ReleaseCapture();
BOOL GetCursorPos(LPPOINT lpPoint);
// Confines the cursor to a screen rectangle; null frees it. Best effort on this platform.
BOOL ClipCursor(const RECT* lpRect);

struct TRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};
using LPTRACKMOUSEEVENT = TRACKMOUSEEVENT*;
// WM_MOUSEHOVER after the mouse rests dwHoverTime ms, WM_MOUSELEAVE when it leaves; once each.
BOOL _TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack);

// Milliseconds since an arbitrary start, 32 bits, wrapping.
DWORD GetTickCount();
void Sleep(DWORD dwMilliseconds);
