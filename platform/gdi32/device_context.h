// Inside the layer only: what device contexts, drawing objects and icons hold.
#pragma once

#include <memory>
#include <optional>

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include "platform/win32/gdi.h"
#include "platform/win32/handle_object.h"

struct HGDIOBJ__ {
    enum class Kind { Pen, Brush, Bitmap };
    explicit HGDIOBJ__(Kind k) : kind(k) {}
    ~HGDIOBJ__();
    HGDIOBJ__(const HGDIOBJ__&) = delete;
    HGDIOBJ__& operator=(const HGDIOBJ__&) = delete;

    Kind kind;
    int penStyle = PS_SOLID;
    int penWidth = 1;
    COLORREF color = 0;  // pen or brush
    QImage image;        // bitmap, Format_RGB32

    bool stock = false;  // never deleted
    // Deleting an object still selected somewhere only marks it; the last
    // deselection frees it, so a context never draws with freed state.
    int selections = 0;
    bool deletePending = false;
    // The class-library object holding the handle, returned by SelectObject.
    HandleObject* owner = nullptr;
    // Otherwise SelectObject returns this wrapper; it never owns the handle.
    std::unique_ptr<HandleObject> wrapper;
};

struct HDC__ {
    HDC__();
    ~HDC__();
    HDC__(const HDC__&) = delete;
    HDC__& operator=(const HDC__&) = delete;

    QImage* target = nullptr;  // a window surface or the selected bitmap's image
    HWND hWnd = nullptr;
    bool memory = false;
    bool painting = false;  // between BeginPaint and EndPaint: the window shows it itself

    HGDIOBJ pen = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ bitmap = nullptr;  // memory contexts only
    std::unique_ptr<HGDIOBJ__> defaultBitmap;
    std::optional<QFont> font;  // the stock system font until asked for

    int bkMode = OPAQUE;
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = RGB(0, 0, 0);
    QPoint position;
    int mapMode = MM_TEXT;
    QPoint windowOrg;
    QRect clip;  // device coordinates
    bool printing = false;

    HandleObject* owner = nullptr;          // the CDC that created it and deletes it
    std::unique_ptr<HandleObject> wrapper;  // CDC::FromHandle's object
    const struct SurfaceHooks* hooks = nullptr;  // window contexts only
};

// What a window context asks of its window.
struct SurfaceHooks {
    // Outside painting: what was drawn, to show it.
    void (*changed)(HWND hWnd, const QRect& rect);
    // The part of the window's client area that its parents leave in view.
    QRect (*shownPart)(HWND hWnd);
    // Drawing is about to change the surface, which the display may still be reading.
    void (*beforeDrawing)(HWND hWnd);
};

struct HICON__ {
    QImage image;  // Format_ARGB32, transparent pixels have alpha 0
};

// Memory contexts from CDC::CreateCompatibleDC; DestroyDC frees either kind.
HDC CreateMemoryDC();
// A context drawing into a window's image (null for windows Qt paints itself), clipped
// to clip; outside painting it reports what it drew through hooks.changed.
HDC CreateSurfaceDC(HWND hWnd, QImage* target, bool painting, const QRect& clip, const SurfaceHooks* hooks);
void DestroyDC(HDC hDC);
// Narrows a context's clip to a device rectangle (tests use it on memory contexts).
void SetDeviceClip(HDC hDC, const QRect& clip);
// The font text is drawn and measured with: antialiasing off so colours stay exact.
const QFont& DeviceFont(HDC hDC);

// Shared by the drawing functions.
class QPainter;
HGDIOBJ StockPen();
HGDIOBJ StockBrush();
HBITMAP CreateBitmapObject(int width, int height);
// Puts object into its slot of hDC; *previous keeps its selection until ReleaseSelection,
// which returns false when that freed an object deleted while selected.
bool SelectHandle(HDC hDC, HGDIOBJ object, HGDIOBJ* previous);
bool ReleaseSelection(HGDIOBJ object);

QRgb OpaqueRgb(COLORREF color);
// Where drawing may land: the clip within the target, empty without a target.
QRect DeviceClip(HDC hDC);
// Outside painting, a window's surface shows changes only when told.
void SurfaceTouched(HDC hDC, const QRect& rect);
// Pixels x0..x1 of row y, already clipped.
void PutSpan(QImage& image, int y, int x0, int x1, QRgb rgb);
void FillDeviceRect(HDC hDC, const QRect& rect, COLORREF color);
void PreparePainter(QPainter& painter, HDC hDC);
QString DeviceText(LPCSTR text, int length);
QSize TextExtent(HDC hDC, const QString& text);
