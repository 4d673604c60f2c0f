#include "stills/still_settings.h"

#include "platform/shell32/shlobj.h"
#include "recording/output_names.h"

CString DefaultTimerShotPath() { return GetOwnFilesFolder(CSIDL_MYPICTURES) + "/TimerCap.bmp"; }
