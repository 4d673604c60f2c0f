// Inside the layer only: a program-painted window's surface in memory it shares with
// the X server. What a window DC draws outside painting (a camera's pictures, twenty a
// second) then reaches the screen in one request, without a repaint through the
// toolkit's backing store, its copy of the picture and its round trip to the server.
#pragma once

#include <memory>

#include <QRect>

#include "platform/win32/window_types.h"

// What a window holds of it: the shared memory and the server's hold on it go with it.
class SharedMemorySurface {
public:
    virtual ~SharedMemorySurface() = default;
};

// Shows rect (client coordinates) of the window's surface on screen, moving the surface
// into shared memory the first time. False where it cannot: not on X, no shared memory
// with the server, another pixel format, the window not shown or partly under another
// widget; the toolkit repaints the window then.
bool ShowSurfaceDirectly(HWND hWnd, const QRect& rect);
// Before drawing into the surface: the server has read what was last shown from it.
void AwaitSurfaceRead(HWND hWnd);
