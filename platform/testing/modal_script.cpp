#include "platform/testing/modal_script.h"

#include <deque>

#include "platform/testing/modal_script_state.h"

namespace {

struct Script {
    bool active = false;
    std::deque<int> messageBoxAnswers;
    std::deque<std::function<std::optional<std::string>()>> fileDialogAnswers;
    std::deque<std::function<void(CDialog*)>> dialogActions;
    std::vector<ModalRecord> records;
};

Script& State()
{
    static Script script;
    return script;
}

}  // namespace

void BeginModalScript() { State() = Script{true, {}, {}, {}, {}}; }
void EndModalScript() { State() = Script{}; }
bool ModalScriptActive() { return State().active; }
void ScriptMessageBoxAnswer(int result) { State().messageBoxAnswers.push_back(result); }
void ScriptFileDialogAnswer(std::function<std::optional<std::string>()> action)
{
    State().fileDialogAnswers.push_back(std::move(action));
}
void ScriptDialogAction(std::function<void(CDialog*)> action) { State().dialogActions.push_back(std::move(action)); }
std::vector<ModalRecord> ModalRecords() { return State().records; }

int ScriptedMessageBox(const std::string& caption, const std::string& text)
{
    Script& s = State();
    s.records.push_back({ModalRecord::MessageBox, caption, text});
    if (s.messageBoxAnswers.empty()) return 1;  // IDOK
    const int answer = s.messageBoxAnswers.front();
    s.messageBoxAnswers.pop_front();
    return answer;
}

std::optional<std::string> ScriptedFileDialog(const std::string& caption, const std::string& initialName)
{
    Script& s = State();
    s.records.push_back({ModalRecord::FileDialog, caption, initialName});
    if (s.fileDialogAnswers.empty()) return std::nullopt;
    auto action = std::move(s.fileDialogAnswers.front());
    s.fileDialogAnswers.pop_front();
    return action ? action() : std::nullopt;
}

std::function<void(CDialog*)> TakeScriptedDialogAction()
{
    Script& s = State();
    if (!s.active || s.dialogActions.empty()) return {};
    auto action = std::move(s.dialogActions.front());
    s.dialogActions.pop_front();
    return action;
}
