// The application object, the platform's entry and message boxes.
#include "platform/mfc/app.h"

#include <cstdio>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMessageBox>

#include "platform/mfc/session_end.h"
#include "platform/mfc/toolkit.h"
#include "platform/mfc/window_handle.h"
#include "platform/testing/modal_script.h"
#include "platform/testing/modal_script_state.h"
#include "platform/win32/gdi.h"
#include "platform/win32/input.h"

namespace {

CWinApp*& TheApp()
{
    static CWinApp* app = nullptr;
    return app;
}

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

int ShowMessageBox(QWidget* owner, LPCTSTR text, LPCTSTR caption)
{
    const std::string captionText = caption != nullptr ? caption : "";
    const std::string bodyText = text != nullptr ? text : "";
    if (ModalScriptActive()) return ScriptedMessageBox(captionText, bodyText);
    MessageBoxWindow box(QMessageBox::NoIcon, QString::fromStdString(captionText), QString::fromStdString(bodyText),
                         QMessageBox::Ok, owner);
    box.exec();
    return IDOK;
}

}  // namespace

CWinApp::CWinApp(LPCTSTR lpszAppName) : m_pszAppName(lpszAppName != nullptr ? lpszAppName : "capture")
{
    TheApp() = this;
}

CWinApp::~CWinApp()
{
    if (TheApp() == this) TheApp() = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

HICON CWinApp::LoadIcon(UINT nIDResource) const { return LoadIconResource(nIDResource); }

HCURSOR CWinApp::LoadStandardCursor(LPCTSTR lpszCursorName) const { return LoadCursor(nullptr, lpszCursorName); }

CWinApp* AfxGetApp() { return TheApp(); }

LPCTSTR AfxGetAppName() { return TheApp() != nullptr ? TheApp()->m_pszAppName : ""; }

void AfxEnableControlContainer() {}

int AfxMessageBox(LPCTSTR lpszText, UINT, UINT)
{
    CWinApp* app = AfxGetApp();
    QWidget* owner = app != nullptr && app->m_pMainWnd != nullptr ? WidgetOf(app->m_pMainWnd->m_hWnd) : nullptr;
    return ShowMessageBox(owner, lpszText, AfxGetAppName());
}

int CWnd::MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT)
{
    return ShowMessageBox(WidgetOf(m_hWnd), lpszText, lpszCaption != nullptr ? lpszCaption : AfxGetAppName());
}

int AfxWinMain(int argc, char** argv)
{
    // Without a display Qt would abort, with its own text and a core dump.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "%s: there is no display to show the window on. Start it from a desktop session, "
                             "or try it without one under xvfb-run.\n", argc > 0 ? argv[0] : "capture");
        return 1;
    }
    QApplication application(argc, argv);
    SetUpToolkit();
    EndProgramOnSignalsAndSessionEnd(application);
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return 1;
    app->InitInstance();
    return 0;
}
