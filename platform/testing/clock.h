// Test seam: a settable tick clock and sleep for GetTickCount and Sleep.
#pragma once

#include <functional>

#include "platform/win32/types.h"

// Replaces the clock; an empty function brings the real one back.
void SetTickClock(std::function<DWORD()> clock);
void SetSleepFunction(std::function<void(DWORD)> sleep);
