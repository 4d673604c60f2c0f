// Inside the layer only: the check state of radio buttons.
#pragma once

#include "platform/win32/window_types.h"

int ButtonGetCheck(HWND hWnd);
// Clears or sets the check; clearing the checked button of a group leaves none checked, as on Windows.
void ButtonSetCheck(HWND hWnd, int check);
