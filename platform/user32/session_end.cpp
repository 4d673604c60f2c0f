// A signal or the end of the session destroys the main window, as Exit does:
// its clean-up stops a running recording, whose file is then finished, and the
// program ends with status 0.
#include "platform/user32/session_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/user32/modal_loop.h"
#include "platform/user32/window_handle.h"
#include "platform/user32/window_state.h"

namespace {

int g_wakeWrite = -1;
HWND (*g_mainWindow)() = nullptr;
// An end under way: further signals and quits change nothing.
bool g_ending = false;

// Only wakes the main loop: nothing else is safe in a signal handler.
void WakeOnSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wakeWrite, &byte, 1);
    errno = saved;
}


// What is closed before the main window goes: an open drop-down list or menu, else the
// innermost modal window, the toolkit's own questions inside one of the program's (a file
// dialog's) included, shown or not; none once the main window's own loop is the innermost.
QWidget* NextToClose(QWidget* main)
{
    if (QWidget* popup = QApplication::activePopupWidget()) return popup;
    const std::vector<QDialog*> running = RunningModalWindows();
    QWidget* active = QApplication::activeModalWidget();
    if (active != nullptr && active != main && std::find(running.begin(), running.end(), active) == running.end())
        return active;
    if (!running.empty() && running.back() != main) return running.back();
    return nullptr;
}

// Every modal window above the main one is cancelled first, as its user would (the handler
// that opened it goes on and returns); once the main window runs its own loop again, it is
// destroyed.
void EndAsExit()
{
    static QPointer<QWidget> asked;
    const HWND mainWindow = g_mainWindow != nullptr ? g_mainWindow() : nullptr;
    QWidget* main = mainWindow != nullptr ? WidgetOf(mainWindow) : nullptr;
    if (main == nullptr) {
        g_ending = false;
        QCoreApplication::exit(0);
        return;
    }
    if (QWidget* next = NextToClose(main)) {
        // Asked once; one that stays after that is closed outright.
        const bool again = asked == next;
        asked = next;
        if (auto* dialog = qobject_cast<QDialog*>(next)) {
            if (again) dialog->done(QDialog::Rejected);
            else dialog->reject();
        } else if (again) {
            next->hide();
        } else {
            next->close();
        }
        QTimer::singleShot(10, EndAsExit);
        return;
    }
    // Still starting up: the main window runs its loop once its initialisation is done.
    const std::vector<QDialog*> running = RunningModalWindows();
    if (std::find(running.begin(), running.end(), main) == running.end()) {
        QTimer::singleShot(10, EndAsExit);
        return;
    }
    DestroyWindow(mainWindow);
    g_ending = false;
}

void BeginEnd()
{
    if (g_ending) return;
    g_ending = true;
    EndAsExit();
}

// The session manager ends the session with a quit event: it ends the program
// the same way instead of only leaving the event loops.
class SessionEndFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != qApp || event->type() != QEvent::Quit) return QObject::eventFilter(watched, event);
        BeginEnd();
        return true;
    }
};

}  // namespace

void EndProgramOnSignalsAndSessionEnd(HWND (*mainWindow)())
{
    g_mainWindow = mainWindow;
    QCoreApplication& application = *QCoreApplication::instance();
    application.installEventFilter(new SessionEndFilter(&application));
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_wakeWrite = wake[1];
    auto* notifier = new QSocketNotifier(wake[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [wake0 = wake[0]] {
        char bytes[16];
        while (::read(wake0, bytes, sizeof bytes) > 0) {
        }
        BeginEnd();
    });
    struct sigaction action {};
    action.sa_handler = WakeOnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}
