/*
 * Lets a test replace the time that the platform's tick clock reports and the way it sleeps.
 * SetTickClock and SetSleepFunction store their function in one shared FunctionClock, which
 * installs itself while either is set and withdraws when both are empty. A call for which no
 * function is set goes to the system's clock.
 */
#include "platform/testing/clock.h"

#include <chrono>
#include <mutex>

#include "platform/win32/clock.h"

namespace {

// The functions set, each falling back to the system's clock while empty.
class FunctionClock final : public TickClock {
public:
    DWORD Ticks() override
    {
        std::function<DWORD()> ticks;
        {
            // Copied under the lock but called outside it, so the function may take its time or
            // even set another clock without a deadlock.
            const std::lock_guard<std::mutex> lock(m_lock);
            ticks = m_ticks;
        }
        return ticks ? ticks() : SystemTickClock().Ticks();
    }
    void Sleep(DWORD milliseconds) override
    {
        std::function<void(DWORD)> sleep;
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            sleep = m_sleep;
        }
        if (sleep) sleep(milliseconds);
        else SystemTickClock().Sleep(milliseconds);
    }
    bool Wait(std::condition_variable& woken, std::unique_lock<std::mutex>& lock, DWORD milliseconds) override
    {
        std::function<DWORD()> ticks;
        std::function<void(DWORD)> sleep;
        {
            const std::lock_guard<std::mutex> own(m_lock);
            ticks = m_ticks;
            sleep = m_sleep;
        }
        if (sleep) {
            // The test's sleep is the passing of time: the caller looks at its clock again.
            lock.unlock();
            // The caller's lock is let go meanwhile, as a condition variable would do, so other
            // threads can change what is waited for.
            sleep(milliseconds);
            lock.lock();
            return true;
        }
        if (!ticks) return SystemTickClock().Wait(woken, lock, milliseconds);
        // A clock the test moves: woken or not, the caller soon reads it again.
        constexpr DWORD kLookAgainMs = 5;
        // A wait of 200 ms is cut to 5 and one of 3 stays 3, because the test's clock can move
        // without anyone notifying the condition variable.
        woken.wait_for(lock, std::chrono::milliseconds(milliseconds < kLookAgainMs ? milliseconds : kLookAgainMs));
        return true;
    }
    void Set(std::function<DWORD()> ticks)
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_ticks = std::move(ticks);
        Install();
    }
    void Set(std::function<void(DWORD)> sleep)
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_sleep = std::move(sleep);
        Install();
    }

private:
    // Called with m_lock held and after the change, so it judges both functions as they now stand.
    void Install() { UseTickClock(m_ticks || m_sleep ? this : nullptr); }

    std::mutex m_lock;
    std::function<DWORD()> m_ticks;
    std::function<void(DWORD)> m_sleep;
};

FunctionClock& TheClock()
{
    static FunctionClock clock;
    return clock;
}

}  // namespace

void SetTickClock(std::function<DWORD()> clock) { TheClock().Set(std::move(clock)); }
void SetSleepFunction(std::function<void(DWORD)> sleep) { TheClock().Set(std::move(sleep)); }
