// The modal moments on the screen: Qt's message box and file dialog for a person.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QStringList>
#include <atomic>

#include "platform/mfc/file_dialog.h"
#include "platform/mfc/modal_host.h"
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
        // Other keys go on to QMessageBox, so Enter and Escape keep closing the box.
        if (!event->matches(QKeySequence::Copy)) return QMessageBox::keyPressEvent(event);
        const QString rule = "---------------------------\n";
        QString copied = rule + windowTitle() + "\n" + rule + text() + "\n" + rule;
        // The ampersand only marks a button's shortcut letter: "&OK" is copied as "OK".
        for (QAbstractButton* button : buttons()) copied += button->text().remove('&') + "   ";
        // Trimming takes off the spaces left after the last button.
        QGuiApplication::clipboard()->setText(copied.trimmed() + "\n" + rule);
    }
};

// "Name|pattern|Name|pattern|" to Qt's "Name (pattern)" filters.
QStringList NameFilters(const std::string& filter)
{
    // "Text|*.txt|All (*.*)|*.*|" splits into five parts, the last one empty, and gives "Text
    // (*.txt)" and "All (*.*)".
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList filters;
    // Takes whole pairs only, so a last name without a pattern is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString name = parts[i];
        // Qt reads the patterns from the parentheses, so a name that already has some is kept as
        // it is and the pattern after the bar goes unused.
        if (!name.contains(QLatin1Char('('))) name += QStringLiteral(" (") + parts[i + 1] + QStringLiteral(")");
        filters << name;
    }
    return filters;
}

class ScreenModalHost final : public ModalHost {
public:
    int MessageBox(HWND owner, const std::string& caption, const std::string& text) override
    {
        MessageBoxWindow box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text),
                             QMessageBox::Ok, owner != nullptr ? WidgetOf(owner) : nullptr);
        box.exec();
        // OK is the only button, so the answer is the same however the box was closed.
        return IDOK;
    }

    std::optional<std::string> ChooseFile(HWND owner, const std::string& caption, const FileChoice& choice) override
    {
        QFileDialog dialog(owner != nullptr ? WidgetOf(owner) : nullptr, QString::fromStdString(caption));
        // Set ahead of the other properties, as Qt asks for this option.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(choice.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        // ExistingFile makes the dialog insist on a file that exists. Save As accepts a new name
        // whatever the flag says.
        dialog.setFileMode(choice.open && (choice.flags & OFN_FILEMUSTEXIST) != 0 ? QFileDialog::ExistingFile
                                                                                  : QFileDialog::AnyFile);
        // Qt asks before overwriting by default, so the question has to be switched off when the
        // flag is absent.
        if ((choice.flags & OFN_OVERWRITEPROMPT) == 0) dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (!choice.defaultExtension.empty()) dialog.setDefaultSuffix(QString::fromStdString(choice.defaultExtension));
        const QStringList filters = NameFilters(choice.filter);
        if (!filters.isEmpty()) dialog.setNameFilters(filters);
        if (!choice.fileName.empty()) dialog.selectFile(QString::fromStdString(choice.fileName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().first().toStdString();
    }

    void DialogShown(CDialog*) override {}
};

// Not owned: a host has to outlive its time in here.
std::atomic<ModalHost*> g_host{nullptr};

}  // namespace

ModalHost& CurrentModalHost()
{
    // Built on the first call and kept to the end of the program, so the returned reference stays
    // valid.
    static ScreenModalHost screen;
    // Pairs with the release in UseModalHost: a thread that sees the new pointer also sees the
    // host fully built.
    ModalHost* host = g_host.load(std::memory_order_acquire);
    return host != nullptr ? *host : screen;
}

void UseModalHost(ModalHost* host) { g_host.store(host, std::memory_order_release); }
