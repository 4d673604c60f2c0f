// Pens, brushes and bitmaps, their selection into contexts and their deletion.
#include <algorithm>

#include "platform/gdi32/device_context.h"

HGDIOBJ__::~HGDIOBJ__()
{
    // Neither the wrapper nor a holder may delete this handle again.
    if (wrapper) wrapper->HandleGone();
    if (owner != nullptr) owner->HandleGone();
}

namespace {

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
        hDC->target = &object->image;
        hDC->clip = object->image.rect();
        break;
    }
    *previous = *slot;
    *slot = object;
    ++object->selections;
    return true;
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    auto* pen = new HGDIOBJ__(HGDIOBJ__::Kind::Pen);
    pen->penStyle = style;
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
    if (image.isNull()) return nullptr;
    image.fill(Qt::black);
    auto* bitmap = new HGDIOBJ__(HGDIOBJ__::Kind::Bitmap);
    bitmap->image = std::move(image);
    return bitmap;
}

BOOL DeleteObject(HGDIOBJ object)
{
    if (object == nullptr) return FALSE;
    if (object->stock) return TRUE;
    if (object->owner != nullptr) {
        object->owner->HandleGone();
        object->owner = nullptr;
    }
    if (object->selections > 0)
        object->deletePending = true;
    else
        delete object;
    return TRUE;
}
