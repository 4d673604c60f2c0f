// Test seam: message boxes, file dialogs and dialogs answered by a script instead
// of a person, with a record of what was shown, so no test waits in a modal loop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/types.h"

class CDialog;

struct ModalRecord {
    enum Kind { MessageBox, FileDialog } kind;
    std::string caption;
    std::string text;  // message text, or the initial file name of a file dialog
};

// While a script runs, message boxes and file dialogs do not open: each is recorded
// and answered from the queues (a message box with IDOK when none is queued, a file
// dialog with Cancel).
void BeginModalScript();
void EndModalScript();
bool ModalScriptActive();
void ScriptMessageBoxAnswer(int result);
// The file dialog's answer: a path (OK) or nullopt (Cancel). The action runs in the
// place of the dialog, inside the caller's modal moment, so timers keep firing if
// it lets events run.
void ScriptFileDialogAnswer(std::function<std::optional<std::string>()> action);
// Runs once the next dialog's modal loop has started, with that dialog.
void ScriptDialogAction(std::function<void(CDialog*)> action);
std::vector<ModalRecord> ModalRecords();
