// Waiting on a value in memory until another thread changes it and wakes the waiter.
#pragma once

#include <cstddef>

#include "platform/win32/types.h"

// Sleeps while the AddressSize bytes (1, 2, 4 or 8) at Address equal those at CompareAddress,
// until woken or dwMilliseconds have passed on the tick clock. TRUE when woken (perhaps
// spuriously: callers check their value again), FALSE at the timeout or for a bad argument.
BOOL WaitOnAddress(volatile void* Address, void* CompareAddress, std::size_t AddressSize, DWORD dwMilliseconds);
// Wakes a thread waiting on Address; to be called after the value was changed.
void WakeByAddressSingle(void* Address);
