// Cursors, mouse capture and hover tracking on Qt.
#include "platform/win32/input.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <map>

#include "platform/user32/window_handle.h"

// Maps cursor, capture and mouse tracking calls onto Qt. The current cursor and the capturing
// window are single values shared by the whole program, while tracking state lives in each
// window's handle. _TrackMouseEvent arms one-time notices: a leave is posted at once if the
// pointer is already outside, and a hover is sent when the window's timer runs out.
struct HCURSOR__ {
    Qt::CursorShape shape;
};

namespace {

HCURSOR CursorFor(Qt::CursorShape shape)
{
    static std::map<Qt::CursorShape, HCURSOR__> cursors;
    // One entry per shape, and map entries do not move, so equal shapes share one handle that
    // stays valid.
    auto it = cursors.try_emplace(shape, HCURSOR__{shape}).first;
    return &it->second;
}

HCURSOR& CurrentCursor()
{
    static HCURSOR current = CursorFor(Qt::ArrowCursor);
    return current;
}

HWND& CaptureWindow()
{
    static HWND capture = nullptr;
    return capture;
}

}  // namespace

HCURSOR LoadCursor(HINSTANCE, LPCTSTR lpCursorName)
{
    // Compares the pointers themselves, not text; names not listed get the arrow.
    if (lpCursorName == IDC_WAIT) return CursorFor(Qt::WaitCursor);
    if (lpCursorName == IDC_APPSTARTING) return CursorFor(Qt::BusyCursor);
    return CursorFor(Qt::ArrowCursor);
}

HCURSOR SetCursor(HCURSOR hCursor)
{
    HCURSOR previous = CurrentCursor();
    CurrentCursor() = hCursor != nullptr ? hCursor : CursorFor(Qt::ArrowCursor);
    while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
    // Qt stacks override cursors, so the loop above empties the stack first. The arrow sets no
    // override, which lets widgets show their own cursors.
    if (CurrentCursor()->shape != Qt::ArrowCursor) QApplication::setOverrideCursor(QCursor(CurrentCursor()->shape));
    return previous;
}

HWND SetCapture(HWND hWnd)
{
    HWND previous = CaptureWindow();
    if (QWidget* widget = WidgetOf(hWnd)) {
        widget->grabMouse();
        CaptureWindow() = hWnd;
    }
    // A previous window that has since gone is reported as null. If the new handle is dead, the
    // capture stays as it was.
    return IsWindow(previous) ? previous : nullptr;
}

BOOL ReleaseCapture()
{
    if (QWidget* widget = WidgetOf(CaptureWindow())) widget->releaseMouse();
    // Cleared even when the capturing window no longer exists.
    CaptureWindow() = nullptr;
    return TRUE;
}

BOOL GetCursorPos(LPPOINT lpPoint)
{
    const QPoint p = QCursor::pos();
    *lpPoint = POINT{p.x(), p.y()};
    return TRUE;
}

// Qt cannot confine the pointer; the drag that asks for it works without.
BOOL ClipCursor(const RECT*) { return TRUE; }

BOOL _TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack)
{
    if (lpEventTrack == nullptr || lpEventTrack->cbSize != sizeof(TRACKMOUSEEVENT)) return FALSE;
    HWND hWnd = lpEventTrack->hwndTrack;
    QWidget* widget = WidgetOf(hWnd);
    if (widget == nullptr) return FALSE;
    if ((lpEventTrack->dwFlags & TME_LEAVE) != 0) {
        // The pointer has already left: the leave notice comes at once.
        if (!widget->underMouse() && !widget->rect().contains(widget->mapFromGlobal(QCursor::pos()))) {
            PostMessage(hWnd, WM_MOUSELEAVE, 0, 0);
        } else {
            hWnd->trackLeave = true;
        }
    }
    if ((lpEventTrack->dwFlags & TME_HOVER) != 0) {
        // Made once per window and owned by the widget; later requests reuse it.
        if (hWnd->hoverTimer == nullptr) {
            hWnd->hoverTimer = new QTimer(widget);
            hWnd->hoverTimer->setSingleShot(true);
            QObject::connect(hWnd->hoverTimer, &QTimer::timeout, [hWnd] {
                if (!IsWindow(hWnd) || !hWnd->trackHover) return;
                // Cleared before the send, so a handler that asks for hover again is not undone on
                // return.
                hWnd->trackHover = false;
                // The position is the one at the moment the timer fires, in the widget's
                // coordinates.
                const QPoint p = hWnd->widget->mapFromGlobal(QCursor::pos());
                SendMessage(hWnd, WM_MOUSEHOVER, 0, MAKELPARAM(p.x(), p.y()));
            });
        }
        hWnd->trackHover = true;
        hWnd->hoverTimer->setInterval(static_cast<int>(std::max<DWORD>(1, lpEventTrack->dwHoverTime)));
        // Starting a running timer begins the wait anew, so a repeated request puts the notice
        // off.
        hWnd->hoverTimer->start();
    }
    return TRUE;
}
