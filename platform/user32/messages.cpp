// Message dispatch: sent and posted messages reach the window's procedure.
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QWidget>
#include <vector>

#include "platform/user32/window_handle.h"
#include "platform/user32/window_messages.h"

namespace {

WNDPROC& WindowProcedure()
{
    static WNDPROC procedure = nullptr;
    return procedure;
}

// The message being dispatched, so DefWindowProc and Default() know what they continue.
struct DispatchFrame {
    HWND hWnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool defaultRequested;
};
std::vector<DispatchFrame>& DispatchStack()
{
    static std::vector<DispatchFrame> stack;
    return stack;
}

}  // namespace

void SetWindowProcedure(WNDPROC procedure) { WindowProcedure() = procedure; }

bool DispatchToWindow(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    WNDPROC procedure = WindowProcedure();
    // Without a procedure nothing handles the message: Qt's own handling goes on.
    if (!IsWindow(hWnd) || procedure == nullptr) return true;
    DispatchStack().push_back({hWnd, message, wParam, lParam, false});
    const LRESULT value = procedure(hWnd, message, wParam, lParam);
    const bool defaultRequested = DispatchStack().back().defaultRequested;
    DispatchStack().pop_back();
    if (result != nullptr) *result = value;
    return defaultRequested;
}

bool CurrentMessage(HWND hWnd, UINT* message, WPARAM* wParam, LPARAM* lParam)
{
    if (DispatchStack().empty()) return false;
    const DispatchFrame& frame = DispatchStack().back();
    if (frame.hWnd != hWnd) return false;
    *message = frame.message;
    *wParam = frame.wParam;
    *lParam = frame.lParam;
    return true;
}

void MarkDefaultRequested(HWND hWnd, UINT message)
{
    for (auto it = DispatchStack().rbegin(); it != DispatchStack().rend(); ++it) {
        if (it->hWnd == hWnd && it->message == message) {
            it->defaultRequested = true;
            break;
        }
    }
}

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    DispatchToWindow(hWnd, message, wParam, lParam, &result);
    return result;
}

// From any thread, as on Windows: another thread's post is handed to the
// windows' thread, where the handle is looked up.
BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) return FALSE;
    if (QThread::currentThread() != application->thread()) {
        QMetaObject::invokeMethod(
            application, [hWnd, message, wParam, lParam] { PostMessage(hWnd, message, wParam, lParam); },
            Qt::QueuedConnection);
        return TRUE;
    }
    QWidget* widget = WidgetOf(hWnd);
    if (widget == nullptr) return FALSE;
    QMetaObject::invokeMethod(
        widget, [hWnd, message, wParam, lParam] { DispatchToWindow(hWnd, message, wParam, lParam); }, Qt::QueuedConnection);
    return TRUE;
}
