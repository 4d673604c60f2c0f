// Inside the layer only: toolkit set-up shared by the program's entry and the tests.
#pragma once

#include "platform/win32/window_types.h"

// Gives the toolkit's controls the measures and habits of Windows' own, once a
// QApplication exists.
void SetUpToolkit();
// The program's run on the toolkit: `program` runs with the toolkit set up, and signals
// and the session's end destroy the window mainWindow answers (platform/user32/session_end.h).
// 1 when there is no display to run on, else 0.
int RunProgram(int argc, char** argv, HWND (*mainWindow)(), void (*program)());
