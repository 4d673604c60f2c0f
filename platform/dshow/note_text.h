// Inside the layer only: the text of a recording's note, written and read back.
// Stands on the standard library alone.
//
// A note is a few lines of text:
//   capture-recording 1
//   process <boot id> <pid> <start time>   who wrote it, to tell a live writer
//   identity <device> <inode>              the file when it was noted
//   header <hex bytes>|none|finishing     its first bytes once written
//   file <path to the end of the note>
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dshow {

// Notes are a few lines and a path: anything longer is not one.
constexpr size_t kMaxNoteSize = 64 * 1024;

struct NoteFields {
    std::string boot, startTime;
    long pid = 0;
    unsigned long long device = 0, inode = 0;
    bool finishing = false;
    std::string header;  // empty until written
    std::string file;
};

// What a note's text gave: every field (whole), or those of its lines that
// could still be read, each line on its own.
struct ParsedNote {
    NoteFields fields;
    bool whole = false;
    bool hasProcess = false, hasIdentity = false, hasHeader = false, hasFile = false;
};

std::string NoteText(const NoteFields& note);
ParsedNote ParseNote(const char* text, size_t size);
std::string HexOf(const std::uint8_t* bytes, size_t size);

}  // namespace dshow
