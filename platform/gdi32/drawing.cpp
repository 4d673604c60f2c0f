// Drawing into a context's pixels: rectangles, lines, rounded rectangles, icons and copies.
#include <algorithm>
#include <vector>

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include "platform/gdi32/device_context.h"
#include "platform/gdi32/gdi_functions.h"

QRgb OpaqueRgb(COLORREF color)
{
    return qRgb(GetRValue(color), GetGValue(color), GetBValue(color));
}

// An empty result covers a missing context, a missing target and a clip that lies off the target,
// so a caller that stops on it may use the target afterwards. The hook runs before the clip is
// read, and it runs on every call for a context with hooks and a usable target.
QRect DeviceClip(HDC hDC)
{
    if (hDC == nullptr || hDC->target == nullptr || hDC->target->isNull()) return {};
    // Every drawing asks where it may land before it lands.
    if (hDC->hooks != nullptr) hDC->hooks->beforeDrawing(hDC->hWnd);
    return hDC->clip & hDC->target->rect();
}

// Reports changed pixels for a window context outside painting; memory contexts and painting are
// left out. The rectangle may reach past the clip, since it is cut here.
void SurfaceTouched(HDC hDC, const QRect& rect)
{
    if (hDC->memory || hDC->painting || hDC->hWnd == nullptr) return;
    const QRect touched = rect & DeviceClip(hDC);
    if (!touched.isEmpty() && hDC->hooks != nullptr) hDC->hooks->changed(hDC->hWnd, touched);
}

// Both ends are included, so x0 = 3 and x1 = 5 write three pixels. Nothing is clipped here: the
// row and both columns must already lie inside the image.
void PutSpan(QImage& image, int y, int x0, int x1, QRgb rgb)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(line + x0, line + x1 + 1, rgb);
        break;
    }
    default:
        for (int x = x0; x <= x1; ++x) image.setPixel(x, y, rgb);
    }
}

// Takes device coordinates and does its own clipping, so callers pass the whole rectangle. Only
// the part really written is reported as touched.
void FillDeviceRect(HDC hDC, const QRect& rect, COLORREF color)
{
    if (rect.isEmpty()) return;  // QRect's & would turn an inverted rectangle around
    const QRect area = rect & DeviceClip(hDC);
    if (area.isEmpty()) return;
    const QRgb rgb = OpaqueRgb(color);
    for (int y = area.top(); y <= area.bottom(); ++y) PutSpan(*hDC->target, y, area.left(), area.right(), rgb);
    SurfaceTouched(hDC, area);
}

void PreparePainter(QPainter& painter, HDC hDC)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setClipRect(DeviceClip(hDC));
}

// A negative length reads up to the terminating zero; otherwise it counts UTF-8 bytes, not
// characters.
QString DeviceText(LPCSTR text, int length)
{
    if (text == nullptr) return {};
    return QString::fromUtf8(text, length);
}

// The width is the pen advance, so glyphs that overhang their cell may draw outside this size.
QSize TextExtent(HDC hDC, const QString& text)
{
    const QFontMetrics metrics(DeviceFont(hDC));
    return {metrics.horizontalAdvance(text), metrics.height()};
}

namespace {

QPoint ToDevice(HDC hDC, int x, int y)
{
    return QPoint(x, y) - hDC->windowOrg;
}

// RECT's right and bottom are exclusive while QRect's are inclusive, so the size is passed rather
// than the corner: left 10 and right 20 give width 10 and a last column of 19.
QRect ToDevice(HDC hDC, const RECT& rect)
{
    return QRect(ToDevice(hDC, rect.left, rect.top), QSize(rect.right - rect.left, rect.bottom - rect.top));
}

// Spans with x0 > x1 are dropped, so callers may pass empty ones without a test.
void PutClipped(QImage& image, const QRect& clip, int y, int x0, int x1, QRgb rgb)
{
    if (y < clip.top() || y > clip.bottom()) return;
    x0 = std::max(x0, clip.left());
    x1 = std::min(x1, clip.right());
    if (x0 <= x1) PutSpan(image, y, x0, x1, rgb);
}

// Straight lines become filled bands, one-pixel slanted lines are stepped pixel by pixel, and wide
// slanted lines go through QPainter. Both points are in device coordinates.
void DrawLine(HDC hDC, QPoint from, QPoint to)
{
    const HGDIOBJ pen = hDC->pen;
    const QRect clip = DeviceClip(hDC);
    if (from == to || clip.isEmpty()) return;
    const int width = pen->penWidth;
    if (from.y() == to.y() || from.x() == to.x()) {
        // A band across -(w/2) .. (w-1)/2 with flat ends; the end point stays undrawn.
        const bool horizontal = from.y() == to.y();
        const int a = horizontal ? from.x() : from.y();
        const int b = horizontal ? to.x() : to.y();
        // The start is kept and the end dropped in either direction: 2 to 6 covers 2..5, and 6 to
        // 2 covers 3..6.
        const int first = a < b ? a : b + 1;
        const int last = a < b ? b - 1 : a;
        const int across = horizontal ? from.y() : from.x();
        // Width 3 at 10 covers 9..11; width 2 covers 9..10, with the extra pixel on the upper or
        // left side.
        const int low = across - width / 2;
        const int high = across + (width - 1) / 2;
        const QRect band = horizontal ? QRect(QPoint(first, low), QPoint(last, high))
                                      : QRect(QPoint(low, first), QPoint(high, last));
        // FillDeviceRect clips and reports the band, so this branch returns before the report at
        // the end.
        FillDeviceRect(hDC, band, pen->color);
        return;
    }
    const QRect bounds = QRect(from, to).normalized();
    if (width == 1) {
        if (!bounds.intersects(clip)) return;
        const QRgb rgb = OpaqueRgb(pen->color);
        const int dx = std::abs(to.x() - from.x());
        const int dy = -std::abs(to.y() - from.y());
        const int sx = from.x() < to.x() ? 1 : -1;
        const int sy = from.y() < to.y() ? 1 : -1;
        // Bresenham's method for all directions: dy is held negative, and error tells which axis
        // steps next; one pass may step both. From (0,0) to (3,1) error starts at 2, and the loop
        // draws (0,0), (1,0) and (2,1), then stops at the end point without drawing it.
        int error = dx + dy;
        int x = from.x();
        int y = from.y();
        while (x != to.x() || y != to.y()) {
            PutClipped(*hDC->target, clip, y, x, x, rgb);
            const int twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x += sx;
            }
            if (twice <= dx) {
                error += dx;
                y += sy;
            }
        }
    } else {
        QPainter painter(hDC->target);
        PreparePainter(painter, hDC);
        painter.setPen(QPen(QColor(OpaqueRgb(pen->color)), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawLine(from, to);
    }
    // Widened by the pen width on each side, because a wide stroke reaches beyond the box of its
    // end points.
    SurfaceTouched(hDC, bounds.adjusted(-width, -width, width, width));
}

// Left inset of every row of a rounded rectangle: the pixel centres inside the corner
// ellipse, found for the top rows only and mirrored, so opposite corners match exactly.
std::vector<int> RowInsets(int height, int ew, int eh)
{
    std::vector<int> insets(static_cast<std::size_t>(std::max(height, 0)), 0);
    // An ellipse under two pixels either way rounds nothing, so all insets stay 0 and the corners
    // are square.
    if (ew < 2 || eh < 2) return insets;
    // Distances from the centre are doubled so that pixel centres stay whole numbers for even
    // sizes too. With ew = eh = 4, row 0 tests 9*16 + 9*16 = 288 against 256 and fails at x = 0,
    // giving inset 1; row 1 tests 9*16 + 1*16 = 160 and gives 0. A four-row shape thus gets 1, 0,
    // 0, 1.
    const qint64 a2 = qint64(ew) * ew;
    const qint64 b2 = qint64(eh) * eh;
    const int widest = (ew - 1) / 2;
    for (int j = 0; 2 * j < eh - 1 && j < height; ++j) {
        const qint64 y2 = 2 * qint64(j) - (eh - 1);
        // A row in which no tested centre falls inside keeps the middle one or two pixels of the
        // ellipse's width.
        int inset = widest;
        for (int x = 0; x < widest; ++x) {
            const qint64 x2 = 2 * qint64(x) - (ew - 1);
            if (x2 * x2 * b2 + y2 * y2 * a2 <= a2 * b2) {
                inset = x;
                break;
            }
        }
        insets[static_cast<std::size_t>(j)] = inset;
        insets[static_cast<std::size_t>(height - 1 - j)] = inset;
    }
    return insets;
}

// A rectangle with its left inset per row, which also serves for the right side. The ellipse is
// capped to the rectangle's size, so opposite corners can't overlap.
struct RoundedShape {
    QRect rect;
    std::vector<int> insets;

    RoundedShape(const QRect& r, int ew, int eh)
        : rect(r), insets(RowInsets(r.height(), std::min(ew, r.width()), std::min(eh, r.height())))
    {
    }
    // The row must lie within rect; Interior tests this before it asks for a row and its
    // neighbours.
    int Inset(int y) const { return insets[static_cast<std::size_t>(y - rect.top())]; }
    // The pixels of row y not on the one-pixel boundary, or an empty pair.
    std::pair<int, int> Interior(int y) const
    {
        if (rect.isEmpty() || y <= rect.top() || y >= rect.bottom()) return {1, 0};
        // An interior pixel needs its left, right, upper and lower neighbours inside the shape.
        // Where the next row is inset further, the boundary widens to stay connected. For columns
        // 0..9 with insets 1 above, 0 here and 0 below, edge is 0 and the interior is 1..8.
        const int neighbour = std::max(Inset(y - 1), Inset(y + 1));
        const int edge = std::max(Inset(y), neighbour - 1);
        return {rect.left() + edge + 1, rect.right() - edge - 1};
    }
};

}  // namespace

// Uses the brush passed in, not the selected one, and returns 1 even when the clip leaves nothing
// to fill.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    if (hdc == nullptr || rect == nullptr || brush == nullptr || brush->kind != HGDIOBJ__::Kind::Brush) return 0;
    const QPoint topLeft = QPoint(rect->left, rect->top) - hdc->windowOrg;
    FillDeviceRect(hdc, QRect(topLeft, QSize(rect->right - rect->left, rect->bottom - rect->top)), brush->color);
    return 1;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON hIcon)
{
    if (hdc == nullptr || hIcon == nullptr) return FALSE;
    const QRect clip = DeviceClip(hdc);
    const QRect area = QRect(QPoint(x, y) - hdc->windowOrg, hIcon->image.size()) & clip;
    if (area.isEmpty()) return TRUE;
    QPainter painter(hdc->target);
    PreparePainter(painter, hdc);
    painter.drawImage(QPoint(x, y) - hdc->windowOrg, hIcon->image);
    // The painter is finished before the hook hears of the change, so the pixels are complete by
    // then.
    painter.end();
    SurfaceTouched(hdc, area);
    return TRUE;
}

void FillSolidRect(HDC hdc, const RECT* rect, COLORREF color)
{
    if (hdc == nullptr || rect == nullptr) return;
    hdc->bkColor = color;
    FillDeviceRect(hdc, ToDevice(hdc, *rect), color);
}

BOOL LineTo(HDC hdc, int x, int y)
{
    if (hdc == nullptr) return FALSE;
    DrawLine(hdc, hdc->position - hdc->windowOrg, ToDevice(hdc, x, y));
    // The position is kept in logical coordinates and moves even when nothing was visible, so the
    // next line starts here under whatever window origin is then set.
    hdc->position = QPoint(x, y);
    return TRUE;
}

// Draws outline and filling row by row from two shapes: outer bounds the pen, and the interior of
// inner takes the brush.
BOOL RoundRect(HDC hdc, int x1, int y1, int x2, int y2, int x3, int y3)
{
    if (hdc == nullptr) return FALSE;
    const QRect clip = DeviceClip(hdc);
    // The corners may come in any order, and the larger coordinates are exclusive: 0 and 10 cover
    // pixels 0..9.
    QRect rect(ToDevice(hdc, std::min(x1, x2), std::min(y1, y2)), QSize(std::abs(x2 - x1), std::abs(y2 - y1)));
    if (rect.isEmpty() || clip.isEmpty()) return TRUE;
    const HGDIOBJ pen = hdc->pen;
    const int penWidth = pen->penWidth;
    int ew = std::abs(x3);
    int eh = std::abs(y3);
    if (penWidth > 1 && pen->penStyle != PS_INSIDEFRAME) {
        // A wide pen is centred on the outline, as its lines are.
        rect.adjust(-(penWidth / 2), -(penWidth / 2), (penWidth - 1) / 2, (penWidth - 1) / 2);
        // The ellipse grows by as much as the rectangle did: a pen of width 3 adds one pixel on
        // each side, so two in all.
        if (ew > 0) ew += penWidth - 1;
        if (eh > 0) eh += penWidth - 1;
    }
    const RoundedShape outer(rect, ew, eh);
    // Interior already strips one boundary pixel, so the shape shrinks by one less than the pen
    // width; a pen of width 1 uses the same rectangle for both.
    const int inward = penWidth - 1;
    const RoundedShape inner(rect.adjusted(inward, inward, -inward, -inward), std::max(ew - 2 * inward, 0),
                             std::max(eh - 2 * inward, 0));
    QImage& image = *hdc->target;
    const QRgb penRgb = OpaqueRgb(pen->color);
    const QRgb brushRgb = OpaqueRgb(hdc->brush->color);
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const int left = rect.left() + outer.Inset(y);
        const int right = rect.right() - outer.Inset(y);
        const auto [first, last] = inner.Interior(y);
        // Rows above, below or too narrow for the interior belong wholly to the pen.
        if (first > last) {
            PutClipped(image, clip, y, left, right, penRgb);
            continue;
        }
        PutClipped(image, clip, y, left, first - 1, penRgb);
        PutClipped(image, clip, y, first, last, brushRgb);
        PutClipped(image, clip, y, last + 1, right, penRgb);
    }
    SurfaceTouched(hdc, rect);
    return TRUE;
}

BOOL BitBlt(HDC hdc, int x, int y, int nWidth, int nHeight, HDC source, int xSrc, int ySrc, DWORD dwRop)
{
    if (hdc == nullptr || source == nullptr || dwRop != SRCCOPY) return FALSE;
    if (hdc->target == nullptr || source->target == nullptr) return FALSE;
    if (nWidth <= 0 || nHeight <= 0) return TRUE;
    const QPoint dest = ToDevice(hdc, x, y);
    // Adding shift to a target pixel gives its source pixel. If target column 10 asks for source
    // column -2, shift is -12, so source column 0 lands on 12 and the copy can't begin left of it.
    const QPoint shift = ToDevice(source, xSrc, ySrc) - dest;
    const QRect area =
        QRect(dest, QSize(nWidth, nHeight)) & DeviceClip(hdc) & source->target->rect().translated(-shift);
    if (area.isEmpty()) return TRUE;
    const QRect from = area.translated(shift);
    // Painting an image onto itself is undefined: copy the part first.
    const QImage copy = source->target == hdc->target ? source->target->copy(from) : QImage();
    QPainter painter(hdc->target);
    PreparePainter(painter, hdc);
    // Source mode replaces the target pixels instead of blending by alpha.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (copy.isNull())
        painter.drawImage(area.topLeft(), *source->target, from);
    else
        painter.drawImage(area.topLeft(), copy);
    painter.end();
    SurfaceTouched(hdc, area);
    return TRUE;
}
