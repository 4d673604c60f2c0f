// The counter file: the number of the next automatically named recording, kept
// as decimal text beside the executable.
#pragma once

inline constexpr char kCounterFileName[] = "/ruvo.inf";
// Beside it, a note of each recording in progress, named by this and the process's number.
inline constexpr char kRecordingNotePrefix[] = "/.ruvo-recording-";

// Loads *counter from path. A missing, empty or blank file gives 0 and is
// (re)written holding "0"; text that is not a 32-bit number leaves *counter and
// the file as they were.
void ReadCounter(int* counter, const char* path);
// Writes *counter as "%d"; a file that cannot be opened is skipped silently.
void WriteCounter(const int* counter, const char* path);
