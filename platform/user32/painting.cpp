// Painting: the surfaces of program-painted windows, invalidation, BeginPaint/EndPaint
// and window device contexts.
#include "platform/user32/window_surface.h"

#include <QAbstractButton>
#include <QPainter>
#include <QWidget>

#include "platform/gdi32/device_context.h"
#include "platform/gdi32/gdi_functions.h"
#include "platform/user32/shared_surface.h"
#include "platform/user32/window_handle.h"
#include "platform/user32/window_messages.h"

namespace {

// Window-DC drawing above a window's children.
class OverlayWidget : public QWidget {
public:
    OverlayWidget(QWidget* parent, HWND owner) : QWidget(parent), m_owner(owner)
    {
        // The overlay covers the whole widget and lies above the children, so without this it
        // would take the clicks meant for them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The handle can outlive its window, so it is checked before it is followed. A null
        // overlay leaves the children showing through.
        if (!IsWindow(m_owner) || m_owner->overlay.isNull()) return;
        QPainter(this).drawImage(QPoint(0, 0), m_owner->overlay);
    }

private:
    HWND m_owner;
};

// The client area less what lies beyond the edges of the window's parents.
QRect ShownPart(HWND hWnd)
{
    QWidget* widget = WidgetOf(hWnd);
    if (widget == nullptr) return {};
    QRect shown = widget->rect();
    QPoint offset;
    // offset is the widget's position within the ancestor reached so far, and shifting the
    // ancestor's rectangle back by it gives widget coordinates. A child at (10, -5) in a 100 by 80
    // parent sees that parent at (-10, 5), so its own top five rows are cut off.
    for (QWidget* w = widget; !w->isWindow() && w->parentWidget() != nullptr; w = w->parentWidget()) {
        offset += w->pos();
        shown &= w->parentWidget()->rect().translated(-offset);
    }
    // Client coordinates start borderWidth inside the widget's corner.
    return shown.translated(-hWnd->borderWidth, -hWnd->borderWidth);
}

const SurfaceHooks kSurfaceHooks{&WindowSurfaceChanged, &ShownPart, &AwaitSurfaceRead};

void ShowOverlay(HWND hWnd)
{
    QWidget* widget = WidgetOf(hWnd);
    if (widget == nullptr) return;
    // Made once and then reused; as a child of the widget it is deleted with it. Raising it on
    // each call puts it above children created since the last one.
    if (hWnd->overlayWidget == nullptr) hWnd->overlayWidget = new OverlayWidget(widget, hWnd);
    hWnd->overlayWidget->setGeometry(widget->rect());
    hWnd->overlayWidget->raise();
    hWnd->overlayWidget->show();
}

}  // namespace

UINT OwnerDrawState(HWND hWnd)
{
    auto* button = qobject_cast<QAbstractButton*>(hWnd->widget.data());
    if (button == nullptr) return 0;
    UINT state = 0;
    if (button->isDown()) state |= ODS_SELECTED;
    if (!button->isEnabled()) state |= ODS_DISABLED;
    // A disabled control that kept the focus still draws it, as on Windows.
    if (button->hasFocus() || (hWnd->parent != nullptr && hWnd->parent->keptFocus == hWnd)) state |= ODS_FOCUS;
    if (hWnd->defaultButton) state |= ODS_DEFAULT;
    return state;
}

// The button's own window gets the draw request, as the reflected OCM_DRAWITEM, with the whole
// client area as the item.
void DrawOwnerDrawnButton(HWND hWnd, HDC hDC)
{
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(hWnd->id);
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = OwnerDrawState(hWnd);
    item.hwndItem = hWnd;
    item.hDC = hDC;
    const QRect client = hWnd->ClientRect();
    item.rcItem = RECT{0, 0, client.width(), client.height()};
    // As the dialog's colour handling does for buttons: the face colour behind the item.
    const QColor face = WindowBackgroundColor(hWnd->parent != nullptr ? hWnd->parent : hWnd);
    SetBkColor(hDC, RGB(face.red(), face.green(), face.blue()));
    LRESULT drawn = FALSE;
    DispatchToWindow(hWnd, OCM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item), &drawn);
    // The state is recorded only when the handler reports that it drew, and the handler may have
    // destroyed the window meanwhile.
    if (drawn != FALSE && IsWindow(hWnd)) hWnd->drawnState = item.itemState;
}

// Keeps the surface as long as the client size stays the same. Another size gives a fresh one in
// the background colour, without the old drawing, and sets both flags so that the next paint event
// sends WM_PAINT and BeginPaint erases.
void EnsureSurface(HWND hWnd)
{
    const QSize size = hWnd->ClientRect().size();
    if (hWnd->surface.size() == size) return;
    QImage surface(size, QImage::Format_RGB32);
    const QColor colour = WindowBackgroundColor(hWnd);
    surface.fill(colour);
    hWnd->surface = surface;
    // Released after the surface is replaced: the old image may use this shared memory as its
    // pixels.
    hWnd->sharedSurface.reset();
    hWnd->overlay = QImage();
    hWnd->invalid = true;
    hWnd->erase = true;
}

// Sends WM_PAINT only when the window is marked invalid; any other paint event just shows the
// stored surface again.
void PaintProgramWindow(HWND hWnd, QWidget* widget, const QRect& area)
{
    EnsureSurface(hWnd);
    if (hWnd->invalid) {
        // Cleared before the handler runs, so that an InvalidateRect made inside it counts for the
        // next paint event.
        hWnd->invalid = false;
        // A fresh paint replaces whatever a window DC drew above the children.
        if (!hWnd->overlay.isNull()) {
            hWnd->overlay = QImage();
            if (hWnd->overlayWidget != nullptr) hWnd->overlayWidget->update();
        }
        DispatchToWindow(hWnd, WM_PAINT, 0, 0);
        // The handler may have destroyed the window, and neither it nor the widget may be touched
        // then.
        if (!IsWindow(hWnd)) return;
    }
    QPainter painter(widget);
    const int border = hWnd->borderWidth;
    // A frame drawn into the surface repaints its own rectangle only, inside the edges.
    if (border > 0 && !widget->rect().adjusted(border, border, -border, -border).contains(area)) {
        // Static edge outside, client edge inside: grey and dark lines, light at the bottom right.
        const QRect outer = widget->rect();
        painter.setPen(QColor(160, 160, 160));
        painter.drawLine(outer.topLeft(), outer.topRight());
        painter.drawLine(outer.topLeft(), outer.bottomLeft());
        painter.setPen(QColor(255, 255, 255));
        painter.drawLine(outer.bottomLeft(), outer.bottomRight());
        painter.drawLine(outer.topRight(), outer.bottomRight());
        const QRect inner = outer.adjusted(1, 1, -1, -1);
        painter.setPen(QColor(105, 105, 105));
        painter.drawLine(inner.topLeft(), inner.topRight());
        painter.drawLine(inner.topLeft(), inner.bottomLeft());
        painter.setPen(QColor(227, 227, 227));
        painter.drawLine(inner.bottomLeft(), inner.bottomRight());
        painter.drawLine(inner.topRight(), inner.bottomRight());
        // The surface is drawn last, from (border, border): with a border of 2 it covers the top
        // and left lines of this third ring, with 3 they stay visible.
        const QRect third = inner.adjusted(1, 1, -1, -1);
        painter.setPen(QColor(64, 64, 64));
        painter.drawLine(third.topLeft(), third.topRight());
        painter.drawLine(third.topLeft(), third.bottomLeft());
        painter.setPen(QColor(212, 208, 200));
        painter.drawLine(third.bottomLeft(), third.bottomRight());
        painter.drawLine(third.topRight(), third.bottomRight());
    }
    painter.drawImage(QPoint(border, border), hWnd->surface);
}

// Chooses where a device context draws. Painting, or a window without children, uses the surface
// itself; other drawing in a window with children goes to a transparent overlay, as the child
// widgets would hide it on the surface.
QImage* WindowSurface(HWND hWnd, bool painting)
{
    if (!IsWindow(hWnd) || !hWnd->ProgramPainted()) return nullptr;
    EnsureSurface(hWnd);
    if (painting || hWnd->children.empty()) return &hWnd->surface;
    // Remade only when the size differs, so drawings from successive window DCs add up until the
    // next WM_PAINT drops them.
    if (hWnd->overlay.size() != hWnd->surface.size()) {
        hWnd->overlay = QImage(hWnd->surface.size(), QImage::Format_ARGB32_Premultiplied);
        hWnd->overlay.fill(Qt::transparent);
    }
    ShowOverlay(hWnd);
    return &hWnd->overlay;
}

void WindowSurfaceChanged(HWND hWnd, const QRect& rect)
{
    QWidget* widget = WidgetOf(hWnd);
    if (widget == nullptr) return;
    // The direct way refuses windows with children, so changes to an overlay reach the repaints
    // below.
    if (ShowSurfaceDirectly(hWnd, rect)) return;
    widget->update(rect.translated(hWnd->borderWidth, hWnd->borderWidth));
    if (!hWnd->overlay.isNull() && hWnd->overlayWidget != nullptr) hWnd->overlayWidget->update(rect);
}

QColor WindowBackgroundColor(HWND hWnd)
{
    QWidget* widget = WidgetOf(hWnd);
    return widget != nullptr ? widget->palette().color(QPalette::Window) : QColor(240, 240, 240);
}

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* paint)
{
    if (!IsWindow(hWnd) || paint == nullptr) return nullptr;
    const QRect client = hWnd->ClientRect();
    // No valid paintRect means that no part was named, and the whole client area is painted.
    const QRect rect = hWnd->paintRect.isValid() ? hWnd->paintRect.intersected(client) : client;
    hWnd->paintRect = QRect();
    HDC hDC = CreateSurfaceDC(hWnd, WindowSurface(hWnd, true), true, rect, &kSurfaceHooks);
    paint->hdc = hDC;
    paint->fErase = hWnd->erase ? TRUE : FALSE;
    // QRect's right and bottom are the last pixels inside, RECT's the first outside: a client area
    // 100 wide has right() 99 and gives 100 here.
    paint->rcPaint = RECT{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
    if (hWnd->erase) {
        // Cleared after fErase has been filled in and before the message, so that an erase
        // requested by the handler is kept for the next paint.
        hWnd->erase = false;
        DispatchToWindow(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hDC), 0);
    }
    return hDC;
}

// Painting runs inside the widget's paint event, which shows the surface next.
BOOL EndPaint(HWND, const PAINTSTRUCT* paint)
{
    if (paint == nullptr || paint->hdc == nullptr) return FALSE;
    DestroyDC(paint->hdc);
    return TRUE;
}

BOOL InvalidateRect(HWND hWnd, LPCRECT lpRect, BOOL bErase)
{
    QWidget* widget = WidgetOf(hWnd);
    if (widget == nullptr) return FALSE;
    const QRect client = hWnd->ClientRect();
    const QRect rect = lpRect != nullptr ? QRect(QPoint(lpRect->left, lpRect->top), QPoint(lpRect->right - 1, lpRect->bottom - 1)) : client;
    // One bounding rectangle is kept, not a region: 0 to 10 and 50 to 60 on both axes become 0 to
    // 60, with the space between repainted too.
    hWnd->paintRect = hWnd->paintRect.isValid() ? hWnd->paintRect.united(rect) : rect;
    hWnd->invalid = true;
    if (bErase) hWnd->erase = true;
    // Only schedules a paint event; WM_PAINT follows from PaintProgramWindow, so several calls
    // before it share one paint.
    widget->update();
    return TRUE;
}

// For drawing outside WM_PAINT. The DC covers the whole surface or overlay, or an empty rectangle
// where WindowSurface gives none.
HDC GetDC(HWND hWnd)
{
    QImage* surface = WindowSurface(hWnd, false);
    return CreateSurfaceDC(hWnd, surface, false, surface != nullptr ? surface->rect() : QRect(), &kSurfaceHooks);
}

int ReleaseDC(HWND, HDC hDC)
{
    if (hDC == nullptr) return 0;
    DestroyDC(hDC);
    return 1;
}
