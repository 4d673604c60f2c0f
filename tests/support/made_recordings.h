// Recordings made through real encoders and avimux, finished or as a kill leaves them.
#pragma once

#include <string>

struct Codecs {
    const char* video;
    const char* audio;  // empty: no sound
};

// An AVI file of a two-second picture (and sound) through real encoders.
// finished: as avimux finishes it at the end of stream; else as a kill leaves
// it, everything avimux wrote on the file and nothing finished.
bool MakeAvi(const std::string& path, const Codecs& codecs, bool finished);
