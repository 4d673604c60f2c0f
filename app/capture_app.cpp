/*
 * Shows the capture dialog modally, then returns FALSE so that MFC ends without running a message
 * loop.
 */
#include "app/capture_app.h"

#include "app/capture_dlg.h"

CCaptureApp theApp;

CCaptureApp::CCaptureApp() : CWinApp("Camera") {}

BOOL CCaptureApp::InitInstance()
{
    AfxEnableControlContainer();
    Enable3dControls();
    CCaptureDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
