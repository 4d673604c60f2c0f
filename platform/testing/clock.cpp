#include "platform/testing/clock.h"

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
