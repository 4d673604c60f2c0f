/*
 * Finds a folder where a program can keep its files. GetOwnFilesFolder first has
 * GetExecutableFolder fill the caller's buffer and keeps that answer if the folder can be written.
 * Otherwise it builds a path under the user's folder and overwrites the buffer only once that path
 * is complete, so the earlier ways out after the first step still return the executable's folder
 * with S_OK.
 */
#include "platform/shell32/own_files_folder.h"

#include <cstdio>
#include <cstring>

#include "platform/shell32/shlobj.h"
#include "platform/win32/files.h"
#include "platform/win32/module.h"

HRESULT GetExecutableFolder(LPSTR pszPath)
{
    if (pszPath == nullptr) return E_POINTER;
    pszPath[0] = '\0';
    char executable[MAX_PATH];
    if (GetModuleFileName(nullptr, executable, MAX_PATH) == 0) return E_FAIL;
    char* name = std::strrchr(executable, '/');
    if (name == nullptr) return E_FAIL;
    *name = '\0';
    std::strcpy(pszPath, executable);
    return S_OK;
}

HRESULT GetOwnFilesFolder(int csidl, LPSTR pszPath)
{
    const HRESULT found = GetExecutableFolder(pszPath);
    if (FAILED(found)) return found;
    // "" is the root, where the executable lies in "/".
    if (_access(pszPath[0] == '\0' ? "/" : pszPath, 2) == 0) return S_OK;
    char userFolder[MAX_PATH];
    char executable[MAX_PATH];
    if (FAILED(SHGetFolderPath(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, userFolder)) ||
        GetModuleFileName(nullptr, executable, MAX_PATH) == 0)
        return S_OK;
    // The name keeps its slash and so joins directly: /opt/app/tool and /home/u/Videos give
    // /home/u/Videos/tool.
    const char* name = std::strrchr(executable, '/');
    char folder[MAX_PATH];
    const int length = std::snprintf(folder, sizeof folder, "%s%s", userFolder, name != nullptr ? name : "/capture");
    if (length < 0 || static_cast<size_t>(length) >= sizeof folder) return S_OK;
    CreateDirectory(folder, nullptr);
    std::strcpy(pszPath, folder);
    return S_OK;
}
