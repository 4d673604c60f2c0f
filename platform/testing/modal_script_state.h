// Inside the layer only: how the message boxes and dialogs consult the test script.
#pragma once

#include <functional>
#include <optional>
#include <string>

class CDialog;

int ScriptedMessageBox(const std::string& caption, const std::string& text);
std::optional<std::string> ScriptedFileDialog(const std::string& caption, const std::string& initialName);
std::function<void(CDialog*)> TakeScriptedDialogAction();
