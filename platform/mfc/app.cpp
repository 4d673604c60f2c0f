// The application object, the platform's entry and the program's message box.
#include "platform/mfc/app.h"

#include "platform/dshow/device_registry.h"
#include "platform/user32/toolkit.h"
#include "platform/user32/window_functions.h"
#include "platform/win32/gdi.h"
#include "platform/win32/input.h"

namespace {

// The pointer sits inside the function so that it is ready even when a CWinApp is constructed
// during static initialisation.
CWinApp*& TheApp()
{
    static CWinApp* app = nullptr;
    return app;
}

// Looked up afresh on each call; it gives null while there is no application or no main window.
HWND MainWindow()
{
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->m_pMainWnd != nullptr ? app->m_pMainWnd->m_hWnd : nullptr;
}

}  // namespace

// The latest object constructed becomes the application. The name is kept as a pointer, so the
// caller's string must outlive the object.
CWinApp::CWinApp(LPCTSTR lpszAppName) : m_pszAppName(lpszAppName != nullptr ? lpszAppName : "capture")
{
    TheApp() = this;
}

CWinApp::~CWinApp()
{
    // An object that has since been replaced must not clear its successor's registration.
    if (TheApp() == this) TheApp() = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

HICON CWinApp::LoadIcon(UINT nIDResource) const { return LoadIconResource(nIDResource); }

HCURSOR CWinApp::LoadStandardCursor(LPCTSTR lpszCursorName) const { return LoadCursor(nullptr, lpszCursorName); }

CWinApp* AfxGetApp() { return TheApp(); }

LPCTSTR AfxGetAppName() { return TheApp() != nullptr ? TheApp()->m_pszAppName : ""; }

void AfxEnableControlContainer() {}

int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT)
{
    return ::MessageBox(MainWindow(), lpszText, AfxGetAppName(), nType);
}

int AfxWinMain(int argc, char** argv)
{
    // The application object must exist before this entry runs; without one the program ends with
    // code 1.
    if (AfxGetApp() == nullptr) return 1;
    // Found while the toolkit starts, which takes as long on a slow machine.
    dshow::StartDeviceProbes();
    return RunProgram(argc, argv, MainWindow, [] { AfxGetApp()->InitInstance(); });
}
