// Inside the layer only: the combo box's CB_* messages.
#pragma once

#include "platform/win32/window_types.h"

// A CB_* message to a combo box window; 0 for any other window.
LRESULT ComboBoxMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
