// Where message boxes, file dialogs and modal dialogs meet their user: on the screen,
// unless another host is put in its place.
#pragma once

#include <optional>
#include <string>

#include "platform/win32/window_types.h"

class CDialog;

struct FileChoice {
    bool open = false;  // an Open dialog, else Save As
    std::string defaultExtension;
    std::string fileName;  // the name it starts with
    std::string filter;    // "Name|pattern|...|"
    DWORD flags = 0;       // OFN_ flags
};

class ModalHost {
public:
    virtual ~ModalHost() = default;
    // The button that closed the box.
    virtual int MessageBox(HWND owner, const std::string& caption, const std::string& text) = 0;
    // The path chosen, or nothing when the dialog was cancelled.
    virtual std::optional<std::string> ChooseFile(HWND owner, const std::string& caption, const FileChoice& choice) = 0;
    // A modal dialog is shown and its loop about to run.
    virtual void DialogShown(CDialog* dialog) = 0;
};

ModalHost& CurrentModalHost();
// Null puts the screen back.
void UseModalHost(ModalHost* host);
