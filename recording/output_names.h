// Where the program's files go: the executable's folder, the folders of its own
// files, the folder of a path and the numbered recording names.
#pragma once

#include "platform/mfc/string_class.h"

// The folder of the running executable, without a trailing separator.
CString GetExecutableFolder();
// The folder of the program's own files of one kind: the executable's folder where it
// can be written; else, as for an installed program, a folder of the executable's name
// in the user's folder of that kind (CSIDL_MYVIDEO, CSIDL_MYPICTURES), made when needed.
CString GetOwnFilesFolder(int userFolder);
// The counter file, the numbered recordings and their notes: GetOwnFilesFolder(CSIDL_MYVIDEO).
CString GetRecordingsFolder();
// The recordings folder + "/ruvo.inf".
CString CounterFilePath();
// The path up to its last '/'; empty when there is none.
CString FolderOfPath(const CString& path);
// "/ruvo-%05d.avi" for n, to be appended to a folder.
CString AviFileName(int n);
// The first number from n on whose AVI file name does not exist in folder yet.
int FindFreeAviNumber(const CString& folder, int n);
