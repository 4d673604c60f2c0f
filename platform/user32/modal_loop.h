// Inside the layer only: the one loop of every modal window of the program (dialogs from
// templates, message boxes, the common file dialogs, the property frame).
#pragma once

#include <QDialog>
#include <vector>

#include "platform/win32/window_types.h"

// The window a modal window opened for owner belongs to: owner's top-level window, else the
// innermost modal window, from whose loop the modal one is opened.
QWidget* ModalOwner(HWND owner);
// Runs window's loop until it is ended, with its result. As Windows disables a modal window's
// owner, its owner takes no mouse or key input meanwhile, nor do the modal windows beneath it
// or the program's other windows; they take it again as the window closes. Without
// `blocksOthers` (a window opened with no owner) they stay usable.
int RunModalWindow(QDialog& window, bool blocksOthers = true);
// A loop ends after those nested in it: the windows whose loops run above window's are
// cancelled, innermost first, as their user would.
void CancelModalWindowsAbove(const QDialog& window);
// The windows whose loops run, the innermost last.
std::vector<QDialog*> RunningModalWindows();
