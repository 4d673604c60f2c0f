#include "recording/output_names.h"

#include <cstring>

#include "platform/shell32/shlobj.h"
#include "platform/win32/files.h"
#include "platform/win32/module.h"
#include "recording/counter_file.h"

CString GetExecutableFolder()
{
    char path[MAX_PATH];
    if (GetModuleFileName(nullptr, path, MAX_PATH) == 0)
        return CString();
    return FolderOfPath(path);
}

CString GetOwnFilesFolder(int userFolder)
{
    const CString executableFolder = GetExecutableFolder();
    // "" is the root, where the executable lies in "/".
    if (_access(executableFolder.IsEmpty() ? "/" : static_cast<LPCTSTR>(executableFolder), 2) == 0)
        return executableFolder;
    char path[MAX_PATH];
    char executable[MAX_PATH];
    if (FAILED(SHGetFolderPath(nullptr, userFolder | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path)) ||
        GetModuleFileName(nullptr, executable, MAX_PATH) == 0)
        return executableFolder;
    const char* name = std::strrchr(executable, '/');
    const CString folder = CString(path) + (name != nullptr ? name : "/capture");
    CreateDirectory(folder, nullptr);
    return folder;
}

CString GetRecordingsFolder() { return GetOwnFilesFolder(CSIDL_MYVIDEO); }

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
