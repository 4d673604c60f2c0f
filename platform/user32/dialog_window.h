// Inside the layer only: the Qt widgets that dialogs and controls are made of.
#pragma once

#include <QWidget>

#include "platform/user32/resources.h"
#include "platform/user32/window_handle.h"

// Builds the top-level widget of a dialog and its controls from a template.
HWND CreateDialogWindow(const DialogTemplate& dialogTemplate, HWND owner);
// Template units of a handle's dialog to pixels, rounding as the system does.
QRect DialogUnitsToPixels(HWND dialog, int x, int y, int cx, int cy);
// A dialog's modal loop: shown modal, RunModalLoop returns once EndModalLoop ends it.
void SetDialogModal(HWND dialog);
void RunModalLoop(HWND dialog);
void EndModalLoop(HWND dialog, int result);
// Dialog units of the dialog's template font to pixels.
BOOL MapDialogRect(HWND dialog, LPRECT rect);
