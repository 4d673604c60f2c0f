// Inside the layer only: where Open and Save As dialogs meet their user: on the screen,
// unless another host is put in its place.
#pragma once

#include <optional>
#include <string>

#include "platform/win32/window_types.h"

struct FileChoice {
    bool open = false;  // an Open dialog, else Save As
    std::string defaultExtension;
    std::string fileName;  // the name it starts with
    std::string filter;    // "Name|pattern|...|"
    DWORD flags = 0;       // OFN_ flags
};

class FileDialogHost {
public:
    virtual ~FileDialogHost() = default;
    // The path chosen, or nothing when the dialog was cancelled.
    virtual std::optional<std::string> ChooseFile(HWND owner, const std::string& caption, const FileChoice& choice) = 0;
};

FileDialogHost& CurrentFileDialogHost();
// Null puts the screen back.
void UseFileDialogHost(FileDialogHost* host);
