// Open and Save As on the screen: Qt's own file dialog.
#include "platform/comdlg32/file_dialog_host.h"

#include <QFileDialog>
#include <QStringList>
#include <atomic>

#include "platform/comdlg32/commdlg.h"
#include "platform/user32/modal_loop.h"

namespace {

// "Name|pattern|Name|pattern|" to Qt's "Name (pattern)" filters.
QStringList NameFilters(const std::string& filter)
{
    // "A|*.a|B|*.b|" splits into five parts, the last one empty; the loop's i + 1 bound leaves
    // that one out.
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString name = parts[i];
        // A name that already has a parenthesis is taken to carry its pattern, and the separate
        // one is dropped; "Video" with "*.avi" becomes "Video (*.avi)".
        if (!name.contains(QLatin1Char('('))) name += QStringLiteral(" (") + parts[i + 1] + QStringLiteral(")");
        filters << name;
    }
    return filters;
}

class ScreenFileDialogHost final : public FileDialogHost {
public:
    std::optional<std::string> ChooseFile(HWND owner, const std::string& caption, const FileChoice& choice) override
    {
        QFileDialog dialog(ModalOwner(owner), QString::fromStdString(caption));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(choice.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        // Without OFN_FILEMUSTEXIST an Open dialog also accepts a name that does not exist yet.
        dialog.setFileMode(choice.open && (choice.flags & OFN_FILEMUSTEXIST) != 0 ? QFileDialog::ExistingFile
                                                                                  : QFileDialog::AnyFile);
        // Qt asks before overwriting by default, so a missing flag has to switch the question off.
        if ((choice.flags & OFN_OVERWRITEPROMPT) == 0) dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (!choice.defaultExtension.empty()) dialog.setDefaultSuffix(QString::fromStdString(choice.defaultExtension));
        const QStringList filters = NameFilters(choice.filter);
        if (!filters.isEmpty()) dialog.setNameFilters(filters);
        if (!choice.fileName.empty()) dialog.selectFile(QString::fromStdString(choice.fileName));
        // Cancelling and accepting without a file look the same to the caller.
        if (RunModalWindow(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().first().toStdString();
    }
};

// Borrowed, not owned: a host must outlive its use here, and replacing it deletes nothing.
std::atomic<FileDialogHost*> g_host{nullptr};

}  // namespace

FileDialogHost& CurrentFileDialogHost()
{
    static ScreenFileDialogHost screen;
    // Pairs with the release store in UseFileDialogHost, so a thread that sees the pointer also
    // sees the host's setup done before it was stored.
    FileDialogHost* host = g_host.load(std::memory_order_acquire);
    return host != nullptr ? *host : screen;
}

void UseFileDialogHost(FileDialogHost* host) { g_host.store(host, std::memory_order_release); }
