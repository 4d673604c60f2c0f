// The application object, the platform's entry and the program's message box.
#include "platform/mfc/app.h"

#include <cstdio>

#include <QApplication>

#include "platform/mfc/modal_host.h"
#include "platform/mfc/session_end.h"
#include "platform/user32/toolkit.h"
#include "platform/user32/window_handle.h"
#include "platform/win32/gdi.h"
#include "platform/win32/input.h"

namespace {

CWinApp*& TheApp()
{
    static CWinApp* app = nullptr;
    return app;
}

int ShowMessageBox(HWND owner, LPCTSTR text, LPCTSTR caption)
{
    return CurrentModalHost().MessageBox(owner, caption != nullptr ? caption : "", text != nullptr ? text : "");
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
    HWND owner = app != nullptr && app->m_pMainWnd != nullptr ? app->m_pMainWnd->m_hWnd : nullptr;
    return ShowMessageBox(owner, lpszText, AfxGetAppName());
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
