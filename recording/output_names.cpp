#include "recording/output_names.h"

#include <climits>

#include "platform/win32/files.h"
#include "platform/win32/module.h"

CString GetExecutableFolder()
{
    char path[MAX_PATH];
    if (GetModuleFileName(nullptr, path, MAX_PATH) == 0)
        return CString();
    return FolderOfPath(path);
}

CString FolderOfPath(const CString& path)
{
    const int slash = path.ReverseFind('/');
    return slash < 0 ? CString() : path.Left(slash);
}

CString AviFileName(int n)
{
    CString name;
    name.Format("/ruvo-%05d.avi", n);
    return name;
}

int FindFreeAviNumber(const CString& folder, int n)
{
    while (n < INT_MAX && GetFileAttributes(folder + AviFileName(n)) != INVALID_FILE_ATTRIBUTES)
        ++n;
    return n;
}
