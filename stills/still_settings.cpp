#include "stills/still_settings.h"

#include "recording/output_names.h"

CString DefaultTimerShotPath() { return GetExecutableFolder() + "/TimerCap.bmp"; }
