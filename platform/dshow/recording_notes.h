// Notes of the recordings in progress, so that a recording cut short by a
// kill, a crash or a power cut is finished when the program next starts.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/types.h"

// From now on the AVI file writer keeps a note of each recording it writes,
// in a file named by this prefix and the process's number, from before the
// file's first chunk until the file is finished. An empty prefix keeps none.
void KeepRecordingNotes(LPCTSTR notePrefix);

struct FINISHED_RECORDING {
    std::string file;
    bool removed;  // it held no picture
};

// Finishes each recording that a note of a program no longer running names
// (those of a running one are left to it) and drops the note. A file deleted
// or replaced since it was noted is not touched.
std::vector<FINISHED_RECORDING> FinishInterruptedRecordings(LPCTSTR notePrefix);
