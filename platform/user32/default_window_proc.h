// Inside the layer only: the platform's own handling of a message.
#pragma once

#include "platform/win32/window_types.h"

// Messages that came from Qt events are handed back to Qt by the caller of DispatchToWindow.
LRESULT DefWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
