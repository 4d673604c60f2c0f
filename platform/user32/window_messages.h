// Inside the layer only: how messages reach the class library.
#pragma once

#include "platform/win32/window_types.h"

using WNDPROC = LRESULT (*)(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// The procedure every window's messages go to; the class library registers its own.
void SetWindowProcedure(WNDPROC procedure);
// Sends message to the window's procedure and reports whether the platform's own
// handling was asked for (no handler, or the handler called DefWindowProc).
bool DispatchToWindow(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr);
// The innermost message being dispatched to hWnd, so a handler's Default() knows what it continues.
bool CurrentMessage(HWND hWnd, UINT* message, WPARAM* wParam, LPARAM* lParam);
// The platform's handling of the message was asked for.
void MarkDefaultRequested(HWND hWnd, UINT message);

// An owner-drawn button's WM_DRAWITEM, reflected to the button itself as the class library does.
constexpr UINT OCM_DRAWITEM = 0xBC00 + 0x002B;
