#include "platform/testing/clock.h"

#include <chrono>
#include <thread>

#include "platform/win32/input.h"

namespace {

std::function<DWORD()>& Clock()
{
    static std::function<DWORD()> clock;
    return clock;
}

std::function<void(DWORD)>& SleepFunction()
{
    static std::function<void(DWORD)> sleep;
    return sleep;
}

}  // namespace

void SetTickClock(std::function<DWORD()> clock) { Clock() = std::move(clock); }
void SetSleepFunction(std::function<void(DWORD)> sleep) { SleepFunction() = std::move(sleep); }

DWORD GetTickCount()
{
    if (Clock()) return Clock()();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void Sleep(DWORD dwMilliseconds)
{
    if (SleepFunction()) {
        SleepFunction()(dwMilliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}
