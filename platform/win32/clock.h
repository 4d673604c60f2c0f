// The clock behind GetTickCount and Sleep: the system's, unless another is put in its place.
#pragma once

#include "platform/win32/types.h"

class TickClock {
public:
    virtual ~TickClock() = default;
    virtual DWORD Ticks() = 0;
    virtual void Sleep(DWORD milliseconds) = 0;
};

TickClock& SystemTickClock();
// Null puts the system's clock back.
void UseTickClock(TickClock* clock);
