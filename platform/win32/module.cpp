/*
 * Finds the executable's path through the /proc/self/exe link and hands it out as a terminated
 * string.
 */
#include "platform/win32/module.h"

#include <cstring>
#include <unistd.h>

DWORD GetModuleFileName(HMODULE module, LPSTR fileName, DWORD size)
{
    if (module != nullptr || fileName == nullptr || size == 0) return 0;
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0) {
        fileName[0] = '\0';
        return 0;
    }
    // readlink adds no NUL, so one byte is kept for it: with size 8 at most 7 characters are
    // copied.
    const DWORD length = static_cast<DWORD>(n) < size ? static_cast<DWORD>(n) : size - 1;
    std::memcpy(fileName, path, length);
    fileName[length] = '\0';
    return length;
}
