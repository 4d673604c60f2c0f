// Mouse, focus and enabling events of the layer's widgets, as window messages.
#include "platform/user32/window_events.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTimer>

#include "platform/user32/window_handle.h"
#include "platform/user32/window_messages.h"

namespace {

// The bits carry the values of Windows' MK_ flags, so handlers can test wParam as usual: a move
// with the left button and Shift held gives 0x0001 | 0x0004 = 0x0005. On a release Qt no longer
// counts the released button among those held.
WPARAM MouseKeyFlags(const QMouseEvent* event)
{
    WPARAM flags = 0;
    if (event->buttons() & Qt::LeftButton) flags |= 0x0001;
    if (event->buttons() & Qt::RightButton) flags |= 0x0002;
    if (event->modifiers() & Qt::ShiftModifier) flags |= 0x0004;
    if (event->modifiers() & Qt::ControlModifier) flags |= 0x0008;
    return flags;
}

// Mouse and focus events of every layer widget, as window messages.
class EventBridge : public QObject {
public:
    static EventBridge& Instance()
    {
        static EventBridge* bridge = new EventBridge;  // lives as long as the toolkit
        return *bridge;
    }

protected:
    // Returning true ends Qt's own handling of the event. Only mouse events can end that way;
    // focus, leave and enabling are merely observed, so Qt still acts on them.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        HWND hWnd = HandleOfWidget(object);
        if (!IsWindow(hWnd)) return false;
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: return MouseMessage(hWnd, static_cast<QMouseEvent*>(event));
        case QEvent::Leave:
            // Tracking is one-shot: both requests are cleared before the message is posted, and
            // the program has to ask again to hear of the next leave. The hover timer stops too,
            // or it could fire after the mouse has gone.
            if (hWnd->trackLeave) {
                hWnd->trackLeave = false;
                hWnd->trackHover = false;
                if (hWnd->hoverTimer != nullptr) hWnd->hoverTimer->stop();
                PostMessage(hWnd, WM_MOUSELEAVE, 0, 0);
            }
            return false;
        case QEvent::FocusIn:
            // The focus moved on: a disabled control no longer keeps it.
            if (hWnd->parent != nullptr && hWnd->parent->keptFocus != nullptr) {
                // The kept control may have been destroyed since EnableWindow recorded it, so it
                // is checked before it is repainted.
                HWND kept = hWnd->parent->keptFocus;
                hWnd->parent->keptFocus = nullptr;
                if (IsWindow(kept) && kept->ProgramPainted()) InvalidateRect(kept, nullptr, FALSE);
            }
            if (hWnd->ProgramPainted()) InvalidateRect(hWnd, nullptr, FALSE);
            return false;
        case QEvent::FocusOut:
        case QEvent::EnabledChange:
            if (hWnd->ProgramPainted()) InvalidateRect(hWnd, nullptr, FALSE);
            return false;
        default: return false;
        }
    }

private:
    static bool MouseMessage(HWND hWnd, QMouseEvent* event)
    {
        UINT message = WM_MOUSEMOVE;
        // A double click arrives as a second button-down message.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            if (event->button() == Qt::LeftButton) message = WM_LBUTTONDOWN;
            else if (event->button() == Qt::RightButton) message = WM_RBUTTONDOWN;
            else return false;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            if (event->button() == Qt::LeftButton) message = WM_LBUTTONUP;
            else if (event->button() == Qt::RightButton) message = WM_RBUTTONUP;
            else return false;
        }
        // Client coordinates start inside the edge: with a borderWidth of 2, widget position (10,
        // 7) becomes (8, 5).
        const QPoint point = event->position().toPoint() - QPoint(hWnd->borderWidth, hWnd->borderWidth);
        // Each move restarts the wait, so the hover time counts from the last movement.
        if (message == WM_MOUSEMOVE && hWnd->trackHover && hWnd->hoverTimer != nullptr) hWnd->hoverTimer->start();
        // The handler may destroy the window, so hWnd is not used after this call.
        const bool passOn = DispatchToWindow(hWnd, message, MouseKeyFlags(event), MAKELPARAM(point.x(), point.y()));
        return !passOn;
    }
};

}  // namespace

void AttachWindowEvents(QWidget* widget)
{
    widget->installEventFilter(&EventBridge::Instance());
    // Without tracking, Qt reports moves only while a button is held.
    widget->setMouseTracking(true);
}
