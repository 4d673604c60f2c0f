// The common dialogs' flags the program passes.
#pragma once

#include "platform/win32/types.h"

constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002u;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004u;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000u;
