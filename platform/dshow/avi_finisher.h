// Inside the layer only: finishing an AVI file whose writing stopped part way.
#pragma once

#include <atomic>
#include <string>

namespace dshow {

// What a cut-short AVI file became.
enum class Finished {
    Kept,            // finished: plays up to where the writing stopped
    Removed,         // held no picture and nothing but what the program writes before one
    AlreadyFinished, // was finished already: not changed
    LeftAsWritten,   // could not be finished (read/write error, not an AVI we may touch): not changed
    TooManyChunks,   // claims more chunks than a recording can have: not changed, to be named to the user
    Cancelled,       // `cancel` became true: stopped at a point where finishing again completes it
};

// Finishes an AVI file whose writing stopped part way (a full disk, a kill, a
// crash, a power cut), in every RIFF part the multiplexer began: each part ends
// after its last whole chunk, with the standard index of each stream in each
// part, the streams' super indexes pointing at them, the first part's old-style
// index and headers that count what is there, so a player plays it up to where
// the writing stopped. What the headers need is read from the chunks themselves
// (key frames from the pictures, the sound's length from its frames), so a file
// left by another run is finished as well as the running one's. Picture and
// sound end together: trailing chunks of the one that runs longer are left out.
// A chunk that cannot be right is skipped up to the next one that can (the
// bytes between become JUNK, outside every index); only a torn last chunk is
// cut. The index goes after the chunks where the disk takes it; on a full disk
// it takes the place of as many of the last chunks as it needs. Finishing again
// after an interruption gives the same file; a file already finished is left
// as it is. Cost: linear in the chunks, their headers read, not their data.
//
// On a file the caller opened O_RDWR (and checked). Removed: the file was left
// as it is, the caller removes it (after checking its path still names this file).
Finished FinishCutShortAviFile(int fd, const std::atomic<bool>* cancel = nullptr);

// Opens path itself (O_RDWR | O_NOFOLLOW | O_CLOEXEC, regular files only) and
// removes it on Removed.
Finished FinishCutShortAvi(const std::string& path, const std::atomic<bool>* cancel = nullptr);

}  // namespace dshow
