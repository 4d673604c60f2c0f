// Inside the layer only: Qt events of a window's widget as window messages.
#pragma once

class QWidget;

// Mouse buttons and moves, hover and leave tracking, focus and enabling reach the window.
void AttachWindowEvents(QWidget* widget);
