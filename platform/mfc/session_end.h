// Inside the layer only: the ends of the program that come from outside it.
#pragma once

class QApplication;

// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, kill, Ctrl+C), and the end
// of the desktop session, end the program as its Exit command does.
void EndProgramOnSignalsAndSessionEnd(QApplication& application);
