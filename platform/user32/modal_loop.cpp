// The loop of every modal window, and the list of those that run, for the ends that come from
// outside the program.
#include "platform/user32/modal_loop.h"

#include <algorithm>

#include <QEventLoop>
#include <QPointer>

#include "platform/user32/window_handle.h"

namespace {

// Nested loops end before the loop they run in, so the list is a stack. An entry whose window
// went stays until its loop has returned.
std::vector<QPointer<QDialog>>& Running()
{
    static std::vector<QPointer<QDialog>> running;
    return running;
}

}  // namespace

QWidget* ModalOwner(HWND owner)
{
    if (QWidget* widget = WidgetOf(owner)) return widget->window();
    const std::vector<QDialog*> running = RunningModalWindows();
    return running.empty() ? nullptr : running.back();
}

int RunModalWindow(QDialog& window, bool blocksOthers)
{
    const std::size_t depth = Running().size();
    Running().emplace_back(&window);
    int result = QDialog::Rejected;
    if (blocksOthers) {
        // Application modal, where the toolkit blocks the input of every other window: the owner
        // and the modal windows beneath take nothing, whatever owner the window was given.
        if (!window.isVisible()) window.setWindowModality(Qt::ApplicationModal);
        result = window.exec();
    } else {
        // exec() would make it modal: a loop of its own, the window shown beside the others.
        QPointer<QDialog> shown(&window);
        QEventLoop loop;
        QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
        QObject::connect(&window, &QObject::destroyed, &loop, &QEventLoop::quit);
        window.show();
        loop.exec();
        if (shown != nullptr) result = shown->result();
    }
    Running().resize(depth);
    return result;
}

void CancelModalWindowsAbove(const QDialog& window)
{
    const std::vector<QDialog*> running = RunningModalWindows();
    const auto at = std::find(running.begin(), running.end(), &window);
    if (at == running.end()) return;
    for (auto above = running.rbegin(); *above != &window; ++above) (*above)->reject();
}

std::vector<QDialog*> RunningModalWindows()
{
    std::vector<QDialog*> windows;
    for (const QPointer<QDialog>& window : Running())
        if (window != nullptr) windows.push_back(window.data());
    return windows;
}
