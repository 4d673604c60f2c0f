// Window handles on Qt widgets, message dispatch and the platform's default handling.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractButton>
#include <QGroupBox>
#include <QPainter>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/mfc/controls.h"
#include "platform/mfc/dc.h"
#include "platform/mfc/device_context.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/window_handle.h"
#include "platform/mfc/window_surface.h"

namespace {

// Dynamic property that links a widget back to its handle. RegisterWindow stores the pointer as
// void* and HandleOfWidget reads it; a widget that was never registered has no such property and
// yields null.
constexpr char kHandleProperty[] = "capture.hwnd";
constexpr WPARAM SC_CLOSE_COMMAND = 0xF060;
constexpr WPARAM SC_MINIMIZE_COMMAND = 0xF020;
constexpr WPARAM SC_RESTORE_COMMAND = 0xF120;

// Handles that may still be dereferenced. RegisterWindow adds one; DestroyWindowHandle or the
// widget's destroyed signal takes it out, whichever comes first.
std::unordered_set<HWND>& LiveWindows()
{
    static std::unordered_set<HWND> windows;
    return windows;
}

// The message being dispatched, so Default() knows what it continues.
struct DispatchFrame {
    HWND hWnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Set by DefWindowProc and returned by DispatchToWindow, so the caller learns whether the
    // platform's own handling was wanted.
    bool defaultRequested;
};
// A stack because dispatches nest: BeginPaint sends WM_ERASEBKGND while WM_PAINT is still being
// handled. The innermost message is at the back.
std::vector<DispatchFrame>& DispatchStack()
{
    static std::vector<DispatchFrame> stack;
    return stack;
}

QString ToQString(LPCTSTR text) { return QString::fromUtf8(text != nullptr ? text : ""); }

// Windows inserts into a sorted list without regard to letter case.
int SortedInsertIndex(QComboBox* combo, const QString& text)
{
    int index = 0;
    // Equal texts count as smaller, so a new item goes after those it matches: adding "ALPHA" to
    // "Alpha", "beta" passes index 0 and stops at 1.
    while (index < combo->count() && QString::compare(combo->itemText(index), text, Qt::CaseInsensitive) <= 0)
        ++index;
    return index;
}

LRESULT ComboMessage(HWND hWnd, QComboBox* combo, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* text = reinterpret_cast<LPCTSTR>(lParam);
    // Changes made by the program must not look like the user's choice, so the combo's signals
    // stay off for the whole call.
    const QSignalBlocker quiet(combo);
    switch (message) {
    case CB_ADDSTRING: {
        const int index = (hWnd->style & CBS_SORT) != 0 ? SortedInsertIndex(combo, ToQString(text)) : combo->count();
        combo->insertItem(index, ToQString(text));
        // The count is 1 only right after the first item went in, so later additions leave an
        // existing selection alone.
        if (combo->currentIndex() != -1 && combo->count() == 1) combo->setCurrentIndex(-1);
        return index;
    }
    case CB_INSERTSTRING: {
        const int at = static_cast<int>(wParam);
        // A position of -1 or past the end appends: with three items, both -1 and 7 give index 3.
        const int index = at < 0 || at > combo->count() ? combo->count() : at;
        // Read before the insertion, which may itself change the current index.
        const int selected = combo->currentIndex();
        combo->insertItem(index, ToQString(text));
        // Qt selects the first item added to an empty list; Windows selects nothing.
        if (selected == -1) {
            combo->setCurrentIndex(-1);
            combo->setEditText(QString());
        }
        return index;
    }
    case CB_RESETCONTENT:
        combo->clear();
        combo->setEditText(QString());
        return 0;
    case CB_SETCURSEL: {
        const int index = static_cast<int>(wParam);
        // An index of -1 is the usual way to clear the selection; it takes this branch and also
        // returns CB_ERR, as on Windows.
        if (index < 0 || index >= combo->count()) {
            combo->setCurrentIndex(-1);
            combo->setEditText(QString());
            return CB_ERR;
        }
        combo->setCurrentIndex(index);
        return index;
    }
    case CB_GETCURSEL: return combo->currentIndex();
    case CB_GETCOUNT: return combo->count();
    case CB_GETLBTEXTLEN: {
        const int index = static_cast<int>(wParam);
        // Length in UTF-8 bytes without the terminating zero, so "é" counts as 2. A buffer for
        // CB_GETLBTEXT needs one byte more.
        return index < 0 || index >= combo->count() ? CB_ERR : combo->itemText(index).toUtf8().size();
    }
    case CB_GETLBTEXT: {
        const int index = static_cast<int>(wParam);
        if (index < 0 || index >= combo->count()) return CB_ERR;
        const QByteArray bytes = combo->itemText(index).toUtf8();
        // The extra byte copies the terminating zero that QByteArray keeps after its data. The
        // message carries no buffer size, so the caller must have made room beforehand.
        std::memcpy(reinterpret_cast<char*>(lParam), bytes.constData(), static_cast<size_t>(bytes.size()) + 1);
        return bytes.size();
    }
    default: return 0;
    }
}

void SetWidgetText(HWND hWnd, const QString& text)
{
    QWidget* w = hWnd->widget;
    if (w == nullptr) return;
    if (hWnd->kind == WindowKind::Dialog) SetTitleText(w, text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(text);
        // The program draws this button's text itself, so a new text shows only after another
        // WM_PAINT.
        if (hWnd->ProgramPainted()) InvalidateRect(hWnd, nullptr, FALSE);
    } else if (auto* label = qobject_cast<QLabel*>(w)) label->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(text);
        // A Windows edit shows its text from the start after a new text.
        edit->setCursorPosition(0);
    }
    else if (auto* group = qobject_cast<QGroupBox*>(w)) group->setTitle(text);
    else if (auto* combo = qobject_cast<QComboBox*>(w)) combo->setEditText(text);
    else SetTitleText(w, text);
}

// Answers the default WM_PAINT of an owner-drawn button by filling a DRAWITEMSTRUCT and calling
// DrawItem on the attached object. If that object is not a CButton, nothing is drawn beyond the
// background BeginPaint has erased.
void PaintOwnerDrawnButton(HWND hWnd, HDC hDC)
{
    auto* button = dynamic_cast<CButton*>(hWnd->wnd);
    if (button == nullptr) return;
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(hWnd->id);
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = OwnerDrawState(hWnd);
    hWnd->drawnState = item.itemState;
    item.hwndItem = hWnd;
    item.hDC = hDC;
    const QRect client = hWnd->ClientRect();
    item.rcItem = RECT{0, 0, client.width(), client.height()};
    // As the dialog's colour handling does for buttons: the face colour behind the item.
    const QColor face = WindowBackgroundColor(hWnd->parent != nullptr ? hWnd->parent : hWnd);
    CDC::FromHandle(hDC)->SetBkColor(RGB(face.red(), face.green(), face.blue()));
    button->DrawItem(&item);
}

// Qt shows the program's name in a window whose title is empty; a zero-width space keeps it empty.
constexpr QChar kEmptyTitle(0x200B);

}  // namespace

// Stores a placeholder for an empty title; TitleText turns it back, so the program reads the empty
// string it set. Titles should be read and written through this pair.
void SetTitleText(QWidget* widget, const QString& text)
{
    widget->setWindowTitle(text.isEmpty() ? QString(kEmptyTitle) : text);
}

QString TitleText(const QWidget* widget)
{
    const QString title = widget->windowTitle();
    return title == QString(kEmptyTitle) ? QString() : title;
}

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

// The client area starts at (0, 0) in its own coordinates, not the widget's: a 100x50 widget with
// a border of 3 gives 94x44. A widget smaller than its borders gives zero, never a negative size.
QRect HWND__::ClientRect() const
{
    if (widget == nullptr) return QRect();
    const QSize size = widget->size();
    return QRect(0, 0, std::max(0, size.width() - 2 * borderWidth), std::max(0, size.height() - 2 * borderWidth));
}

HWND HandleOfWidget(const QObject* widget)
{
    if (widget == nullptr) return nullptr;
    const QVariant value = widget->property(kHandleProperty);
    return value.isValid() ? static_cast<HWND>(value.value<void*>()) : nullptr;
}

QWidget* WidgetOf(HWND hWnd) { return IsWindow(hWnd) ? hWnd->widget.data() : nullptr; }

// The set is searched by pointer value before alive is read. A handle already deleted is no longer
// in the set, so its memory is not touched.
BOOL IsWindow(HWND hWnd) { return hWnd != nullptr && LiveWindows().count(hWnd) != 0 && hWnd->alive ? TRUE : FALSE; }

HWND RegisterWindow(QWidget* widget, WindowKind kind, HWND parent, int id, DWORD style, DWORD exStyle)
{
    // Owned by the widget in effect: the handler of its destroyed signal below is where the handle
    // is deleted.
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
        // The wrapper is deleted along with the handle, so it is detached first and its destructor
        // finds no window.
        if (handle->ownWrapper != nullptr) handle->ownWrapper->m_hWnd = nullptr;
        delete handle;
    });
    return handle;
}

bool DispatchToWindow(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // A dead handle counts as unhandled, and *result keeps the caller's value; SendMessage
    // therefore returns its initial 0.
    if (!IsWindow(hWnd)) return true;
    DispatchStack().push_back({hWnd, message, wParam, lParam, false});
    CWnd* target = CWnd::FromHandle(hWnd);
    const LRESULT value = target->WindowProc(message, wParam, lParam);
    // Fetched from the stack again after the call, since nested dispatches may have moved the
    // vector's storage.
    const bool defaultRequested = DispatchStack().back().defaultRequested;
    DispatchStack().pop_back();
    if (result != nullptr) *result = value;
    return defaultRequested;
}

// The platform's own handling of a message; messages that came from Qt events
// are handed back to Qt by the caller of DispatchToWindow.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND hWnd = m_hWnd;
    if (!IsWindow(hWnd)) return 0;
    // Searches from the innermost message outwards and marks the first frame with the same window
    // and message. With WM_PAINT and WM_ERASEBKGND both open, default erasing marks only the
    // erase. A call that matches no frame marks nothing.
    for (auto it = DispatchStack().rbegin(); it != DispatchStack().rend(); ++it) {
        if (it->hWnd == hWnd && it->message == message) {
            it->defaultRequested = true;
            break;
        }
    }
    QWidget* widget = hWnd->widget;
    switch (message) {
    case WM_PAINT: {
        if (!hWnd->ProgramPainted()) return 0;
        PAINTSTRUCT paint;
        // BeginPaint erases the background if that is due, so this pair alone paints a plain
        // dialog, and a button's DrawItem starts on a fresh background.
        HDC hDC = BeginPaint(hWnd, &paint);
        if (hWnd->kind == WindowKind::PushButton) PaintOwnerDrawnButton(hWnd, hDC);
        EndPaint(hWnd, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
    case WM_ICONERASEBKGND: {
        auto hDC = reinterpret_cast<HDC>(wParam);
        if (hDC == nullptr) return 0;
        const QColor colour = WindowBackgroundColor(hWnd);
        // Larger than any window on purpose: the clip of the paint context limits the fill to the
        // part being painted.
        RECT all{-1000000, -1000000, 1000000, 1000000};
        CDC::FromHandle(hDC)->FillSolidRect(&all, RGB(colour.red(), colour.green(), colour.blue()));
        return 1;
    }
    case WM_SYSCOMMAND:
        // The low four bits of a system command are not part of its number: 0xF063 masks to 0xF060
        // and closes.
        switch (wParam & 0xFFF0) {
        // Sent as a message rather than acted on here, so the window's message map can handle
        // WM_CLOSE first.
        case SC_CLOSE_COMMAND: SendMessage(WM_CLOSE); break;
        case SC_MINIMIZE_COMMAND: widget->showMinimized(); break;
        case SC_RESTORE_COMMAND: widget->showNormal(); break;
        default: break;
        }
        return 0;
    case WM_CLOSE:
        // Closing a dialog takes the same path as its Cancel button, so the dialog's own handler
        // decides how it ends.
        if (hWnd->kind == WindowKind::Dialog) SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        else DestroyWindow();
        return 0;
    case WM_SETTEXT: SetWidgetText(hWnd, ToQString(reinterpret_cast<LPCTSTR>(lParam))); return TRUE;
    default: break;
    }
    if (message >= CB_ADDSTRING && message <= CB_SETCURSEL) {
        if (auto* combo = qobject_cast<QComboBox*>(widget)) return ComboMessage(hWnd, combo, message, wParam, lParam);
    }
    return 0;
}

LRESULT CWnd::Default()
{
    if (DispatchStack().empty()) return 0;
    // The reference points into the stack, but its values are copied as arguments before any
    // nested dispatch can move the storage.
    const DispatchFrame& frame = DispatchStack().back();
    // Only the innermost message can be continued, and only by the window it was sent to.
    if (frame.hWnd != m_hWnd) return 0;
    return DefWindowProc(frame.message, frame.wParam, frame.lParam);
}

void EnsureSurface(HWND hWnd)
{
    const QSize size = hWnd->ClientRect().size();
    if (hWnd->surface.size() == size) return;
    QImage surface(size, QImage::Format_RGB32);
    const QColor colour = WindowBackgroundColor(hWnd);
    surface.fill(colour);
    hWnd->surface = surface;
    // The overlay must match the surface in size; WindowSurface makes a new one when it is next
    // needed.
    hWnd->overlay = QImage();
    hWnd->invalid = true;
    hWnd->erase = true;
}

void PaintProgramWindow(HWND hWnd, QWidget* widget, const QRect& area)
{
    EnsureSurface(hWnd);
    if (hWnd->invalid) {
        // Cleared before WM_PAINT goes out, so an InvalidateRect made by the handler survives and
        // brings another paint.
        hWnd->invalid = false;
        // A fresh paint replaces whatever a window DC drew above the children.
        if (!hWnd->overlay.isNull()) {
            hWnd->overlay = QImage();
            if (hWnd->overlayWidget != nullptr) hWnd->overlayWidget->update();
        }
        DispatchToWindow(hWnd, WM_PAINT, 0, 0);
        // The handler may have destroyed the window, after which its surface must not be shown.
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
        // The three rings lie 0, 1 and 2 pixels in from the edge. With a borderWidth below 3, the
        // surface drawn last covers the inner ones.
        const QRect inner = outer.adjusted(1, 1, -1, -1);
        painter.setPen(QColor(105, 105, 105));
        painter.drawLine(inner.topLeft(), inner.topRight());
        painter.drawLine(inner.topLeft(), inner.bottomLeft());
        painter.setPen(QColor(227, 227, 227));
        painter.drawLine(inner.bottomLeft(), inner.bottomRight());
        painter.drawLine(inner.topRight(), inner.bottomRight());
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

QImage* WindowSurface(HWND hWnd, bool painting)
{
    if (!IsWindow(hWnd) || !hWnd->ProgramPainted()) return nullptr;
    EnsureSurface(hWnd);
    // Painting goes to the surface beneath the children. Drawing at other times goes to the
    // overlay, unless there are no children to draw above.
    if (painting || hWnd->children.empty()) return &hWnd->surface;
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
    // From client to widget coordinates: with a border of 3, client (0, 0) is widget (3, 3), where
    // PaintProgramWindow puts the surface.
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
    // Without a recorded rectangle, as after a first sizing, the whole client area is painted.
    const QRect rect = hWnd->paintRect.isValid() ? hWnd->paintRect.intersected(client) : client;
    // Reset before any handler runs, so what is invalidated during the paint is collected for the
    // next one.
    hWnd->paintRect = QRect();
    HDC hDC = CreateWindowSurfaceDC(hWnd, true, rect);
    paint->hdc = hDC;
    paint->fErase = hWnd->erase ? TRUE : FALSE;
    // QRect's right and bottom are the last pixels inside, RECT's lie just past them: a 10-pixel
    // width from 0 has right() 9 and becomes 10.
    paint->rcPaint = RECT{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
    if (hWnd->erase) {
        hWnd->erase = false;
        DispatchToWindow(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hDC), 0);
    }
    return hDC;
}

// Painting runs inside the widget's paint event, which shows the surface next.
BOOL EndPaint(HWND, const PAINTSTRUCT* paint)
{
    if (paint == nullptr || paint->hdc == nullptr) return FALSE;
    DeleteWindowSurfaceDC(paint->hdc);
    return TRUE;
}

BOOL InvalidateRect(HWND hWnd, LPCRECT lpRect, BOOL bErase)
{
    QWidget* widget = WidgetOf(hWnd);
    if (widget == nullptr) return FALSE;
    const QRect client = hWnd->ClientRect();
    // The reverse of the conversion in BeginPaint: {0, 0, 10, 10} becomes the corners (0, 0) and
    // (9, 9).
    const QRect rect = lpRect != nullptr ? QRect(QPoint(lpRect->left, lpRect->top), QPoint(lpRect->right - 1, lpRect->bottom - 1)) : client;
    // Areas add up to their bounding rectangle until the next BeginPaint, so two distant corners
    // also repaint what lies between them.
    hWnd->paintRect = hWnd->paintRect.isValid() ? hWnd->paintRect.united(rect) : rect;
    hWnd->invalid = true;
    // A request to erase stays until the paint; a later call with FALSE does not withdraw it.
    if (bErase) hWnd->erase = true;
    widget->update();
    return TRUE;
}

LRESULT SendMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    DispatchToWindow(hWnd, message, wParam, lParam, &result);
    return result;
}

BOOL PostMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    QWidget* widget = WidgetOf(hWnd);
    if (widget == nullptr) return FALSE;
    // Runs from the event loop after the current handler returns. The widget is the call's
    // context, so Qt drops the call if the widget is deleted first. Only the values are copied:
    // whatever lParam points to must live until delivery.
    QMetaObject::invokeMethod(
        widget, [hWnd, message, wParam, lParam] { DispatchToWindow(hWnd, message, wParam, lParam); }, Qt::QueuedConnection);
    return TRUE;
}

void DestroyWindowHandle(HWND hWnd)
{
    if (!IsWindow(hWnd)) return;
    // Sent while the handle and its children are still alive, so the handler can reach its
    // controls. It may also destroy the window itself, hence the second check.
    DispatchToWindow(hWnd, WM_DESTROY, 0, 0);
    if (!IsWindow(hWnd)) return;
    // Works on a copy because each child removes itself from this list as it is destroyed.
    for (HWND child : std::vector<HWND>(hWnd->children)) DestroyWindowHandle(child);
    hWnd->timers.clear();
    hWnd->alive = false;
    LiveWindows().erase(hWnd);
    if (hWnd->parent != nullptr) {
        auto& siblings = hWnd->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), hWnd), siblings.end());
    }
    // The attached object is only detached, not deleted; it may outlive its window.
    if (hWnd->wnd != nullptr) hWnd->wnd->m_hWnd = nullptr;
    hWnd->wnd = nullptr;
    if (QWidget* widget = hWnd->widget) {
        widget->hide();
        // Deferred because this may run inside one of the widget's own events. Its destroyed
        // signal later deletes the handle.
        widget->deleteLater();
    }
}
