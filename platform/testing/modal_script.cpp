/*
 * Answers modal windows from queues that a test fills beforehand. BeginModalScript installs one
 * ScriptHost as the host of both message boxes and file dialogs; the Script... functions append to
 * its queues, and its overrides take answers from the front in the order they were queued.
 * EndModalScript removes the host together with unused answers and records, so a test has to read
 * ModalRecords before that.
 */
#include "platform/testing/modal_script.h"

#include <QTimer>
#include <deque>

#include "platform/comdlg32/file_dialog_host.h"
#include "platform/mfc/dialog.h"
#include "platform/user32/modal_host.h"
#include "platform/user32/window_handle.h"

namespace {

// Answers from the queues in the place of a person, and records what was shown.
class ScriptHost final : public ModalHost, public FileDialogHost {
public:
    int MessageBox(HWND, const std::string& caption, const std::string& text) override
    {
        records.push_back({ModalRecord::MessageBox, caption, text});
        if (messageBoxAnswers.empty()) return IDOK;
        const int answer = messageBoxAnswers.front();
        messageBoxAnswers.pop_front();
        return answer;
    }

    std::optional<std::string> ChooseFile(HWND, const std::string& caption, const FileChoice& choice) override
    {
        records.push_back({ModalRecord::FileDialog, caption, choice.fileName});
        if (fileDialogAnswers.empty()) return std::nullopt;
        // Taken off the queue before it runs, so an action that opens another file dialog gets the
        // next answer and not itself. An empty function counts as Cancel.
        auto action = std::move(fileDialogAnswers.front());
        fileDialogAnswers.pop_front();
        return action ? action() : std::nullopt;
    }

    // The action runs once the dialog's loop is running.
    void DialogShown(HWND window) override
    {
        // A window that is not a CDialog uses up no action; it stays queued for the next dialog.
        auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandle(window));
        if (dialog == nullptr || dialogActions.empty()) return;
        auto action = std::move(dialogActions.front());
        dialogActions.pop_front();
        // The widget is the timer's context object: if it is destroyed before the event loop gets
        // here, Qt drops the call and the action never sees a dead dialog.
        QTimer::singleShot(0, WidgetOf(dialog->m_hWnd), [dialog, action] { action(dialog); });
    }

    std::deque<int> messageBoxAnswers;
    std::deque<std::function<std::optional<std::string>()>> fileDialogAnswers;
    std::deque<std::function<void(CDialog*)>> dialogActions;
    std::vector<ModalRecord> records;
};

// Returns the pointer by reference so that beginning and ending a script can assign it; null means
// no script runs.
ScriptHost*& Script()
{
    static ScriptHost* script = nullptr;
    return script;
}

}  // namespace

void BeginModalScript()
{
    // Starting again during a script discards its leftover answers and records.
    EndModalScript();
    Script() = new ScriptHost;
    UseModalHost(Script());
    UseFileDialogHost(Script());
}

void EndModalScript()
{
    // Both hosts are unset before the delete, so neither is left pointing at a destroyed object.
    UseModalHost(nullptr);
    UseFileDialogHost(nullptr);
    delete Script();
    Script() = nullptr;
}

bool ModalScriptActive() { return Script() != nullptr; }

// Outside a script these have nowhere to go, as before: nothing is queued or recorded.
void ScriptMessageBoxAnswer(int result)
{
    if (Script() != nullptr) Script()->messageBoxAnswers.push_back(result);
}
void ScriptFileDialogAnswer(std::function<std::optional<std::string>()> action)
{
    if (Script() != nullptr) Script()->fileDialogAnswers.push_back(std::move(action));
}
void ScriptDialogAction(std::function<void(CDialog*)> action)
{
    if (Script() != nullptr) Script()->dialogActions.push_back(std::move(action));
}
std::vector<ModalRecord> ModalRecords() { return Script() != nullptr ? Script()->records : std::vector<ModalRecord>{}; }
