// Message boxes, on the screen or on the host put in its place.
#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <atomic>

#include "platform/user32/modal_host.h"
#include "platform/user32/modal_loop.h"
#include "platform/user32/window_functions.h"
#include "platform/user32/window_handle.h"

namespace {

// Ctrl+C copies a message box's caption, text and buttons, as Windows' own boxes do,
// so a user can pass a message on whole.
class MessageBoxWindow final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!event->matches(QKeySequence::Copy)) return QMessageBox::keyPressEvent(event);
        const QString rule = "---------------------------\n";
        QString copied = rule + windowTitle() + "\n" + rule + text() + "\n" + rule;
        for (QAbstractButton* button : buttons()) copied += button->text().remove('&') + "   ";
        QGuiApplication::clipboard()->setText(copied.trimmed() + "\n" + rule);
    }
};

class ScreenModalHost final : public ModalHost {
public:
    int MessageBox(HWND owner, const std::string& caption, const std::string& text) override
    {
        MessageBoxWindow box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text),
                             QMessageBox::Ok, ModalOwner(owner));
        RunModalWindow(box);
        return IDOK;
    }

    void DialogShown(HWND) override {}
};

std::atomic<ModalHost*> g_host{nullptr};

}  // namespace

ModalHost& CurrentModalHost()
{
    static ScreenModalHost screen;
    ModalHost* host = g_host.load(std::memory_order_acquire);
    return host != nullptr ? *host : screen;
}

void UseModalHost(ModalHost* host) { g_host.store(host, std::memory_order_release); }

// Only an OK button, the one style the program asks for.
int MessageBox(HWND hWnd, LPCTSTR lpText, LPCTSTR lpCaption, UINT)
{
    return CurrentModalHost().MessageBox(hWnd, lpCaption != nullptr ? lpCaption : "", lpText != nullptr ? lpText : "");
}
