// Inside the layer only: window timers.
#pragma once

#include "platform/win32/window_types.h"

// WM_TIMER reaches the window every elapse ms until killed.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapse);
BOOL KillTimer(HWND hWnd, UINT_PTR id);
