/*
 * Gives the program its tick count, sleeps and timed waits through one replaceable clock.
 * GetTickCount and Sleep ask for the current clock on each call, which is the steady system clock
 * while none is set.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/win32/clock.h"
#include "platform/win32/input.h"

namespace {

class SystemClock final : public TickClock {
public:
    DWORD Ticks() override
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        // The cast keeps the low 32 bits, so the count wraps after about 49.7 days; compare ticks
        // by unsigned subtraction.
        return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }
    void Sleep(DWORD milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
    bool Wait(std::condition_variable& woken, std::unique_lock<std::mutex>& lock, DWORD milliseconds) override
    {
        // No condition is checked here, so a spurious wake gives true as well.
        return woken.wait_for(lock, std::chrono::milliseconds(milliseconds)) == std::cv_status::no_timeout;
    }
};

// Null stands for the system clock. The pointer is not owned: a clock set here must outlive its
// use.
std::atomic<TickClock*> g_clock{nullptr};

}  // namespace

TickClock& SystemTickClock()
{
    static SystemClock clock;
    return clock;
}

TickClock& CurrentTickClock()
{
    TickClock* clock = g_clock.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : SystemTickClock();
}

void UseTickClock(TickClock* clock) { g_clock.store(clock, std::memory_order_release); }

DWORD GetTickCount() { return CurrentTickClock().Ticks(); }

void Sleep(DWORD dwMilliseconds) { CurrentTickClock().Sleep(dwMilliseconds); }
