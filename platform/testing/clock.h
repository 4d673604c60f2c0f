// For the tests: GetTickCount and Sleep answered by functions (platform/win32/clock.h). With a
// sleep function set, a timed wait (WaitOnAddress) sleeps through it for its whole timeout.
#pragma once

#include <functional>

#include "platform/win32/types.h"

// Replaces the clock; an empty function brings the real one back.
void SetTickClock(std::function<DWORD()> clock);
void SetSleepFunction(std::function<void(DWORD)> sleep);
