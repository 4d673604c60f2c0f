// Recorder settings shared by the main window and the recorder dialogs for one run.
#pragma once

#include "platform/mfc/string_class.h"

// The full path of the next recording.
extern CString g_strAviFile;
// Set when the user chose an explicit file; the next recording takes it without a number.
extern bool g_bAviFileChosen;
// 1 audio, 2 video, 255 none.
extern unsigned char g_nMasterStream;
