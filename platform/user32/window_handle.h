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

#include "platform/user32/resources.h"
#include "platform/user32/shared_surface.h"
#include "platform/user32/window_functions.h"
#include "platform/win32/handle_object.h"
#include "platform/win32/messages.h"

enum class WindowKind { Dialog, PushButton, RadioButton, GroupBox, Label, Edit, ComboBox, Static, Icon };

struct HWND__ {
    QPointer<QWidget> widget;
    WindowKind kind = WindowKind::Static;
    HandleObject* object = nullptr;           // the class-library object that receives the messages
    std::unique_ptr<HandleObject> ownObject;  // the window's own object while none is attached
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
    std::unique_ptr<SharedMemorySurface> sharedSurface;  // while the X server shows the surface from there
    bool sharedSurfaceRefused = false;  // the display cannot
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
// Takes a destroyed window out of the live ones and tells its object; the widget goes later.
void RetireWindowHandle(HWND hWnd);
