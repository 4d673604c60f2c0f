// Window timers on Qt timers.
#include "platform/user32/timers.h"

#include <QTimer>
#include <algorithm>

#include "platform/user32/window_handle.h"
#include "platform/user32/window_messages.h"

UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapse)
{
    if (!IsWindow(hWnd)) return 0;
    auto timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(static_cast<int>(std::max(1u, elapse)));
    QObject::connect(timer.get(), &QTimer::timeout, [hWnd, id] { DispatchToWindow(hWnd, WM_TIMER, id, 0); });
    timer->start();
    hWnd->timers[id] = std::move(timer);
    return id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR id)
{
    if (!IsWindow(hWnd)) return FALSE;
    auto it = hWnd->timers.find(id);
    if (it == hWnd->timers.end()) return FALSE;
    // The timer may be the one whose tick is running; it goes once that returns.
    it->second->stop();
    it->second.release()->deleteLater();
    hWnd->timers.erase(it);
    return TRUE;
}
