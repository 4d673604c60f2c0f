// Inside the layer only: the edit control's selection.
#pragma once

#include "platform/win32/window_types.h"

// Selects all of an edit control's text; other windows are left as they are.
void EditSelectAll(HWND hWnd);
