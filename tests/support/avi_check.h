// Checks a finished AVI file against the file format (RIFF 'AVI ' then 'AVIX' parts, the
// OpenDML super and standard indexes, idx1), on its own reading, so a test can tell whether
// a player finds every chunk the file holds. Standard C++ only: the fuzz target uses it too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace avicheck {

struct Report {
    bool wellFormed = false;            // every problem below absent
    std::vector<std::string> problems;  // one per fault found
    std::uint64_t pictures = 0;         // whole picture chunks reachable through the indexes
    std::uint64_t soundChunks = 0;
    unsigned parts = 0;                 // RIFF parts
    // What the checker walked, for bounds on a file: entries of idx1 and of the ix## chunks.
    std::uint64_t idx1Entries = 0;
    std::uint64_t standardIndexEntries = 0;
    std::uint64_t standardIndexes = 0;  // ix## chunks the super indexes point at
};

// RIFF/LIST sizes cover the file exactly, no chunk runs past its list, every idx1 / ix## entry
// points at a chunk with that id and size, every stream chunk is in the indexes, the super
// indexes point at the ix## chunks, and dmlh's total, avih's frames and the picture stream's
// length agree with the picture chunks. Never reads outside bytes; time and memory linear in
// the chunks.
Report Check(const std::string& bytes);

// The problems one to a line, for a test's failure message.
std::string Describe(const Report& report);

}  // namespace avicheck
