// The running program's own file.
#pragma once

#include "platform/win32/types.h"

// Only the executable itself (module null) is known. Returns the length copied,
// 0 on failure; a path that does not fit is cut and NUL-terminated, as on Windows.
DWORD GetModuleFileName(HMODULE module, LPSTR fileName, DWORD size);
