// The user's own folders, as the shell names them.
#pragma once

#include "platform/com/com.h"
#include "platform/win32/window_types.h"

constexpr int CSIDL_MYVIDEO = 0x000e;
constexpr int CSIDL_MYPICTURES = 0x0027;
constexpr int CSIDL_FLAG_CREATE = 0x8000;  // made, with its parents, when missing
constexpr DWORD SHGFP_TYPE_CURRENT = 0;

// The desktop's videos or pictures folder (XDG_VIDEOS_DIR, XDG_PICTURES_DIR, from the
// environment or the user's user-dirs.dirs, else ~/Videos and ~/Pictures) into path,
// MAX_PATH characters.
HRESULT SHGetFolderPath(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPSTR pszPath);
