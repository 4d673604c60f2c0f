// Reads the RIFF headers of an AVI file: what a player needs to find the streams.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

// Filled in two steps: a strh chunk adds the entry with type and handler, and the strf chunk after
// it sets the size or the format tag. Numbers stay 0 when no long enough strf follows.
struct AviStream {
    std::string type;     // "vids" or "auds"
    std::string handler;  // codec four-character code
    int width = 0, height = 0;
    int formatTag = 0;    // sound only: 1 is PCM
};

struct AviInfo {
    // Only the 12-byte signature decides this. When it is false, the other fields keep their
    // defaults.
    bool valid = false;
    std::uint32_t totalFrames = 0;
    std::uint32_t microSecPerFrame = 0;
    std::vector<AviStream> streams;
    bool hasIndex = false;
    // The RIFF size covers the whole file: the writer finished it.
    bool complete = false;
};

// Joins the bytes from the last to the first, so 38 01 00 00 gives 0x138, or 312. Nothing checks
// the range here: four bytes must exist from `at` on.
inline std::uint32_t Le32(const std::string& s, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

// Walks the chunks from begin to end and calls itself for hdrl and strl lists; other lists are
// stepped over by their size. A strf belongs to the stream added last, so one that comes before
// any strh is ignored.
inline void ReadAviList(const std::string& s, std::size_t begin, std::size_t end, AviInfo& info)
{
    std::size_t at = begin;
    while (at + 8 <= end) {
        const std::string id = s.substr(at, 4);
        const std::size_t size = Le32(s, at + 4);
        const std::size_t body = at + 8;
        // A chunk that claims more bytes than the file holds ends the walk at this level; what was
        // read before it stays in info.
        if (body + size > s.size()) break;
        if (id == "LIST") {
            const std::string kind = s.substr(body, 4);
            if (kind == "hdrl" || kind == "strl") ReadAviList(s, body + 4, body + size, info);
        } else if (id == "avih" && size >= 40) {
            info.microSecPerFrame = Le32(s, body);
            info.totalFrames = Le32(s, body + 16);
        } else if (id == "strh" && size >= 8) {
            info.streams.push_back({s.substr(body, 4), s.substr(body + 4, 4)});
        } else if (id == "strf" && !info.streams.empty() && info.streams.back().type == "vids" && size >= 12) {
            info.streams.back().width = static_cast<int>(Le32(s, body + 4));
            info.streams.back().height = static_cast<int>(Le32(s, body + 8));
        } else if (id == "strf" && !info.streams.empty() && info.streams.back().type == "auds" && size >= 2) {
            info.streams.back().formatTag =
                static_cast<std::uint8_t>(s[body]) | static_cast<std::uint8_t>(s[body + 1]) << 8;
        } else if (id == "idx1") {
            info.hasIndex = size > 0;
        }
        // Chunks start on even offsets, so an odd size is followed by a pad byte: size 5 moves on
        // by 8 + 5 + 1 = 14.
        at = body + size + (size & 1);
    }
}

inline AviInfo ReadAvi(const std::string& path)
{
    AviInfo info;
    const std::string s = ReadWholeFile(path);
    if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "AVI ") != 0) return info;
    info.valid = true;
    // The RIFF size leaves out its own 8-byte header: a complete file of 1000 bytes stores 992.
    info.complete = Le32(s, 4) + 8 == s.size();
    ReadAviList(s, 12, s.size(), info);
    return info;
}
