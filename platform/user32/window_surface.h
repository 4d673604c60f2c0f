// Inside the layer only: how windows the program paints reach the screen.
// Windows that the program paints (dialogs, panels, owner-drawn buttons) keep a
// client-sized image; their device contexts draw into it and the widget shows it.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include "platform/win32/gdi.h"

class QWidget;

// The image a device context of the window draws into, or null for windows Qt
// paints itself. A context got outside painting on a window with children draws
// above the children, as an unclipped window DC does; that layer is cleared at
// the window's next paint.
QImage* WindowSurface(HWND hWnd, bool painting);
// Part of a surface changed outside painting: show it on screen soon.
void WindowSurfaceChanged(HWND hWnd, const QRect& rect);
// Colour that erasing the window's background paints.
QColor WindowBackgroundColor(HWND hWnd);
// Keeps the surface at the client size; a new size invalidates and erases.
void EnsureSurface(HWND hWnd);
// The ODS_* state an owner-drawn button is in now.
UINT OwnerDrawState(HWND hWnd);
// Paints area of a program-painted widget: WM_PAINT when invalid, then the surface.
void PaintProgramWindow(HWND hWnd, QWidget* widget, const QRect& area);
// An owner-drawn button's paint: its owner draws the item into hDC.
void DrawOwnerDrawnButton(HWND hWnd, HDC hDC);
