// Window state, geometry, focus and lifetime on handles.
#include "platform/user32/window_state.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "platform/gdi32/device_context.h"
#include "platform/user32/window_handle.h"
#include "platform/user32/window_messages.h"
#include "platform/user32/window_surface.h"

// The window hears WM_DESTROY before its children go, so its handler can still reach them.
// Children are then destroyed depth first, and the window's own handle is retired last.
BOOL DestroyWindow(HWND hWnd)
{
    if (!IsWindow(hWnd)) return FALSE;
    DispatchToWindow(hWnd, WM_DESTROY, 0, 0);
    // The handler may itself have destroyed the window; the work is then done.
    if (!IsWindow(hWnd)) return TRUE;
    // The loop runs over a copy because the list may change while the children are being
    // destroyed.
    for (HWND child : std::vector<HWND>(hWnd->children)) DestroyWindow(child);
    RetireWindowHandle(hWnd);
    return TRUE;
}

// The result is the earlier visibility, not success: showing a hidden window returns FALSE. Every
// command other than SW_HIDE simply shows the widget.
BOOL ShowWindow(HWND hWnd, int nCmdShow)
{
    QWidget* widget = WidgetOf(hWnd);
    if (widget == nullptr) return FALSE;
    const BOOL wasVisible = widget->isVisible() ? TRUE : FALSE;
    if (nCmdShow == SW_HIDE) widget->hide();
    else widget->show();
    return wasVisible;
}

BOOL IsWindowVisible(HWND hWnd)
{
    QWidget* widget = WidgetOf(hWnd);
    return widget != nullptr && widget->isVisible() ? TRUE : FALSE;
}

// Returns whether the window was disabled before the call, so FALSE is the usual answer for a
// control that was enabled.
BOOL EnableWindow(HWND hWnd, BOOL bEnable)
{
    QWidget* widget = WidgetOf(hWnd);
    if (widget == nullptr) return FALSE;
    const BOOL wasDisabled = widget->isEnabled() ? FALSE : TRUE;
    HWND dialog = hWnd->parent;
    QWidget* dialogWidget = WidgetOf(dialog);
    // Windows leaves the focus on a control it disables, where keys reach nothing; Qt would
    // move it on to the next control. The dialog itself holds it meanwhile.
    if (!bEnable && dialogWidget != nullptr && widget->isEnabled() && widget->window()->focusWidget() == widget) {
        // This has to come before setEnabled(false), which would make Qt choose the next control
        // itself.
        dialogWidget->setFocus(Qt::OtherFocusReason);
        dialog->keptFocus = hWnd;
    }
    widget->setEnabled(bEnable != FALSE);
    if (bEnable && dialogWidget != nullptr && dialog->keptFocus == hWnd) {
        dialog->keptFocus = nullptr;
        // The control gets the focus back only if the dialog still holds it; a focus that has
        // since moved to another control stays there.
        if (dialogWidget->focusWidget() == dialogWidget) widget->setFocus(Qt::OtherFocusReason);
    }
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd)
{
    QWidget* widget = WidgetOf(hWnd);
    return widget != nullptr && widget->isEnabled() ? TRUE : FALSE;
}

BOOL IsIconic(HWND hWnd)
{
    QWidget* widget = WidgetOf(hWnd);
    return widget != nullptr && widget->isMinimized() ? TRUE : FALSE;
}

BOOL MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
    QWidget* widget = WidgetOf(hWnd);
    if (widget == nullptr) return FALSE;
    if (widget->isWindow()) {
        // Outer size: the frame the window system adds comes off the client area.
        const QSize frame = widget->frameGeometry().size() - widget->size();
        // With a frame that adds 10 by 30 pixels, an outer size of 300 by 200 leaves a client area
        // of 290 by 170. Sizes smaller than the frame end at 0 instead of going negative.
        const QSize client(std::max(0, nWidth - frame.width()), std::max(0, nHeight - frame.height()));
        widget->move(x, y);
        // Fixing the size also stops the user from resizing the window; a later MoveWindow sets a
        // new fixed size.
        widget->setFixedSize(client);
    } else {
        // A child has no system frame, so the size applies as given, and the position is relative
        // to the parent widget.
        widget->setGeometry(x, y, std::max(0, nWidth), std::max(0, nHeight));
    }
    if (bRepaint) InvalidateRect(hWnd, nullptr, TRUE);
    return TRUE;
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect)
{
    QWidget* widget = WidgetOf(hWnd);
    if (widget == nullptr) {
        *lpRect = RECT{0, 0, 0, 0};
        return FALSE;
    }
    // A RECT's right and bottom lie one past the last pixel, while QRect::right() is the last
    // pixel itself. So left 10 and width 100 must give 110, not 109, and the edges are computed
    // from the width and height.
    QRect r;
    if (widget->isWindow()) r = widget->frameGeometry();
    else r = QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    *lpRect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return TRUE;
}

// A handle that is no window gives an empty rectangle and FALSE, so the caller's RECT is filled in
// either case.
BOOL GetClientRect(HWND hWnd, LPRECT lpRect)
{
    const QRect r = IsWindow(hWnd) ? hWnd->ClientRect() : QRect();
    *lpRect = RECT{0, 0, r.width(), r.height()};
    return IsWindow(hWnd);
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint)
{
    QWidget* widget = WidgetOf(hWnd);
    if (widget == nullptr) return FALSE;
    // The client area begins borderWidth pixels inside the widget, so the edge comes off here and
    // is added back in ClientToScreen. The two must stay exact inverses.
    const QPoint p = widget->mapFromGlobal(QPoint(lpPoint->x, lpPoint->y)) - QPoint(hWnd->borderWidth, hWnd->borderWidth);
    *lpPoint = POINT{p.x(), p.y()};
    return TRUE;
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint)
{
    QWidget* widget = WidgetOf(hWnd);
    if (widget == nullptr) return FALSE;
    const QPoint p = widget->mapToGlobal(QPoint(lpPoint->x + hWnd->borderWidth, lpPoint->y + hWnd->borderWidth));
    *lpPoint = POINT{p.x(), p.y()};
    return TRUE;
}

// Centres by the outer size, frame included, within the area that panels and docks leave free.
void CenterWindowOnScreen(HWND hWnd)
{
    QWidget* widget = WidgetOf(hWnd);
    if (widget == nullptr) return;
    QScreen* screen = widget->screen() != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    const QSize size = widget->frameGeometry().size();
    // The area's own origin counts, as a second screen need not start at 0: for an area at left
    // 1920 and 1920 wide, a 400 wide window goes to 1920 + 760 = 2680.
    widget->move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
}

DWORD GetWindowStyle(HWND hWnd)
{
    if (!IsWindow(hWnd)) return 0;
    // The stored bits for visible and disabled do not follow ShowWindow and EnableWindow, so both
    // are taken from the widget.
    DWORD style = hWnd->style & ~(WS_VISIBLE | WS_DISABLED);
    if (hWnd->widget->isVisible()) style |= WS_VISIBLE;
    if (!hWnd->widget->isEnabled()) style |= WS_DISABLED;
    return style;
}

BOOL ModifyWindowStyle(HWND hWnd, DWORD dwRemove, DWORD dwAdd)
{
    if (!IsWindow(hWnd)) return FALSE;
    const DWORD before = hWnd->style;
    // Removal comes first, so a bit named in both dwRemove and dwAdd ends up set.
    hWnd->style = (before & ~dwRemove) | dwAdd;
    if (hWnd->style != before) {
        // A program-painted control covers its whole rectangle: nothing behind it repaints.
        hWnd->widget->setAttribute(Qt::WA_OpaquePaintEvent, hWnd->ProgramPainted());
        // The style decides whether a button is owner-drawn, so a change can turn it into a
        // program-painted window that needs a surface before its next paint.
        EnsureSurface(hWnd);
        InvalidateRect(hWnd, nullptr, TRUE);
    }
    return hWnd->style != before ? TRUE : FALSE;
}

int GetDlgCtrlID(HWND hWnd) { return IsWindow(hWnd) ? hWnd->id : 0; }

HWND GetParent(HWND hWnd) { return IsWindow(hWnd) ? hWnd->parent : nullptr; }

// Searches direct children only, in tab order; where ids repeat, the first one is found.
HWND GetDlgItem(HWND hDlg, int id)
{
    if (!IsWindow(hDlg)) return nullptr;
    for (HWND child : hDlg->children)
        if (child->id == id) return child;
    return nullptr;
}

HWND SetFocus(HWND hWnd)
{
    // The earlier holder is read before the focus moves, and it is returned even if hWnd has no
    // widget to focus.
    HWND previous = GetFocus();
    if (QWidget* widget = WidgetOf(hWnd)) widget->setFocus(Qt::OtherFocusReason);
    return previous;
}

HWND GetFocus() { return HandleOfWidget(QApplication::focusWidget()); }

void SetWindowIcon(HWND hWnd, HICON hIcon)
{
    QWidget* widget = WidgetOf(hWnd);
    if (widget != nullptr && hIcon != nullptr) widget->setWindowIcon(QIcon(QPixmap::fromImage(hIcon->image)));
}

BOOL UpdateWindow(HWND hWnd)
{
    QWidget* widget = WidgetOf(hWnd);
    if (widget == nullptr) return FALSE;
    // repaint() paints before it returns, whereas update() would only queue the paint for the
    // event loop.
    widget->repaint();
    return TRUE;
}
