// CWinApp: the application object; the platform's main() runs its InitInstance.
#pragma once

#include "platform/mfc/window.h"

class CWinApp : public CObject {
public:
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    HICON LoadIcon(UINT nIDResource) const;
    HCURSOR LoadStandardCursor(LPCTSTR lpszCursorName) const;
    void Enable3dControls() {}

    CWnd* m_pMainWnd = nullptr;
    LPCTSTR m_pszAppName;
};

CWinApp* AfxGetApp();
LPCTSTR AfxGetAppName();
void AfxEnableControlContainer();
// A message box owned by the main window, with the application's name as caption.
int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
// The platform's entry: builds the toolkit, then InitInstance of the one CWinApp.
int AfxWinMain(int argc, char** argv);
