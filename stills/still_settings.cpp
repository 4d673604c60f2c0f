/*
 * Joins the folder from GetOwnFilesFolder and the fixed file name, afresh on each call.
 */
#include "stills/still_settings.h"

#include "platform/shell32/own_files_folder.h"
#include "platform/shell32/shlobj.h"

CString DefaultTimerShotPath()
{
    char folder[MAX_PATH];
    GetOwnFilesFolder(CSIDL_MYPICTURES, folder);
    return CString(folder) + "/TimerCap.bmp";
}
