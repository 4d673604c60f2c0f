// Inside the layer only: what a window handle stands for on Qt.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "platform/mfc/resources.h"
#include "platform/mfc/window.h"

class QButtonGroup;

enum class WindowKind { Dialog, PushButton, RadioButton, GroupBox, Label, Edit, ComboBox, Static, Icon };

struct HWND__ {
    QPointer<QWidget> widget;
    WindowKind kind = WindowKind::Static;
    CWnd* wnd = nullptr;                // the object that receives the messages
    std::unique_ptr<CWnd> ownWrapper;   // the window's own object while none is attached
    HWND parent = nullptr;
    std::vector<HWND> children;         // in template (tab) order
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    bool alive = true;
    bool defaultButton = false;
    int borderWidth = 0;                // pixels of edge around the client area

    // Program-painted windows
    QImage surface;
    QImage overlay;                     // window-DC drawing above the children
    QPointer<QWidget> overlayWidget;
    bool invalid = true;
    bool erase = true;
    UINT drawnState = 0;                // owner-drawn buttons: the ODS_* state last drawn
    QRect paintRect;

    // Dialogs
    const DialogTemplate* dialogTemplate = nullptr;
    int baseUnitX = 8, baseUnitY = 16;
    HWND keptFocus = nullptr;           // a disabled control that still has the focus, as on Windows
    std::map<UINT_PTR, std::unique_ptr<QTimer>> timers;

    // Mouse tracking of _TrackMouseEvent
    bool trackHover = false, trackLeave = false;
    QTimer* hoverTimer = nullptr;

    bool ProgramPainted() const
    {
        return kind == WindowKind::Dialog || kind == WindowKind::Static ||
               (kind == WindowKind::PushButton && (style & BS_TYPEMASK) == BS_OWNERDRAW);
    }
    QRect ClientRect() const;
};

HWND HandleOfWidget(const QObject* widget);
QWidget* WidgetOf(HWND hWnd);
// Registers a new handle for widget; the handle lives until the widget is gone.
HWND RegisterWindow(QWidget* widget, WindowKind kind, HWND parent, int id, DWORD style, DWORD exStyle);
// Sends message to the handle's object and reports whether the platform's own
// handling was asked for (no handler, or the handler called Default()).
bool DispatchToWindow(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result = nullptr);
void DestroyWindowHandle(HWND hWnd);
// Keeps the surface at the client size; a new size invalidates and erases.
void EnsureSurface(HWND hWnd);
// A window's title as the program sets and reads it.
void SetTitleText(QWidget* widget, const QString& text);
QString TitleText(const QWidget* widget);
// The ODS_* state an owner-drawn button is in now.
UINT OwnerDrawState(HWND hWnd);
// Paints area of a program-painted widget: WM_PAINT when invalid, then the surface.
void PaintProgramWindow(HWND hWnd, QWidget* widget, const QRect& area);
// The widget that shows the overlay above a window's children.
void ShowOverlay(HWND hWnd);
