// Inside the layer only: the ends of the program that come from outside it.
#pragma once

#include "platform/win32/window_types.h"

// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, kill, Ctrl+C), and the end
// of the desktop session, end the program as its Exit command does: the window
// mainWindow answers then is destroyed. Once the toolkit runs.
void EndProgramOnSignalsAndSessionEnd(HWND (*mainWindow)());
