// Notes of the recordings in progress, so that a recording cut short by a
// kill, a crash or a power cut is finished when the program next starts.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/window_types.h"

// From now on the AVI file writer keeps a note of each recording it writes,
// in a file named by this prefix and the process's number, from before the
// file's first chunk until the file is finished. An empty prefix keeps none.
void KeepRecordingNotes(LPCTSTR notePrefix);

enum RECORDING_OUTCOME {
    RECORDING_FINISHED,         // plays up to where it stopped
    RECORDING_REMOVED,          // it held no picture
    RECORDING_LEFT_AS_WRITTEN,  // could not be finished: left as it is
    RECORDING_TOO_MANY_CHUNKS,  // claims more chunks than a recording can have: left as it is
    RECORDING_NOTE_UNREADABLE,  // its note names no file: `file` is the note
};

struct FINISHED_RECORDING {
    std::string file;
    RECORDING_OUTCOME outcome;
};

// Begins finishing, on a thread of its own, each recording that a note of a
// program no longer running names (those of a running one, this one's
// included, are left to it), dropping each note once its file is done. Only
// the user's own notes and files are read, and a file deleted or replaced
// since it was noted is not touched. When all are done, message is posted to
// hWnd. FALSE when no finishing could begin.
BOOL BeginFinishingInterruptedRecordings(LPCTSTR notePrefix, HWND hWnd, UINT message);
// After the message: what the finishing did, each recording once.
std::vector<FINISHED_RECORDING> EndFinishingInterruptedRecordings();
// Stops the finishing where the next start takes it up again, and waits for it.
void CancelFinishingInterruptedRecordings();
