// Window functions on handles that the program calls.
#pragma once

#include "platform/win32/window_types.h"

HDC GetDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hDC);
BOOL InvalidateRect(HWND hWnd, LPCRECT lpRect, BOOL bErase);
LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Code that dispatches a message tests the handle again before using it, since the handler may
// have destroyed the window in the meantime.
BOOL IsWindow(HWND hWnd);
int MessageBox(HWND hWnd, LPCTSTR lpText, LPCTSTR lpCaption, UINT uType);
