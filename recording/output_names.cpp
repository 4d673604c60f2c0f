#include "recording/output_names.h"

#include <cstring>

#include "platform/shell32/own_files_folder.h"
#include "platform/shell32/shlobj.h"
#include "platform/win32/files.h"
#include "recording/counter_file.h"

CString GetRecordingsFolder()
{
    char folder[MAX_PATH];
    GetOwnFilesFolder(CSIDL_MYVIDEO, folder);
    return folder;
}

CString CounterFilePath() { return GetRecordingsFolder() + kCounterFileName; }

CString FolderOfPath(const CString& path)
{
    std::string folder;
    GetPathFolder(path, folder);
    return folder;
}

CString AviFileName(int n)
{
    CString name;
    name.Format("/ruvo-%05d.avi", n);
    return name;
}

int FindFreeAviNumber(const CString& folder, int n)
{
    // Past the largest number the counter goes round, as its 32-bit arithmetic
    // does, so even the last number's file is never reused.
    unsigned number = static_cast<unsigned>(n);
    do {
        if (GetFileAttributes(folder + AviFileName(static_cast<int>(number))) == INVALID_FILE_ATTRIBUTES)
            return static_cast<int>(number);
    } while (++number != static_cast<unsigned>(n));
    return n;
}
