// Inside the layer only: where message boxes and modal dialogs meet their user: on the
// screen, unless another host is put in its place.
#pragma once

#include <string>

#include "platform/win32/window_types.h"

class ModalHost {
public:
    virtual ~ModalHost() = default;
    // The button that closed the box.
    virtual int MessageBox(HWND owner, const std::string& caption, const std::string& text) = 0;
    // A modal dialog is shown and its loop about to run.
    virtual void DialogShown(HWND dialog) = 0;
};

ModalHost& CurrentModalHost();
// Null puts the screen back.
void UseModalHost(ModalHost* host);
