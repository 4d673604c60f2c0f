// Inside the layer only: finishing an AVI file whose writing stopped part way.
#pragma once

#include <string>

namespace dshow {

// What a cut-short AVI file became.
enum class Finished { Kept, Removed, AlreadyFinished, LeftAsWritten };

// Finishes an AVI file whose writing stopped part way (a full disk, a kill, a
// crash, a power cut): the file ends after its last whole chunk, with the
// index of the chunks it holds and headers that count them, so a player plays
// it up to where the writing stopped. What the headers need is read from the
// chunks themselves (key frames from the pictures, the sound's length from its
// frames), so a file left by another run is finished as well as the running
// one's. Picture and sound end together: trailing chunks of the one that runs
// longer are left out. The index goes after the chunks where the disk takes it;
// on a full disk it takes the place of as many of the last chunks as it needs.
// A file without a whole picture is removed: nothing is left that looks like
// a recording. Finishing again after an interruption gives the same file; a
// file already finished is left as it is.
Finished FinishCutShortAvi(const std::string& path);

}  // namespace dshow
