// Where the program's recordings go: their folder, the counter file, the folder of a
// path and the numbered recording names.
#pragma once

#include "platform/mfc/string_class.h"

// The counter file, the numbered recordings and their notes: the program's own
// folder of videos (GetOwnFilesFolder).
CString GetRecordingsFolder();
// The recordings folder + "/ruvo.inf".
CString CounterFilePath();
// The path up to its last '/'; empty when there is none.
CString FolderOfPath(const CString& path);
// "/ruvo-%05d.avi" for n, to be appended to a folder.
CString AviFileName(int n);
// The first number from n on whose AVI file name does not exist in folder yet.
int FindFreeAviNumber(const CString& folder, int n);
