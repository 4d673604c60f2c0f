// The program starts in the platform's entry, which runs CCaptureApp::InitInstance.
#include "platform/mfc/app.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
