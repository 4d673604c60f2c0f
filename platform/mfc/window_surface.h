// Inside the layer only: how device contexts reach window pixels.
// Windows that the program paints (dialogs, panels, owner-drawn buttons) keep a
// client-sized image; their device contexts draw into it and the widget shows it.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include "platform/win32/window_types.h"

// The image a device context of the window draws into, or null for windows Qt
// paints itself. A context got outside painting on a window with children draws
// above the children, as an unclipped window DC does; that layer is cleared at
// the window's next paint.
QImage* WindowSurface(HWND hWnd, bool painting);
// Part of a surface changed outside painting: show it on screen soon.
void WindowSurfaceChanged(HWND hWnd, const QRect& rect);
// Colour that erasing the window's background paints.
QColor WindowBackgroundColor(HWND hWnd);

// Provided by the drawing side: a context drawing into a window's surface,
// clipped to clip (client coordinates).
HDC CreateWindowSurfaceDC(HWND hWnd, bool painting, const QRect& clip);
void DeleteWindowSurfaceDC(HDC hDC);
