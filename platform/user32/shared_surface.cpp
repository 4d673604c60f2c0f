// Surfaces the X server reads from shared memory (MIT-SHM): a put request shows a
// changed rectangle, and a small request behind it tells when the server has read it,
// so the next drawing never changes a picture while it is being read. The reply comes
// to the toolkit's reading thread; the user-interface thread asks for it only before it
// draws again, a tick later, when it has long arrived.
#include "platform/user32/shared_surface.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/user32/window_handle.h"

namespace {

xcb_connection_t* Connection()
{
    if (qGuiApp == nullptr) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// The surface's pixels (QImage::Format_RGB32, 0xffRRGGBB in memory order of this
// processor) are the window's pixels only in a 24-bit true-colour visual of 32 bits a
// pixel, in the byte order of this processor.
bool SameFormat(xcb_connection_t* c, xcb_window_t window)
{
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(c, window);
    const xcb_get_window_attributes_cookie_t attributesCookie = xcb_get_window_attributes(c, window);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, geometryCookie, nullptr);
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(c, attributesCookie, nullptr);
    const bool known = geometry != nullptr && attributes != nullptr && geometry->depth == 24;
    const xcb_visualid_t visualId = attributes != nullptr ? attributes->visual : 0;
    std::free(geometry);
    std::free(attributes);
    if (!known) return false;

    const xcb_setup_t* setup = xcb_get_setup(c);
    const bool lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    if (lsbFirst != (Q_BYTE_ORDER == Q_LITTLE_ENDIAN)) return false;
    bool fourBytes = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem != 0; xcb_format_next(&f))
        if (f.data->depth == 24) fourBytes = f.data->bits_per_pixel == 32;
    if (!fourBytes) return false;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem != 0; xcb_screen_next(&s))
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem != 0; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem != 0; xcb_visualtype_next(&v))
                if (v.data->visual_id == visualId)
                    return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                           v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
    return false;
}

// A label without text or picture (a transparent one the program keeps empty) paints
// nothing over what lies under it.
bool PaintsNothing(const QWidget* widget)
{
    const auto* label = qobject_cast<const QLabel*>(widget);
    return label != nullptr && !label->autoFillBackground() && label->text().isEmpty() && label->pixmap().isNull();
}

bool FitsRequest(const QRect& r)
{
    constexpr int most = std::numeric_limits<int16_t>::max();
    return r.left() >= 0 && r.top() >= 0 && r.right() < most && r.bottom() < most;
}

}  // namespace

class SharedSurface : public QObject, public SharedMemorySurface {
public:
    // The window's surface moved into memory shared with the server, or null where that cannot be.
    static std::unique_ptr<SharedSurface> Make(HWND hWnd);
    ~SharedSurface() override;

    const uchar* Memory() const { return m_memory; }
    bool Show(HWND hWnd, const QRect& rect);
    void AwaitRead();

protected:
    // The toolkit's backing store does not hold the pictures shown past it: when the
    // server asks for the window again, the toolkit repaints the surface's window.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_watched && event->type() == QEvent::Expose && m_widget != nullptr) m_widget->update();
        return false;
    }

private:
    SharedSurface() = default;

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_gcontext_t m_gc = 0;
    xcb_shm_seg_t m_segment = 0;
    uchar* m_memory = nullptr;
    QSize m_size;
    QPointer<QWindow> m_watched;
    QPointer<QWidget> m_widget;
    unsigned int m_fence = 0;
    bool m_fencePending = false;
};

std::unique_ptr<SharedSurface> SharedSurface::Make(HWND hWnd)
{
    QWidget* widget = WidgetOf(hWnd);
    QImage& surface = hWnd->surface;
    if (widget == nullptr || surface.isNull() || surface.format() != QImage::Format_RGB32) return nullptr;
    QWidget* top = widget->window();
    xcb_connection_t* c = Connection();
    if (c == nullptr || top->windowHandle() == nullptr || top->internalWinId() == 0) return nullptr;
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (shm == nullptr || shm->present == 0) return nullptr;
    const auto window = static_cast<xcb_window_t>(top->internalWinId());
    if (!SameFormat(c, window)) return nullptr;

    const auto bytes = static_cast<size_t>(surface.width()) * static_cast<size_t>(surface.height()) * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void* memory = shmat(id, nullptr, 0);
    std::unique_ptr<SharedSurface> shared(new SharedSurface);
    shared->m_connection = c;
    shared->m_segment = xcb_generate_id(c);
    // The server cannot reach this process's memory when it runs elsewhere (a forwarded
    // display): it says so here, once.
    xcb_generic_error_t* error =
        memory == reinterpret_cast<void*>(-1)
            ? nullptr
            : xcb_request_check(c, xcb_shm_attach_checked(c, shared->m_segment, static_cast<uint32_t>(id), 1));
    const bool attached = memory != reinterpret_cast<void*>(-1) && error == nullptr;
    std::free(error);
    // Gone with the last detachment, also when this process is killed.
    shmctl(id, IPC_RMID, nullptr);
    if (!attached) {
        if (memory != reinterpret_cast<void*>(-1)) shmdt(memory);
        shared->m_connection = nullptr;
        return nullptr;
    }
    shared->m_memory = static_cast<uchar*>(memory);
    shared->m_size = surface.size();
    shared->m_window = window;
    shared->m_gc = xcb_generate_id(c);
    const uint32_t noExposures = 0;
    xcb_create_gc(c, shared->m_gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);

    const auto row = static_cast<size_t>(surface.width()) * 4;
    for (int y = 0; y < surface.height(); ++y)
        std::memcpy(shared->m_memory + static_cast<size_t>(y) * row, surface.constScanLine(y), row);
    surface = QImage(shared->m_memory, surface.width(), surface.height(), static_cast<qsizetype>(row),
                     QImage::Format_RGB32);
    shared->m_watched = top->windowHandle();
    shared->m_widget = widget;
    shared->m_watched->installEventFilter(shared.get());
    return shared;
}

SharedSurface::~SharedSurface()
{
    if (m_watched != nullptr) m_watched->removeEventFilter(this);
    // At the toolkit's end its connection may be gone already, and the server with it.
    if (m_connection != nullptr && m_connection == Connection()) {
        if (m_fencePending) xcb_discard_reply(m_connection, m_fence);
        xcb_free_gc(m_connection, m_gc);
        xcb_shm_detach(m_connection, m_segment);
        xcb_flush(m_connection);
    }
    if (m_memory != nullptr) shmdt(m_memory);
}

bool SharedSurface::Show(HWND hWnd, const QRect& rect)
{
    QWidget* widget = WidgetOf(hWnd);
    QWidget* top = widget->window();
    if (top->windowHandle() != m_watched || top->internalWinId() != m_window || top->devicePixelRatioF() != 1.0)
        return false;
    // The client area in the top window's coordinates, less what its parents cut off. A
    // widget above it leaves the picture to the toolkit, which paints that widget over it.
    QRect shown = widget->rect();
    for (QWidget* w = widget; !w->isWindow(); w = w->parentWidget()) {
        QWidget* parent = w->parentWidget();
        shown.translate(w->pos());
        const QObjectList& siblings = parent->children();
        for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
            auto* above = qobject_cast<QWidget*>(siblings[i]);
            if (above != nullptr && !above->isWindow() && above->isVisible() && above->geometry().intersects(shown) &&
                !PaintsNothing(above))
                return false;
        }
        shown &= parent->rect();
    }
    const QPoint origin = widget->mapTo(top, QPoint(hWnd->borderWidth, hWnd->borderWidth));
    const QRect area = rect.translated(origin) & shown & QRect(origin, m_size);
    if (area.isEmpty()) return true;
    if (!FitsRequest(area) || !FitsRequest(QRect(QPoint(0, 0), m_size))) return false;

    const QPoint from = area.topLeft() - origin;
    xcb_shm_put_image(m_connection, m_window, m_gc, static_cast<uint16_t>(m_size.width()),
                      static_cast<uint16_t>(m_size.height()), static_cast<uint16_t>(from.x()),
                      static_cast<uint16_t>(from.y()), static_cast<uint16_t>(area.width()),
                      static_cast<uint16_t>(area.height()), static_cast<int16_t>(area.x()),
                      static_cast<int16_t>(area.y()), 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, m_segment, 0);
    if (m_fencePending) xcb_discard_reply(m_connection, m_fence);
    // Unchecked: a checked request keeps a record of its own for the reply, allocated each time.
    m_fence = xcb_get_input_focus_unchecked(m_connection).sequence;
    m_fencePending = true;
    xcb_flush(m_connection);
    return true;
}

void SharedSurface::AwaitRead()
{
    if (!m_fencePending) return;
    m_fencePending = false;
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus_cookie_t{m_fence}, nullptr));
}

bool ShowSurfaceDirectly(HWND hWnd, const QRect& rect)
{
    if (!IsWindow(hWnd) || hWnd->sharedSurfaceRefused || !hWnd->children.empty()) return false;
    QWidget* widget = WidgetOf(hWnd);
    if (widget == nullptr || !widget->isVisible()) return false;
    // A new surface (the window's size changed) moves in anew.
    auto* shared = static_cast<SharedSurface*>(hWnd->sharedSurface.get());
    if (shared == nullptr || shared->Memory() != hWnd->surface.constBits()) {
        hWnd->sharedSurface.reset();
        std::unique_ptr<SharedSurface> made = SharedSurface::Make(hWnd);
        shared = made.get();
        hWnd->sharedSurface = std::move(made);
        if (shared == nullptr) {
            hWnd->sharedSurfaceRefused = true;
            return false;
        }
    }
    return shared->Show(hWnd, rect);
}

void AwaitSurfaceRead(HWND hWnd)
{
    if (IsWindow(hWnd) && hWnd->sharedSurface != nullptr)
        static_cast<SharedSurface*>(hWnd->sharedSurface.get())->AwaitRead();
}
