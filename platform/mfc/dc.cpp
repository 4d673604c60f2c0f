#include "platform/mfc/dc.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include "platform/mfc/device_context.h"
#include "platform/mfc/window.h"

namespace {

// The class-library object SelectObject hands back for a handle: its holder when
// it has one of that class, or a wrapper the handle keeps.
template <class T>
T* ObjectFor(HGDIOBJ object)
{
    if (object == nullptr) return nullptr;
    if (auto* held = dynamic_cast<T*>(object->owner)) return held;
    if (!object->wrapper) {
        auto wrapper = std::make_unique<T>();
        wrapper->m_hObject = object;
        object->wrapper = std::move(wrapper);
    }
    return dynamic_cast<T*>(object->wrapper.get());
}

template <class T>
T* Select(CDC& dc, T* object, HGDIOBJ__::Kind kind)
{
    if (dc.m_hDC == nullptr || object == nullptr || object->m_hObject == nullptr || object->m_hObject->kind != kind)
        return nullptr;
    HGDIOBJ previous = nullptr;
    if (!SelectHandle(dc.m_hDC, object->m_hObject, &previous)) return nullptr;
    T* result = ObjectFor<T>(previous);
    if (!ReleaseSelection(previous)) result = nullptr;
    if (kind != HGDIOBJ__::Kind::Bitmap && dc.m_hAttribDC != nullptr && dc.m_hAttribDC != dc.m_hDC) {
        HGDIOBJ other = nullptr;
        if (SelectHandle(dc.m_hAttribDC, object->m_hObject, &other)) ReleaseSelection(other);
    }
    return result;
}

// Attributes go to both handles, as the class library keeps them in step.
template <class F>
void ForBoth(const CDC& dc, F set)
{
    if (dc.m_hDC != nullptr) set(dc.m_hDC);
    if (dc.m_hAttribDC != nullptr && dc.m_hAttribDC != dc.m_hDC) set(dc.m_hAttribDC);
}

HDC Attrib(const CDC& dc)
{
    return dc.m_hAttribDC != nullptr ? dc.m_hAttribDC : dc.m_hDC;
}

QPoint ToDevice(HDC hDC, int x, int y)
{
    return QPoint(x, y) - hDC->windowOrg;
}

QRect ToDevice(HDC hDC, const RECT& rect)
{
    return QRect(ToDevice(hDC, rect.left, rect.top), QSize(rect.right - rect.left, rect.bottom - rect.top));
}

void PutClipped(QImage& image, const QRect& clip, int y, int x0, int x1, QRgb rgb)
{
    if (y < clip.top() || y > clip.bottom()) return;
    x0 = std::max(x0, clip.left());
    x1 = std::min(x1, clip.right());
    if (x0 <= x1) PutSpan(image, y, x0, x1, rgb);
}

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
        const int first = a < b ? a : b + 1;
        const int last = a < b ? b - 1 : a;
        const int across = horizontal ? from.y() : from.x();
        const int low = across - width / 2;
        const int high = across + (width - 1) / 2;
        const QRect band = horizontal ? QRect(QPoint(first, low), QPoint(last, high))
                                      : QRect(QPoint(low, first), QPoint(high, last));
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
    SurfaceTouched(hDC, bounds.adjusted(-width, -width, width, width));
}

// Left inset of every row of a rounded rectangle: the pixel centres inside the corner
// ellipse, found for the top rows only and mirrored, so opposite corners match exactly.
std::vector<int> RowInsets(int height, int ew, int eh)
{
    std::vector<int> insets(static_cast<std::size_t>(std::max(height, 0)), 0);
    if (ew < 2 || eh < 2) return insets;
    const qint64 a2 = qint64(ew) * ew;
    const qint64 b2 = qint64(eh) * eh;
    const int widest = (ew - 1) / 2;
    for (int j = 0; 2 * j < eh - 1 && j < height; ++j) {
        const qint64 y2 = 2 * qint64(j) - (eh - 1);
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

struct RoundedShape {
    QRect rect;
    std::vector<int> insets;

    RoundedShape(const QRect& r, int ew, int eh)
        : rect(r), insets(RowInsets(r.height(), std::min(ew, r.width()), std::min(eh, r.height())))
    {
    }
    int Inset(int y) const { return insets[static_cast<std::size_t>(y - rect.top())]; }
    // The pixels of row y not on the one-pixel boundary, or an empty pair.
    std::pair<int, int> Interior(int y) const
    {
        if (rect.isEmpty() || y <= rect.top() || y >= rect.bottom()) return {1, 0};
        const int neighbour = std::max(Inset(y - 1), Inset(y + 1));
        const int edge = std::max(Inset(y), neighbour - 1);
        return {rect.left() + edge + 1, rect.right() - edge - 1};
    }
};

void PaintText(HDC hDC, QPoint topLeft, const QString& text, COLORREF color, const QRect& limit)
{
    QRect area = DeviceClip(hDC);
    if (limit.isValid()) area &= limit;
    if (area.isEmpty() || text.isEmpty()) return;
    const QFont& font = DeviceFont(hDC);
    const QFontMetrics metrics(font);
    const QPoint baseline = topLeft + QPoint(0, metrics.ascent());
    QPainter painter(hDC->target);
    PreparePainter(painter, hDC);
    painter.setClipRect(area);
    painter.setFont(font);
    painter.setPen(QColor(OpaqueRgb(color)));
    painter.drawText(baseline, text);
    painter.end();
    const QRect box(topLeft, QSize(metrics.horizontalAdvance(text), metrics.height()));
    SurfaceTouched(hDC, (box | metrics.boundingRect(text).translated(baseline)) & area);
}

}  // namespace

// ---- drawing objects ----

CGdiObject::~CGdiObject()
{
    DeleteObject();
}

BOOL CGdiObject::DeleteObject()
{
    if (m_hObject == nullptr) return FALSE;
    if (m_hObject->stock) {
        // Stock objects outlive every holder: only let go of it.
        if (m_hObject->owner == this) Detach();
        return TRUE;
    }
    HGDIOBJ object = m_hObject;
    m_hObject = nullptr;
    // May destroy this very object when it is a handle's wrapper: nothing of it is used after.
    return ::DeleteObject(object);
}

BOOL CGdiObject::Attach(HGDIOBJ object)
{
    if (m_hObject != nullptr || object == nullptr) return FALSE;
    m_hObject = object;
    if (object->owner == nullptr) object->owner = this;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ object = m_hObject;
    m_hObject = nullptr;
    if (object != nullptr && object->owner == this) object->owner = nullptr;
    return object;
}

CPen::CPen(int nPenStyle, int nWidth, COLORREF crColor)
{
    CreatePen(nPenStyle, nWidth, crColor);
}

BOOL CPen::CreatePen(int nPenStyle, int nWidth, COLORREF crColor)
{
    if (m_hObject != nullptr) return FALSE;
    return Attach(::CreatePen(nPenStyle, nWidth, crColor));
}

CBrush::CBrush(COLORREF crColor)
{
    CreateSolidBrush(crColor);
}

BOOL CBrush::CreateSolidBrush(COLORREF crColor)
{
    if (m_hObject != nullptr) return FALSE;
    return Attach(::CreateSolidBrush(crColor));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC*, int nWidth, int nHeight)
{
    if (m_hObject != nullptr || nWidth < 0 || nHeight < 0) return FALSE;
    // As on Windows, an empty size still gives a one-pixel bitmap.
    return Attach(CreateBitmapObject(std::max(nWidth, 1), std::max(nHeight, 1)));
}

// ---- device contexts ----

CDC::~CDC()
{
    if (m_hDC != nullptr && m_hDC->owner == this) DeleteDC();
}

CDC* CDC::FromHandle(HDC hDC)
{
    if (hDC == nullptr) return nullptr;
    if (!hDC->wrapper) {
        hDC->wrapper = std::make_unique<CDC>();
        hDC->wrapper->m_hDC = hDC;
        hDC->wrapper->m_hAttribDC = hDC;
    }
    return hDC->wrapper.get();
}

BOOL CDC::Attach(HDC hDC)
{
    if (m_hDC != nullptr || hDC == nullptr) return FALSE;
    m_hDC = hDC;
    m_hAttribDC = hDC;
    // Window contexts belong to their window; an unowned memory context becomes ours.
    if (hDC->memory && hDC->owner == nullptr) hDC->owner = this;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC hDC = m_hDC;
    if (hDC != nullptr && hDC->owner == this) hDC->owner = nullptr;
    m_hDC = nullptr;
    m_hAttribDC = nullptr;
    return hDC;
}

BOOL CDC::CreateCompatibleDC(CDC*)
{
    if (m_hDC != nullptr) return FALSE;
    HDC hDC = CreateMemoryDC();
    hDC->owner = this;
    m_hDC = hDC;
    m_hAttribDC = hDC;
    return TRUE;
}

BOOL CDC::DeleteDC()
{
    HDC hDC = m_hDC;
    if (hDC == nullptr || !hDC->memory || (hDC->owner != nullptr && hDC->owner != this)) return FALSE;
    Detach();
    DestroyDC(hDC);
    return TRUE;
}

CPen* CDC::SelectObject(CPen* pPen)
{
    return Select(*this, pPen, HGDIOBJ__::Kind::Pen);
}

CBrush* CDC::SelectObject(CBrush* pBrush)
{
    return Select(*this, pBrush, HGDIOBJ__::Kind::Brush);
}

CBitmap* CDC::SelectObject(CBitmap* pBitmap)
{
    return Select(*this, pBitmap, HGDIOBJ__::Kind::Bitmap);
}

int CDC::SetBkMode(int nBkMode)
{
    if (m_hDC == nullptr || (nBkMode != TRANSPARENT && nBkMode != OPAQUE)) return 0;
    const int previous = m_hDC->bkMode;
    ForBoth(*this, [&](HDC hDC) { hDC->bkMode = nBkMode; });
    return previous;
}

COLORREF CDC::GetBkColor() const
{
    const HDC hDC = Attrib(*this);
    return hDC != nullptr ? hDC->bkColor : 0xFFFFFFFFu;
}

COLORREF CDC::SetBkColor(COLORREF crColor)
{
    if (m_hDC == nullptr) return 0xFFFFFFFFu;
    const COLORREF previous = m_hDC->bkColor;
    ForBoth(*this, [&](HDC hDC) { hDC->bkColor = crColor; });
    return previous;
}

COLORREF CDC::SetTextColor(COLORREF crColor)
{
    if (m_hDC == nullptr) return 0xFFFFFFFFu;
    const COLORREF previous = m_hDC->textColor;
    ForBoth(*this, [&](HDC hDC) { hDC->textColor = crColor; });
    return previous;
}

int CDC::GetClipBox(LPRECT lpRect) const
{
    if (m_hDC == nullptr || lpRect == nullptr) return 0;
    const QRect clip = m_hDC->clip;
    if (clip.isEmpty()) {
        *lpRect = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    const QPoint org = m_hDC->windowOrg;
    const QRect logical = clip.translated(org);
    *lpRect = RECT{logical.left(), logical.top(), logical.right() + 1, logical.bottom() + 1};
    return SIMPLEREGION;
}

int CDC::SetMapMode(int nMapMode)
{
    if (m_hDC == nullptr) return 0;
    const int previous = m_hDC->mapMode;
    ForBoth(*this, [&](HDC hDC) { hDC->mapMode = nMapMode; });
    return previous;
}

int CDC::GetMapMode() const
{
    const HDC hDC = Attrib(*this);
    return hDC != nullptr ? hDC->mapMode : 0;
}

CPoint CDC::SetWindowOrg(int x, int y)
{
    if (m_hDC == nullptr) return CPoint();
    const QPoint previous = m_hDC->windowOrg;
    ForBoth(*this, [&](HDC hDC) { hDC->windowOrg = QPoint(x, y); });
    return CPoint(previous.x(), previous.y());
}

CPoint CDC::GetWindowOrg() const
{
    const HDC hDC = Attrib(*this);
    return hDC != nullptr ? CPoint(hDC->windowOrg.x(), hDC->windowOrg.y()) : CPoint();
}

void CDC::LPtoDP(LPPOINT lpPoints, int nCount) const
{
    const HDC hDC = Attrib(*this);
    if (hDC == nullptr || lpPoints == nullptr) return;
    for (int i = 0; i < nCount; ++i) {
        lpPoints[i].x -= hDC->windowOrg.x();
        lpPoints[i].y -= hDC->windowOrg.y();
    }
}

void CDC::LPtoDP(LPRECT lpRect) const
{
    LPtoDP(reinterpret_cast<LPPOINT>(lpRect), 2);
}

void CDC::DPtoLP(LPPOINT lpPoints, int nCount) const
{
    const HDC hDC = Attrib(*this);
    if (hDC == nullptr || lpPoints == nullptr) return;
    for (int i = 0; i < nCount; ++i) {
        lpPoints[i].x += hDC->windowOrg.x();
        lpPoints[i].y += hDC->windowOrg.y();
    }
}

void CDC::DPtoLP(LPRECT lpRect) const
{
    DPtoLP(reinterpret_cast<LPPOINT>(lpRect), 2);
}

CPoint CDC::MoveTo(int x, int y)
{
    if (m_hDC == nullptr) return CPoint();
    const QPoint previous = m_hDC->position;
    ForBoth(*this, [&](HDC hDC) { hDC->position = QPoint(x, y); });
    return CPoint(previous.x(), previous.y());
}

BOOL CDC::LineTo(int x, int y)
{
    if (m_hDC == nullptr) return FALSE;
    DrawLine(m_hDC, m_hDC->position - m_hDC->windowOrg, ToDevice(m_hDC, x, y));
    ForBoth(*this, [&](HDC hDC) { hDC->position = QPoint(x, y); });
    return TRUE;
}

BOOL CDC::RoundRect(int x1, int y1, int x2, int y2, int x3, int y3)
{
    if (m_hDC == nullptr) return FALSE;
    const QRect clip = DeviceClip(m_hDC);
    QRect rect(ToDevice(m_hDC, std::min(x1, x2), std::min(y1, y2)), QSize(std::abs(x2 - x1), std::abs(y2 - y1)));
    if (rect.isEmpty() || clip.isEmpty()) return TRUE;
    const HGDIOBJ pen = m_hDC->pen;
    const int penWidth = pen->penWidth;
    int ew = std::abs(x3);
    int eh = std::abs(y3);
    if (penWidth > 1 && pen->penStyle != PS_INSIDEFRAME) {
        // A wide pen is centred on the outline, as its lines are.
        rect.adjust(-(penWidth / 2), -(penWidth / 2), (penWidth - 1) / 2, (penWidth - 1) / 2);
        if (ew > 0) ew += penWidth - 1;
        if (eh > 0) eh += penWidth - 1;
    }
    const RoundedShape outer(rect, ew, eh);
    const int inward = penWidth - 1;
    const RoundedShape inner(rect.adjusted(inward, inward, -inward, -inward), std::max(ew - 2 * inward, 0),
                             std::max(eh - 2 * inward, 0));
    QImage& image = *m_hDC->target;
    const QRgb penRgb = OpaqueRgb(pen->color);
    const QRgb brushRgb = OpaqueRgb(m_hDC->brush->color);
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const int left = rect.left() + outer.Inset(y);
        const int right = rect.right() - outer.Inset(y);
        const auto [first, last] = inner.Interior(y);
        if (first > last) {
            PutClipped(image, clip, y, left, right, penRgb);
            continue;
        }
        PutClipped(image, clip, y, left, first - 1, penRgb);
        PutClipped(image, clip, y, first, last, brushRgb);
        PutClipped(image, clip, y, last + 1, right, penRgb);
    }
    SurfaceTouched(m_hDC, rect);
    return TRUE;
}

BOOL CDC::RoundRect(LPCRECT lpRect, POINT point)
{
    if (lpRect == nullptr) return FALSE;
    return RoundRect(lpRect->left, lpRect->top, lpRect->right, lpRect->bottom, point.x, point.y);
}

void CDC::FillRect(LPCRECT lpRect, CBrush* pBrush)
{
    if (pBrush != nullptr) ::FillRect(m_hDC, lpRect, pBrush->m_hObject);
}

void CDC::FillSolidRect(LPCRECT lpRect, COLORREF crColor)
{
    if (m_hDC == nullptr || lpRect == nullptr) return;
    // The class library fills through the background colour and leaves it set.
    m_hDC->bkColor = crColor;
    FillDeviceRect(m_hDC, ToDevice(m_hDC, *lpRect), crColor);
}

BOOL CDC::TextOut(int x, int y, const CString& str)
{
    if (m_hDC == nullptr) return FALSE;
    const QString text = DeviceText(str, str.GetLength());
    const QPoint at = ToDevice(m_hDC, x, y);
    if (m_hDC->bkMode == OPAQUE) FillDeviceRect(m_hDC, QRect(at, TextExtent(m_hDC, text)), m_hDC->bkColor);
    PaintText(m_hDC, at, text, m_hDC->textColor, QRect());
    return TRUE;
}

CSize CDC::GetTextExtent(const CString& str) const
{
    SIZE size{0, 0};
    GetTextExtentPoint32(Attrib(*this), str, str.GetLength(), &size);
    return size;
}

BOOL CDC::DrawState(CPoint pt, CSize size, LPCTSTR lpszText, UINT nFlags, BOOL bPrefixText, int nTextLen, CBrush*)
{
    if (m_hDC == nullptr || lpszText == nullptr) return FALSE;
    const UINT type = nFlags & 0x000Fu;
    if (type != 0 && type != DST_TEXT && type != DST_PREFIXTEXT) return FALSE;
    const bool prefix = type == DST_PREFIXTEXT || (type == 0 && bPrefixText);
    const std::size_t length =
        nTextLen > 0 ? strnlen(lpszText, static_cast<std::size_t>(nTextLen)) : std::strlen(lpszText);
    const std::string raw(lpszText, length);

    std::string shown;
    std::size_t underlined = std::string::npos;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (prefix && raw[i] == '&') {
            if (i + 1 < raw.size() && raw[i + 1] == '&') {
                shown += '&';
                ++i;
            } else if (i + 1 < raw.size() && underlined == std::string::npos) {
                underlined = shown.size();
            }
            continue;
        }
        shown += raw[i];
    }
    const QString text = QString::fromStdString(shown);
    const QFontMetrics metrics(DeviceFont(m_hDC));
    QRect underline;
    if (underlined != std::string::npos) {
        const QString before = QString::fromStdString(shown.substr(0, underlined));
        const QString letter = QString::fromStdString(shown.substr(underlined)).left(1);
        const int top = std::min(metrics.ascent() + std::max(metrics.underlinePos(), 1), metrics.height() - 1);
        underline = QRect(metrics.horizontalAdvance(before), top, metrics.horizontalAdvance(letter),
                          std::max(metrics.lineWidth(), 1));
    }

    const QPoint at = ToDevice(m_hDC, pt.x, pt.y);
    auto pass = [&](QPoint offset, COLORREF color) {
        const QPoint topLeft = at + offset;
        const QRect limit = size.cx > 0 && size.cy > 0 ? QRect(topLeft, QSize(size.cx, size.cy)) : QRect();
        PaintText(m_hDC, topLeft, text, color, limit);
        if (!underline.isNull()) {
            const QRect line = underline.translated(topLeft);
            FillDeviceRect(m_hDC, limit.isValid() ? line & limit : line, color);
        }
    };
    // Disabled text is embossed: a white copy one pixel down-right under the grey one.
    if ((nFlags & DSS_DISABLED) != 0) {
        pass(QPoint(1, 1), RGB(255, 255, 255));
        pass(QPoint(0, 0), RGB(128, 128, 128));
    } else {
        pass(QPoint(0, 0), m_hDC->textColor);
    }
    return TRUE;
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon)
{
    return ::DrawIcon(m_hDC, x, y, hIcon);
}

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop)
{
    if (m_hDC == nullptr || pSrcDC == nullptr || pSrcDC->m_hDC == nullptr || dwRop != SRCCOPY) return FALSE;
    const HDC source = pSrcDC->m_hDC;
    if (m_hDC->target == nullptr || source->target == nullptr) return FALSE;
    if (nWidth <= 0 || nHeight <= 0) return TRUE;
    const QPoint dest = ToDevice(m_hDC, x, y);
    const QPoint shift = ToDevice(source, xSrc, ySrc) - dest;
    const QRect area =
        QRect(dest, QSize(nWidth, nHeight)) & DeviceClip(m_hDC) & source->target->rect().translated(-shift);
    if (area.isEmpty()) return TRUE;
    const QRect from = area.translated(shift);
    // Painting an image onto itself is undefined: copy the part first.
    const QImage copy = source->target == m_hDC->target ? source->target->copy(from) : QImage();
    QPainter painter(m_hDC->target);
    PreparePainter(painter, m_hDC);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (copy.isNull())
        painter.drawImage(area.topLeft(), *source->target, from);
    else
        painter.drawImage(area.topLeft(), copy);
    painter.end();
    SurfaceTouched(m_hDC, area);
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd)
{
    Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC()
{
    Detach();
    ::EndPaint(m_hWnd, &m_ps);
}

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd != nullptr ? pWnd->m_hWnd : nullptr)
{
    Attach(::GetDC(m_hWnd));
}

CClientDC::~CClientDC()
{
    ::ReleaseDC(m_hWnd, Detach());
}
