// Inside the layer only: finishing an AVI file whose writing stopped part way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dshow {

// What a cut-short AVI file became once finished.
enum class Finished { Kept, Removed, LeftAsWritten };

// What the file writer saw pass, chunk by chunk, in the order of the file.
struct WrittenChunks {
    std::vector<bool> keyFrames;               // for each picture
    std::vector<std::uint64_t> soundTimes;     // the sound's length after each of its chunks (ns)
};

// A stream chunk of the movi list: two digits of the stream, then its kind.
bool IsStreamChunk(const std::uint8_t* id);

// Finishes an AVI file whose writing stopped part way (a full disk): the file
// ends after its last whole chunk, with the index of the chunks it holds and
// headers that count them, so a player plays it up to where the disk was full.
// The index goes after the chunks where the disk takes it; on a full disk it
// takes the place of as many of the last chunks as it needs. A file without a
// whole picture is removed: nothing is left that looks like a recording.
Finished FinishCutShortAvi(const std::string& path, const WrittenChunks& seen);

}  // namespace dshow
