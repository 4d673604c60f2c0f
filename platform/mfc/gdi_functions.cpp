/*
 * Implements drawing objects, device contexts and basic drawing on top of QImage and QPainter.
 * Objects count the contexts they are selected in: SelectHandle adds a selection, ReleaseSelection
 * removes one, and an object deleted while selected dies with its last release. A context draws
 * into its target, which is either a window surface or the selected bitmap. Drawing functions
 * subtract the window origin, cut the result to DeviceClip, write the pixels and then report the
 * changed area through SurfaceTouched.
 */
#include <algorithm>
#include <map>
#include <memory>

#include <QFontMetrics>
#include <QPainter>

#include "platform/mfc/device_context.h"
#include "platform/mfc/dib_rows.h"
#include "platform/mfc/fonts.h"
#include "platform/mfc/resources.h"
#include "platform/mfc/window.h"
#include "platform/mfc/window_surface.h"
#include "platform/win32/gdi.h"

// ---- objects ----

HGDIOBJ__::~HGDIOBJ__()
{
    // Neither the wrapper nor a holder may delete this handle again.
    if (wrapper) wrapper->m_hObject = nullptr;
    if (owner != nullptr) owner->m_hObject = nullptr;
}

namespace {

// The stock mark makes DeleteObject succeed without deleting, so callers may treat these objects
// like their own.
HGDIOBJ NewStock(HGDIOBJ__::Kind kind, COLORREF color)
{
    auto* object = new HGDIOBJ__(kind);
    object->color = color;
    object->stock = true;
    return object;
}

}  // namespace

// Stock objects live for the whole process and are never deleted.
HGDIOBJ StockPen()
{
    static HGDIOBJ const pen = NewStock(HGDIOBJ__::Kind::Pen, RGB(0, 0, 0));
    return pen;
}

HGDIOBJ StockBrush()
{
    static HGDIOBJ const brush = NewStock(HGDIOBJ__::Kind::Brush, RGB(255, 255, 255));
    return brush;
}

// Undoes one selection and returns false if that deleted the object; the caller must not touch the
// handle afterwards. Null is accepted because a slot may have been empty.
bool ReleaseSelection(HGDIOBJ object)
{
    if (object == nullptr) return true;
    --object->selections;
    if (object->selections == 0 && object->deletePending) {
        delete object;
        return false;
    }
    return true;
}

// Puts the object into its slot and hands the replaced one out through previous without releasing
// it. The caller must pass that one to ReleaseSelection, or its count never drops. On false
// nothing has changed and previous is not written.
bool SelectHandle(HDC hDC, HGDIOBJ object, HGDIOBJ* previous)
{
    if (hDC == nullptr || object == nullptr || object->deletePending) return false;
    HGDIOBJ* slot = nullptr;
    switch (object->kind) {
    case HGDIOBJ__::Kind::Pen:
        slot = &hDC->pen;
        break;
    case HGDIOBJ__::Kind::Brush:
        slot = &hDC->brush;
        break;
    case HGDIOBJ__::Kind::Bitmap:
        // A bitmap goes into one memory context at a time.
        if (!hDC->memory || (object->selections > 0 && hDC->bitmap != object)) return false;
        // A context's own one-pixel bitmap dies with it, so it stays there.
        if (object->stock && object != hDC->defaultBitmap.get()) return false;
        slot = &hDC->bitmap;
        // Drawing now goes straight into the bitmap's own pixels, and the clip covers the whole
        // bitmap whatever it was before.
        hDC->target = &object->image;
        hDC->clip = object->image.rect();
        break;
    }
    *previous = *slot;
    *slot = object;
    // Selecting the object that is already there is harmless: its count goes from 1 to 2, and the
    // caller's release of previous brings it back to 1.
    ++object->selections;
    return true;
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    auto* pen = new HGDIOBJ__(HGDIOBJ__::Kind::Pen);
    pen->penStyle = style;
    // A width of 0 or less becomes one pixel.
    pen->penWidth = std::max(width, 1);
    pen->color = color;
    return pen;
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    auto* brush = new HGDIOBJ__(HGDIOBJ__::Kind::Brush);
    brush->color = color;
    return brush;
}

HBITMAP CreateBitmapObject(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // QImage is null for sizes of 0 or less and when memory runs out.
    if (image.isNull()) return nullptr;
    // A new QImage has undefined contents.
    image.fill(Qt::black);
    auto* bitmap = new HGDIOBJ__(HGDIOBJ__::Kind::Bitmap);
    bitmap->image = std::move(image);
    return bitmap;
}

BOOL DeleteObject(HGDIOBJ object)
{
    if (object == nullptr) return FALSE;
    if (object->stock) return TRUE;
    // The holder forgets the handle first, so its later use or destruction cannot reach a deleted
    // object.
    if (object->owner != nullptr) {
        object->owner->m_hObject = nullptr;
        object->owner = nullptr;
    }
    // A context may still point to the object. It is marked instead, SelectHandle refuses it from
    // now on, and the last ReleaseSelection deletes it.
    if (object->selections > 0)
        object->deletePending = true;
    else
        delete object;
    return TRUE;
}

// ---- contexts ----

HDC__::HDC__() : pen(StockPen()), brush(StockBrush())
{
    // The initializers filled the slots without SelectHandle, so their selections are counted here
    // to match the releases in the destructor.
    ++pen->selections;
    ++brush->selections;
}

HDC__::~HDC__()
{
    // The wrapper is destroyed with this context right after the body. With its handles cleared,
    // its destructor does not try to delete the context a second time.
    if (wrapper) {
        wrapper->m_hDC = nullptr;
        wrapper->m_hAttribDC = nullptr;
    }
    ReleaseSelection(pen);
    ReleaseSelection(brush);
    // Runs before the members are destroyed, so the context's own default bitmap still exists when
    // its count drops.
    ReleaseSelection(bitmap);
}

HDC CreateMemoryDC()
{
    auto* dc = new HDC__;
    dc->memory = true;
    // A fresh memory context holds a one-pixel bitmap of its own.
    dc->defaultBitmap = std::make_unique<HGDIOBJ__>(HGDIOBJ__::Kind::Bitmap);
    // As a stock object it is ignored by DeleteObject, which leaves the unique_ptr as its one
    // owner.
    dc->defaultBitmap->stock = true;
    dc->defaultBitmap->image = QImage(1, 1, QImage::Format_RGB32);
    dc->defaultBitmap->image.fill(Qt::white);
    HGDIOBJ none = nullptr;
    // The slot was empty before, so there is no previous bitmap to release.
    SelectHandle(dc, dc->defaultBitmap.get(), &none);
    return dc;
}

void DestroyDC(HDC hDC)
{
    delete hDC;
}

HDC CreateWindowSurfaceDC(HWND hWnd, bool painting, const QRect& clip)
{
    auto* dc = new HDC__;
    dc->hWnd = hWnd;
    dc->painting = painting;
    dc->target = WindowSurface(hWnd, painting);
    // The clip is taken as given; DeviceClip cuts it to the surface each time something is drawn.
    dc->clip = clip;
    return dc;
}

void DeleteWindowSurfaceDC(HDC hDC)
{
    DestroyDC(hDC);
}

HDC GetDC(HWND hWnd)
{
    const QImage* surface = WindowSurface(hWnd, false);
    // Without a surface the clip is empty, and the context is still returned but draws nothing.
    return CreateWindowSurfaceDC(hWnd, false, surface != nullptr ? surface->rect() : QRect());
}

int ReleaseDC(HWND, HDC hDC)
{
    if (hDC == nullptr) return 0;
    DeleteWindowSurfaceDC(hDC);
    return 1;
}

void SetDeviceClip(HDC hDC, const QRect& clip)
{
    // With a target the clip cannot reach beyond its pixels.
    hDC->clip = hDC->target != nullptr ? clip & hDC->target->rect() : clip;
}

const QFont& DeviceFont(HDC hDC)
{
    // Contexts start without a font; the system font is filled in at first use and kept.
    if (!hDC->font) {
        hDC->font = SystemFont();
    }
    return *hDC->font;
}

// ---- drawing helpers ----

QRgb OpaqueRgb(COLORREF color)
{
    return qRgb(GetRValue(color), GetGValue(color), GetBValue(color));
}

// The area that may be written, in device pixels. It is empty without a usable target, so callers
// that stop on an empty area need no separate test for one.
QRect DeviceClip(HDC hDC)
{
    if (hDC == nullptr || hDC->target == nullptr || hDC->target->isNull()) return {};
    return hDC->clip & hDC->target->rect();
}

void SurfaceTouched(HDC hDC, const QRect& rect)
{
    // Memory contexts have no window to refresh, and a painting context is already part of a
    // repaint; reporting its output would ask for another one.
    if (hDC->memory || hDC->painting || hDC->hWnd == nullptr) return;
    const QRect touched = rect & DeviceClip(hDC);
    if (!touched.isEmpty()) WindowSurfaceChanged(hDC->hWnd, touched);
}

// Fills columns x0 to x1, both included: 2 to 4 writes three pixels. Nothing is checked here, so
// the caller must have clipped the span to the image.
void PutSpan(QImage& image, int y, int x0, int x1, QRgb rgb)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // std::fill stops before its end pointer, hence the + 1.
        std::fill(line + x0, line + x1 + 1, rgb);
        break;
    }
    default:
        for (int x = x0; x <= x1; ++x) image.setPixel(x, y, rgb);
    }
}

void FillDeviceRect(HDC hDC, const QRect& rect, COLORREF color)
{
    if (rect.isEmpty()) return;  // QRect's & would turn an inverted rectangle around
    const QRect area = rect & DeviceClip(hDC);
    if (area.isEmpty()) return;
    const QRgb rgb = OpaqueRgb(color);
    // QRect's bottom and right are the last row and column inside, so both ends belong to the
    // loop.
    for (int y = area.top(); y <= area.bottom(); ++y) PutSpan(*hDC->target, y, area.left(), area.right(), rgb);
    SurfaceTouched(hDC, area);
}

void PreparePainter(QPainter& painter, HDC hDC)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Without smoothing, text and edges keep their plain colours instead of blended ones.
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setClipRect(DeviceClip(hDC));
}

QString DeviceText(LPCSTR text, int length)
{
    if (text == nullptr) return {};
    // The length counts bytes, not characters. A negative length would make Qt read up to the
    // terminating zero.
    return QString::fromUtf8(text, length);
}

QSize TextExtent(HDC hDC, const QString& text)
{
    const QFontMetrics metrics(DeviceFont(hDC));
    // The height is that of the font, so an empty text has width 0 but still a full line height.
    return {metrics.horizontalAdvance(text), metrics.height()};
}

// ---- free drawing functions ----

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    if (hdc == nullptr || rect == nullptr || brush == nullptr || brush->kind != HGDIOBJ__::Kind::Brush) return 0;
    // From logical to device coordinates: left 10 with a window origin of 4 lands on column 6.
    const QPoint topLeft = QPoint(rect->left, rect->top) - hdc->windowOrg;
    // Right and bottom are excluded: left 2 and right 5 give a width of 3, columns 2 to 4. An
    // inverted rectangle gets a negative size, which FillDeviceRect ignores.
    FillDeviceRect(hdc, QRect(topLeft, QSize(rect->right - rect->left, rect->bottom - rect->top)), brush->color);
    return 1;
}

BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int length, LPSIZE size)
{
    if (hdc == nullptr || size == nullptr || length < 0) return FALSE;
    const QSize extent = TextExtent(hdc, DeviceText(text, length));
    size->cx = extent.width();
    size->cy = extent.height();
    return TRUE;
}

// Copies a band of rows of an uncompressed 24-bit picture to the target without scaling. Returns 0
// for input it does not support, otherwise the number of scan lines, even when clipping leaves
// nothing to draw.
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* bmi, UINT colorUse)
{
    if (hdc == nullptr || bits == nullptr || bmi == nullptr || colorUse != DIB_RGB_COLORS) return 0;
    const BITMAPINFOHEADER& header = bmi->bmiHeader;
    if (header.biBitCount != 24 || header.biCompression != BI_RGB || header.biWidth <= 0 || header.biHeight == 0)
        return 0;
    const bool bottomUp = header.biHeight > 0;
    const qint64 dibWidth = header.biWidth;
    // A negative height marks a top-down picture. It is widened before the sign changes, so the
    // smallest 32-bit value does not overflow.
    const qint64 dibHeight = bottomUp ? qint64(header.biHeight) : -qint64(header.biHeight);
    // Added in 64 bits, so large values cannot wrap around and pass the test.
    if (scanLines == 0 || qint64(startScan) + scanLines > dibHeight) return 0;
    if (width == 0 || height == 0) return static_cast<int>(scanLines);

    const QRect clip = DeviceClip(hdc);
    if (clip.isEmpty()) return static_cast<int>(scanLines);
    const QPoint dest = QPoint(xDest, yDest) - hdc->windowOrg;

    // The picture rows the bits hold and the source rectangle, both counted from the picture's top;
    // a bottom-up DIB counts ySrc and the scan lines from its bottom.
    const qint64 bandTop = bottomUp ? dibHeight - startScan - scanLines : startScan;
    // For a bottom-up picture of 100 rows, ySrc 0 and height 30 give row 70 as the top; a band
    // with startScan 20 and 10 lines starts at row 70 too.
    const qint64 srcTop = bottomUp ? dibHeight - ySrc - qint64(height) : ySrc;
    // From here on the ranges include their start and exclude their end. What is shown is the
    // overlap of band, source rectangle and picture.
    const qint64 shownTop = std::max(bandTop, srcTop);
    const qint64 shownBottom = std::min(bandTop + scanLines, srcTop + qint64(height));
    const qint64 shownLeft = std::max<qint64>(xSrc, 0);
    const qint64 shownRight = std::min<qint64>(qint64(xSrc) + width, dibWidth);
    if (shownTop >= shownBottom || shownLeft >= shownRight) return static_cast<int>(scanLines);
    // Parts cut off at the left or top move the start: with xSrc -5 the first shown column is 0,
    // which lands 5 pixels right of dest.x.
    const QRect area = QRect(QPoint(int(dest.x() + shownLeft - xSrc), int(dest.y() + shownTop - srcTop)),
                             QSize(int(shownRight - shownLeft), int(shownBottom - shownTop))) &
                       clip;
    if (area.isEmpty()) return static_cast<int>(scanLines);

    // Straight into the 32-bit target, row by row: device row y shows picture row y - dest.y + srcTop,
    // which a bottom-up band holds counted from its last row.
    const qsizetype stride = (dibWidth * 3 + 3) & ~qint64(3);
    // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, and (15 + 3) with the
    // low two bits cleared gives a stride of 16.
    const auto* data = static_cast<const uchar*>(bits);
    QImage& target = *hdc->target;
    if (target.depth() != 32) return 0;  // every surface and bitmap here is 32-bit
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Row within the band, counted from the band's top. Clipping has already kept it between 0
        // and scanLines - 1.
        const qint64 k = y - dest.y() + srcTop - bandTop;
        // Bottom-up data stores the lowest row first, so with 10 lines the top row, k = 0, is row
        // 9 in memory.
        const qint64 row = bottomUp ? qint64(scanLines) - 1 - k : k;
        // The last term is the source column times three bytes: dest.x 10, area.left 12 and xSrc 3
        // give column 5, so byte 15 of the row.
        const uchar* from = data + row * stride + (qint64(area.left()) - dest.x() + xSrc) * 3;
        CopyBgrToRgb32(from, reinterpret_cast<quint32*>(target.scanLine(y)) + area.left(),
                       static_cast<std::size_t>(area.width()));
    }
    SurfaceTouched(hdc, area);
    return static_cast<int>(scanLines);
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON hIcon)
{
    if (hdc == nullptr || hIcon == nullptr) return FALSE;
    const QRect clip = DeviceClip(hdc);
    const QRect area = QRect(QPoint(x, y) - hdc->windowOrg, hIcon->image.size()) & clip;
    // An icon entirely outside the clip counts as drawn.
    if (area.isEmpty()) return TRUE;
    QPainter painter(hdc->target);
    PreparePainter(painter, hdc);
    // The whole image is passed; the painter's clip cuts it to the same area that is reported
    // below.
    painter.drawImage(QPoint(x, y) - hdc->windowOrg, hIcon->image);
    // Finishes painting on the surface before the window is told about the change.
    painter.end();
    SurfaceTouched(hdc, area);
    return TRUE;
}

int GetSystemMetrics(int nIndex)
{
    switch (nIndex) {
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    default:
        // Metrics not listed above read as 0, so add a case before relying on another one.
        return 0;
    }
}

// Builds the icon from its palette data on the first request and returns the cached one
// afterwards. The handle belongs to the cache and must not be deleted by the caller.
HICON LoadIconResource(UINT id)
{
    static std::map<UINT, std::unique_ptr<HICON__>> icons;
    if (auto found = icons.find(id); found != icons.end()) return found->second.get();
    const IconResource* resource = FindIconResource(id);
    // Failures are not cached, so an unknown id is looked up again next time.
    if (resource == nullptr || resource->width <= 0 || resource->height <= 0) return nullptr;
    auto icon = std::make_unique<HICON__>();
    icon->image = QImage(resource->width, resource->height, QImage::Format_ARGB32);
    for (int y = 0; y < resource->height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(icon->image.scanLine(y));
        for (int x = 0; x < resource->width; ++x) {
            // Pixels are stored row by row without padding: in a 32-pixel wide icon, x 5 in row 2
            // is entry 69.
            const std::size_t at = std::size_t(y) * std::size_t(resource->width) + std::size_t(x);
            const BYTE* rgb = resource->palette[resource->indices[at]];
            // Transparency is all or nothing: a marked pixel gets alpha 0 whatever its palette
            // colour, and the others are opaque.
            line[x] = resource->transparent[at] != 0 ? qRgba(0, 0, 0, 0) : qRgb(rgb[0], rgb[1], rgb[2]);
        }
    }
    // The map owns the icon through a pointer, so handles given out earlier stay valid as more
    // icons are added.
    return icons.emplace(id, std::move(icon)).first->second.get();
}
