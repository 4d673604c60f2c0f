/*
 * Starts the program by handing its command line to AfxWinMain and returning that result.
 */
#include "platform/mfc/app.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
