// Inside the layer only: window state, geometry, focus and lifetime on handles.
#pragma once

#include "platform/win32/window_types.h"

BOOL DestroyWindow(HWND hWnd);
BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL IsWindowVisible(HWND hWnd);
// Windows keeps the focus on a control it disables; so does this.
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hWnd);
BOOL IsIconic(HWND hWnd);
// A top-level window's size is its outer size, the window system's frame included.
BOOL MoveWindow(HWND hWnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND hWnd, LPRECT rect);
BOOL GetClientRect(HWND hWnd, LPRECT rect);
BOOL ScreenToClient(HWND hWnd, LPPOINT point);
BOOL ClientToScreen(HWND hWnd, LPPOINT point);
// Centres a top-level window on its screen's work area.
void CenterWindowOnScreen(HWND hWnd);
// The style with WS_VISIBLE and WS_DISABLED as the window is now.
DWORD GetWindowStyle(HWND hWnd);
BOOL ModifyWindowStyle(HWND hWnd, DWORD remove, DWORD add);
int GetDlgCtrlID(HWND hWnd);
HWND GetParent(HWND hWnd);
HWND GetDlgItem(HWND hDlg, int id);
HWND SetFocus(HWND hWnd);
HWND GetFocus();
void SetWindowIcon(HWND hWnd, HICON hIcon);
BOOL UpdateWindow(HWND hWnd);
