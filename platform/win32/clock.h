// The clock behind GetTickCount, Sleep and WaitOnAddress's timeout: the system's, unless another
// is put in its place.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/win32/types.h"

class TickClock {
public:
    virtual ~TickClock() = default;
    virtual DWORD Ticks() = 0;
    virtual void Sleep(DWORD milliseconds) = 0;
    // Waits on woken (lock held) for at most milliseconds of this clock; false when that time
    // passed. May return true early without a wake: callers check their condition again.
    virtual bool Wait(std::condition_variable& woken, std::unique_lock<std::mutex>& lock, DWORD milliseconds) = 0;
};

TickClock& SystemTickClock();
TickClock& CurrentTickClock();
// Null puts the system's clock back.
void UseTickClock(TickClock* clock);
