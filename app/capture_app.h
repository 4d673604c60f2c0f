// The application object: runs the main window modally, then the program ends.
#pragma once

#include "platform/mfc/app.h"

class CCaptureApp : public CWinApp {
public:
    CCaptureApp();
    BOOL InitInstance() override;
};
