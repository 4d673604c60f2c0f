// The running test program's folder, where the program's own files go by default.
#pragma once

#include <string>

#include "platform/shell32/own_files_folder.h"

inline std::string ExecutableFolder()
{
    char folder[MAX_PATH];
    return SUCCEEDED(GetExecutableFolder(folder)) ? folder : "";
}
