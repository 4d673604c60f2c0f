// Window handles on Qt widgets: which are alive, and what each stands for.
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <unordered_set>

#include "platform/user32/window_handle.h"

namespace {

// Ties each window handle to a Qt widget and tracks which handles are alive. RegisterWindow stores
// the handle as a property on the widget and in the live set, which IsWindow and WidgetOf consult.
// An ending window first goes through RetireWindowHandle, which makes the handle dead at once; its
// memory is freed later, when the widget is destroyed.
constexpr char kHandleProperty[] = "capture.hwnd";

std::unordered_set<HWND>& LiveWindows()
{
    static std::unordered_set<HWND> windows;
    return windows;
}

}  // namespace

QRect HWND__::ClientRect() const
{
    if (widget == nullptr) return QRect();
    const QSize size = widget->size();
    // The border counts on both sides: 100 by 40 with a border of 3 leaves 94 by 34, and a tiny
    // window gives 0, not a negative size.
    return QRect(0, 0, std::max(0, size.width() - 2 * borderWidth), std::max(0, size.height() - 2 * borderWidth));
}

// The property survives retirement, so the result may be a dead handle; test it with IsWindow
// before use.
HWND HandleOfWidget(const QObject* widget)
{
    if (widget == nullptr) return nullptr;
    const QVariant value = widget->property(kHandleProperty);
    return value.isValid() ? static_cast<HWND>(value.value<void*>()) : nullptr;
}

QWidget* WidgetOf(HWND hWnd) { return IsWindow(hWnd) ? hWnd->widget.data() : nullptr; }

// The set is searched by pointer value before the handle is read, so a handle already deleted can
// still be asked about.
BOOL IsWindow(HWND hWnd) { return hWnd != nullptr && LiveWindows().count(hWnd) != 0 && hWnd->alive ? TRUE : FALSE; }

HWND RegisterWindow(QWidget* widget, WindowKind kind, HWND parent, int id, DWORD style, DWORD exStyle)
{
    auto* handle = new HWND__;
    handle->widget = widget;
    handle->kind = kind;
    handle->parent = parent;
    handle->id = id;
    handle->style = style;
    handle->exStyle = exStyle;
    widget->setProperty(kHandleProperty, QVariant::fromValue(static_cast<void*>(handle)));
    LiveWindows().insert(handle);
    if (parent != nullptr) parent->children.push_back(handle);
    // The handle outlives its window's destruction only as long as the widget does.
    QObject::connect(widget, &QObject::destroyed, [handle] {
        LiveWindows().erase(handle);
        if (handle->ownObject != nullptr) handle->ownObject->HandleGone();
        delete handle;
    });
    return handle;
}

void RetireWindowHandle(HWND hWnd)
{
    // Timers go first, and the handle leaves the live set before HandleGone runs, so code called
    // from there already finds the window gone.
    hWnd->timers.clear();
    hWnd->alive = false;
    LiveWindows().erase(hWnd);
    if (hWnd->parent != nullptr) {
        auto& siblings = hWnd->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), hWnd), siblings.end());
    }
    if (hWnd->object != nullptr) hWnd->object->HandleGone();
    hWnd->object = nullptr;
    if (QWidget* widget = hWnd->widget) {
        widget->hide();
        // Deletion waits for the event loop, so a handler still running on this widget can return.
        widget->deleteLater();
    }
}
