// Where the program's files go: the executable's folder, the folder of a path
// and the numbered recording names.
#pragma once

#include "platform/mfc/string_class.h"

// The folder of the running executable, without a trailing separator.
CString GetExecutableFolder();
// The path up to its last '/'; empty when there is none.
CString FolderOfPath(const CString& path);
// "/ruvo-%05d.avi" for n, to be appended to a folder.
CString AviFileName(int n);
// The first number from n on whose AVI file name does not exist in folder yet.
int FindFreeAviNumber(const CString& folder, int n);
