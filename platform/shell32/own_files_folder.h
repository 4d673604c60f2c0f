// Where a program keeps its own files: beside itself, or in the user's folders.
#pragma once

#include "platform/com/com.h"

// The folder of the running executable, without a trailing separator ("" when it
// is the root), into pszPath, MAX_PATH characters.
HRESULT GetExecutableFolder(LPSTR pszPath);
// The folder of the program's own files of one kind: the executable's folder where it
// can be written; else, as for an installed program, a folder of the executable's name
// in the user's folder of that kind (CSIDL_MYVIDEO, CSIDL_MYPICTURES), made when needed.
// The executable's folder when the user's folder cannot be had.
HRESULT GetOwnFilesFolder(int csidl, LPSTR pszPath);
