#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/win32/clock.h"
#include "platform/win32/synchapi.h"

namespace {

// Waiters sleep on a bucket chosen by the address. A change of the value made before the wake
// takes the bucket's lock, so a waiter that saw the old value under that lock cannot miss it.
struct Bucket {
    std::mutex lock;
    std::condition_variable woken;
};

Bucket& BucketOf(const volatile void* address)
{
    static Bucket buckets[16];
    return buckets[(reinterpret_cast<std::uintptr_t>(address) >> 3) % 16];
}

// The value is read as the atomic it is to its writer.
template <typename T>
bool Holds(const volatile void* address, const void* compare)
{
    return __atomic_load_n(static_cast<const volatile T*>(address), __ATOMIC_ACQUIRE) ==
           *static_cast<const T*>(compare);
}

bool Unchanged(const volatile void* address, const void* compare, std::size_t size)
{
    switch (size) {
    case 1: return Holds<std::uint8_t>(address, compare);
    case 2: return Holds<std::uint16_t>(address, compare);
    case 4: return Holds<std::uint32_t>(address, compare);
    default: return Holds<std::uint64_t>(address, compare);
    }
}

}  // namespace

BOOL WaitOnAddress(volatile void* Address, void* CompareAddress, std::size_t AddressSize, DWORD dwMilliseconds)
{
    const bool sizeOk = AddressSize == 1 || AddressSize == 2 || AddressSize == 4 || AddressSize == 8;
    if (Address == nullptr || CompareAddress == nullptr || !sizeOk ||
        reinterpret_cast<std::uintptr_t>(Address) % AddressSize != 0)
        return FALSE;
    Bucket& bucket = BucketOf(Address);
    std::unique_lock<std::mutex> lock(bucket.lock);
    if (!Unchanged(Address, CompareAddress, AddressSize)) return TRUE;
    return CurrentTickClock().Wait(bucket.woken, lock, dwMilliseconds) ? TRUE : FALSE;
}

void WakeByAddressSingle(void* Address)
{
    Bucket& bucket = BucketOf(Address);
    { const std::lock_guard<std::mutex> lock(bucket.lock); }
    // Other addresses may share the bucket: each waiter checks its own value again.
    bucket.woken.notify_all();
}
