// Device contexts: memory and window contexts, their attributes and mapping.
#include <memory>

#include "platform/gdi32/device_context.h"
#include "platform/gdi32/fonts.h"
#include "platform/gdi32/gdi_functions.h"

// Creates and destroys device contexts and keeps their attributes: colours, modes, window origin,
// clip and pen position. A context starts with the stock pen and brush, counted as selected, and
// its destructor gives back whatever is selected by then. CreateMemoryDC adds a small bitmap to
// draw on, while CreateSurfaceDC borrows a window's image. Setters return the previous value so
// that callers can restore it. Logical and device coordinates differ by windowOrg, while the clip
// stays in device coordinates.
HDC__::HDC__() : pen(StockPen()), brush(StockBrush())
{
    ++pen->selections;
    ++brush->selections;
}

HDC__::~HDC__()
{
    if (wrapper) wrapper->HandleGone();
    // Releasing may free an object whose deletion was put off while it was selected. defaultBitmap
    // is a member, destroyed after this body, so it is still alive if it is the one being
    // released.
    ReleaseSelection(pen);
    ReleaseSelection(brush);
    ReleaseSelection(bitmap);
}

HDC CreateMemoryDC()
{
    auto* dc = new HDC__;
    dc->memory = true;
    // A fresh memory context holds a one-pixel bitmap of its own.
    dc->defaultBitmap = std::make_unique<HGDIOBJ__>(HGDIOBJ__::Kind::Bitmap);
    // The context owns this bitmap through defaultBitmap, so it is marked as one that is never
    // deleted like an ordinary object.
    dc->defaultBitmap->stock = true;
    dc->defaultBitmap->image = QImage(1, 1, QImage::Format_RGB32);
    dc->defaultBitmap->image.fill(Qt::white);
    HGDIOBJ none = nullptr;
    // The bitmap slot was empty, so there is no previous object to release.
    SelectHandle(dc, dc->defaultBitmap.get(), &none);
    return dc;
}

void DestroyDC(HDC hDC)
{
    delete hDC;
}

// The context owns neither target nor hooks; both must outlive it. The clip is stored as given,
// without being cut to the target.
HDC CreateSurfaceDC(HWND hWnd, QImage* target, bool painting, const QRect& clip, const SurfaceHooks* hooks)
{
    auto* dc = new HDC__;
    dc->hWnd = hWnd;
    dc->painting = painting;
    dc->target = target;
    dc->clip = clip;
    dc->hooks = hooks;
    return dc;
}

void SetDeviceClip(HDC hDC, const QRect& clip)
{
    // Replaces the old clip, cut to the target if there is one: a 20 x 20 clip at (90, 90) on a
    // 100 x 100 image becomes 10 x 10.
    hDC->clip = hDC->target != nullptr ? clip & hDC->target->rect() : clip;
}

// The system font is fetched at first use and kept. The reference points into the context, so it
// must not be used after DestroyDC.
const QFont& DeviceFont(HDC hDC)
{
    if (!hDC->font) {
        hDC->font = SystemFont();
    }
    return *hDC->font;
}

int SetBkMode(HDC hdc, int mode)
{
    // 0 can signal failure because neither valid mode has that value.
    if (hdc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    const int previous = hdc->bkMode;
    hdc->bkMode = mode;
    return previous;
}

COLORREF GetBkColor(HDC hdc) { return hdc != nullptr ? hdc->bkColor : CLR_INVALID; }

COLORREF SetBkColor(HDC hdc, COLORREF color)
{
    if (hdc == nullptr) return CLR_INVALID;
    const COLORREF previous = hdc->bkColor;
    hdc->bkColor = color;
    return previous;
}

COLORREF SetTextColor(HDC hdc, COLORREF color)
{
    if (hdc == nullptr) return CLR_INVALID;
    const COLORREF previous = hdc->textColor;
    hdc->textColor = color;
    return previous;
}

int SetMapMode(HDC hdc, int mode)
{
    if (hdc == nullptr) return 0;
    const int previous = hdc->mapMode;
    hdc->mapMode = mode;
    return previous;
}

int GetMapMode(HDC hdc) { return hdc != nullptr ? hdc->mapMode : 0; }

// The origin is the logical point that falls on device (0, 0). previous may be null.
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT previous)
{
    if (hdc == nullptr) return FALSE;
    if (previous != nullptr) *previous = POINT{hdc->windowOrg.x(), hdc->windowOrg.y()};
    hdc->windowOrg = QPoint(x, y);
    return TRUE;
}

BOOL GetWindowOrgEx(HDC hdc, LPPOINT origin)
{
    if (hdc == nullptr || origin == nullptr) return FALSE;
    *origin = POINT{hdc->windowOrg.x(), hdc->windowOrg.y()};
    return TRUE;
}

int GetClipBox(HDC hdc, LPRECT rect)
{
    if (hdc == nullptr || rect == nullptr) return 0;
    const QRect clip = hdc->clip;
    if (clip.isEmpty()) {
        *rect = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    // The clip is in device coordinates and callers expect logical ones. QRect's right and bottom
    // are the last pixels inside, RECT's the first outside, hence the + 1: a 100 x 50 clip at (0,
    // 0) with origin (10, 20) gives {10, 20, 110, 70}.
    const QRect logical = clip.translated(hdc->windowOrg);
    *rect = RECT{logical.left(), logical.top(), logical.right() + 1, logical.bottom() + 1};
    return SIMPLEREGION;
}

// Converts the points in place by taking off the window origin: with origin (10, 20), logical (15,
// 25) becomes device (5, 5). DPtoLP is the exact reverse.
BOOL LPtoDP(HDC hdc, LPPOINT points, int count)
{
    if (hdc == nullptr || points == nullptr) return FALSE;
    for (int i = 0; i < count; ++i) {
        points[i].x -= hdc->windowOrg.x();
        points[i].y -= hdc->windowOrg.y();
    }
    return TRUE;
}

BOOL DPtoLP(HDC hdc, LPPOINT points, int count)
{
    if (hdc == nullptr || points == nullptr) return FALSE;
    for (int i = 0; i < count; ++i) {
        points[i].x += hdc->windowOrg.x();
        points[i].y += hdc->windowOrg.y();
    }
    return TRUE;
}

// Only stores the new position and draws nothing.
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous)
{
    if (hdc == nullptr) return FALSE;
    if (previous != nullptr) *previous = POINT{hdc->position.x(), hdc->position.y()};
    hdc->position = QPoint(x, y);
    return TRUE;
}
