// Where Timer shot saves its picture, shared by the settings dialog and the main window.
#pragma once

#include "platform/mfc/string_class.h"

// The Timer shot's file as chosen in the image settings; empty means the default.
// Defined with the main window's other settings.
extern CString g_strTimerShotFile;

// The executable's folder + "/TimerCap.bmp".
CString DefaultTimerShotPath();
