/*
 * Checks the structure of an AVI file held in memory and reports what it finds as text and counts.
 * A walk over the RIFF parts records streams, index locations and the chunks of interest with
 * their offsets. The later checks then follow each index back to those recorded chunks and mark
 * the ones it reaches. Coverage and frame counts are judged last, because coverage depends on the
 * marks. Damage is reported and stepped over where possible, so one run can list several problems.
 */
#include "tests/support/avi_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace avicheck {
namespace {

using u64 = std::uint64_t;
using u32 = std::uint32_t;

// Packs the first character into the lowest byte, so the value equals a little-endian read of the
// same four bytes: "RIFF" becomes 0x46464952. The array size of 5 demands exactly four characters,
// which is why "AVI " and "rec " carry their space.
constexpr u32 FourCC(const char (&text)[5])
{
    return static_cast<u32>(static_cast<unsigned char>(text[0])) |
           static_cast<u32>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<u32>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<u32>(static_cast<unsigned char>(text[3])) << 24;
}

// Ids come from possibly damaged data, so bytes outside printable ASCII are written as \x and two
// hex digits. Where char is signed, bytes from 0x80 up are negative and fail the first comparison;
// where it is unsigned they fail the second.
std::string Name(u32 id)
{
    std::string name;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(id >> (8 * i) & 0xff);
        if (c >= 0x20 && c < 0x7f) {
            name += c;
        } else {
            static const char hex[] = "0123456789abcdef";
            name += "\\x";
            name += hex[(c >> 4) & 0xf];
            name += hex[c & 0xf];
        }
    }
    return "'" + name + "'";
}

std::string At(u64 offset) { return "at " + std::to_string(offset); }

// Character i, from 0 to 3, sits in bits 8*i and up, so 0 is the first character in the file.
bool IsDigit(u32 id, int i)
{
    const u32 c = id >> (8 * i) & 0xff;
    return c >= '0' && c <= '9';
}

// The stream a chunk id names by its first two characters ("01wb"), or -1.
int StreamOf(u32 id)
{
    // Both characters must be digits, giving streams 0 to 99. "12dc" yields 1 * 10 + 2 = 12, while
    // "ix01" and "JUNK" yield -1.
    if (!IsDigit(id, 0) || !IsDigit(id, 1)) return -1;
    return static_cast<int>((id & 0xff) - '0') * 10 + static_cast<int>((id >> 8 & 0xff) - '0');
}

// The stream a standard index chunk ("ix01") is for, or -1.
int StreamOfIndex(u32 id)
{
    // The low half holds the first two characters, so only "ix" is compared there. The digits are
    // characters 2 and 3: "ix01" gives 0 * 10 + 1 = 1.
    if ((id & 0xffff) != (FourCC("ix00") & 0xffff) || !IsDigit(id, 2) || !IsDigit(id, 3)) return -1;
    return static_cast<int>((id >> 16 & 0xff) - '0') * 10 + static_cast<int>((id >> 24 & 0xff) - '0');
}

// The last two characters of an id, such as "wb" of "01wb", lie in the upper half. The constants
// below are cut the same way, so the stream digits drop out of the comparison.
u32 Suffix(u32 id) { return id >> 16; }
constexpr u32 kDb = FourCC("00db") >> 16;
constexpr u32 kDc = FourCC("00dc") >> 16;
constexpr u32 kWb = FourCC("00wb") >> 16;

// One record per chunk the walk keeps. The walk fills in the position fields; the index checks set
// the three last flags, which start false and are never cleared.
struct Chunk {
    u64 at = 0;  // the chunk header's offset
    u32 id = 0;
    u32 size = 0;
    unsigned part = 0;
    bool inMovi = false;
    bool inIdx1 = false;
    bool inStandardIndex = false;
    bool referenced = false;  // an ix## chunk a super index points at
};

// A stream's number is its position in streams_, that is, the order of the strl lists in the
// header. That number is what the digits in chunk ids refer to.
struct Stream {
    u32 type = 0;  // strh fccType
    bool haveStrh = false;
    u32 length = 0;
    bool haveIndx = false;
    u64 indxAt = 0;  // body
    u32 indxSize = 0;
};

enum class Where { RiffAvi, RiffAvix, Hdrl, Strl, Odml, Movi, Rec };

const char* ListName(Where where)
{
    switch (where) {
    case Where::RiffAvi: return "RIFF 'AVI '";
    case Where::RiffAvix: return "RIFF 'AVIX'";
    case Where::Hdrl: return "LIST 'hdrl'";
    case Where::Strl: return "LIST 'strl'";
    case Where::Odml: return "LIST 'odml'";
    case Where::Movi: return "LIST 'movi'";
    case Where::Rec: return "LIST 'rec '";
    }
    return "a list";
}

// A list being walked: at is the next child to read and end is one past the list's last byte.
// first stays true until one child has been read, which is how the walk knows whether hdrl comes
// first.
struct Frame {
    u64 at, end;
    Where where;
    unsigned part;
    bool first = true;
};

constexpr std::size_t kProblemsKept = 40;

class Checker {
public:
    // Keeps a reference to the bytes, not a copy, so the string must outlive the checker.
    explicit Checker(const std::string& bytes) : s_(bytes), n_(bytes.size()) {}

    Report Run()
    {
        WalkParts();
        // ChunkAt does a binary search, so the chunks must be in offset order before any check
        // runs. From here on the vector must neither grow nor be reordered, since the checks hold
        // pointers into it.
        std::sort(chunks_.begin(), chunks_.end(), [](const Chunk& a, const Chunk& b) { return a.at < b.at; });
        CheckHeaders();
        if (moviSeen_ && haveIdx1_) CheckIdx1();
        // Has to come before CheckCoverage, which reads the marks set here and in CheckIdx1.
        CheckSuperIndexes();
        CheckCoverage();
        CheckCounts();
        // Added directly, because Problem would only count it as dropped once the limit is
        // reached. A report can therefore hold 41 lines.
        if (dropped_ > 0) report_.problems.push_back("... and " + std::to_string(dropped_) + " more problems");
        report_.wellFormed = report_.problems.empty();
        return report_;
    }

private:
    u32 Le16(u64 at) const { return Byte(at) | Byte(at + 1) << 8; }
    u32 Le32(u64 at) const { return Le16(at) | Le16(at + 2) << 16; }
    u64 Le64(u64 at) const { return static_cast<u64>(Le32(at)) | static_cast<u64>(Le32(at + 4)) << 32; }
    // Positions past the end read as zero, so the wider reads built on this never leave the
    // string. A read that straddles the end keeps its real low bytes and gets zeros above them.
    u32 Byte(u64 at) const { return at < n_ ? static_cast<unsigned char>(s_[static_cast<std::size_t>(at)]) : 0u; }

    // Keeps the first 40 problems and merely counts the rest, so a badly damaged file still gives
    // a readable report. Any problem at all makes the file not well formed.
    void Problem(std::string text)
    {
        if (report_.problems.size() < kProblemsKept) {
            report_.problems.push_back(std::move(text));
        } else {
            ++dropped_;
        }
    }

    // The RIFF parts one after another, and the lists of each without recursion: a list is
    // only entered where the format puts it, so the walk is never deeper than four lists.
    void WalkParts()
    {
        u64 at = 0;
        if (n_ < 12) {
            Problem("the file holds " + std::to_string(n_) + " bytes: too few for a RIFF header");
            return;
        }
        while (at < n_) {
            if (n_ - at < 12) {
                Problem(std::to_string(n_ - at) + " stray bytes after the last RIFF part " + At(at));
                return;
            }
            const u32 id = Le32(at);
            const u32 size = Le32(at + 4);
            const u32 form = Le32(at + 8);
            // Taken before parts is incremented, so it is the zero-based number of this part, and
            // 0 means the 'AVI ' part.
            const unsigned part = report_.parts;
            if (id != FourCC("RIFF")) {
                Problem(part == 0 ? "the file does not begin with RIFF"
                                  : "a " + Name(id) + " chunk after the RIFF parts " + At(at));
                return;
            }
            const u32 expected = part == 0 ? FourCC("AVI ") : FourCC("AVIX");
            if (form != expected) {
                Problem("RIFF part " + std::to_string(part) + " " + At(at) + " is " + Name(form) + ", not " +
                        Name(expected));
                // A wrong form type ends the check only for the first part. A later part is
                // reported and then still walked as AVIX.
                if (part == 0) return;
            }
            ++report_.parts;
            // The size counts from the form type on, not the id and size fields before it: a part
            // at 0 with size 100 ends at 108, and its lists start at 12. The sum is 64-bit, so a
            // huge size can't wrap.
            u64 end = at + 8 + size;
            if (size < 4) {
                Problem("RIFF part " + std::to_string(part) + " " + At(at) + " has size " + std::to_string(size));
                // A size below 4 doesn't even cover the form type. Treating the body as empty
                // still moves the position on by 12 bytes, so the loop can't stall.
                end = at + 12;
            }
            if (end > n_) {
                Problem("RIFF part " + std::to_string(part) + " " + At(at) + " claims " + std::to_string(size) +
                        " bytes, past the file's end (" + std::to_string(n_ - at - 8) + " there)");
                // Cutting the part at the end of the file lets what is there still be walked. For
                // a 1000-byte file whose first part claims 2000, the message says 992 are there
                // and the walk stops at 1000.
                end = n_;
            }
            Walk({at + 12, end, part == 0 ? Where::RiffAvi : Where::RiffAvix, part});
            // Walk resets moviInPart_ on entry, so it speaks for this part alone. A first part
            // without movi is left to CheckHeaders.
            if (part > 0 && !moviInPart_) Problem("RIFF 'AVIX' part " + std::to_string(part) + " holds no LIST 'movi'");
            const u64 next = end + (size & 1);
            // The pad byte after an odd last part may be missing: the sizes still cover the file.
            if (next >= n_) break;
            at = next;
        }
    }

    // Visits one part depth first with its own stack. A list that can't be read further is dropped
    // from the stack, and the walk resumes in its parent, whose position already lies beyond it.
    void Walk(Frame top)
    {
        moviInPart_ = false;
        std::vector<Frame> stack{top};
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.at >= frame.end) {
                stack.pop_back();
                continue;
            }
            const u64 at = frame.at;
            const u64 left = frame.end - at;
            if (left < 8) {
                Problem(std::to_string(left) + " bytes " + At(at) + " at the end of " + ListName(frame.where) +
                        ": too few for a chunk");
                stack.pop_back();
                continue;
            }
            const u32 id = Le32(at);
            const u32 size = Le32(at + 4);
            const u64 dataEnd = at + 8 + size;
            if (dataEnd > frame.end) {
                Problem("chunk " + Name(id) + " " + At(at) + " of size " + std::to_string(size) + " runs past " +
                        ListName(frame.where) + " ending at " + std::to_string(frame.end));
                stack.pop_back();
                continue;
            }
            // Chunks start on even offsets, so odd data is followed by a pad byte that the size
            // doesn't count. A chunk at 100 with size 5 has data up to 113, and the next one
            // begins at 114.
            const u64 next = dataEnd + (size & 1);
            if (next > frame.end) {
                Problem("chunk " + Name(id) + " " + At(at) + " has an odd size and no pad byte inside " +
                        ListName(frame.where));
                stack.pop_back();
                continue;
            }
            const bool first = frame.first;
            frame.first = false;
            // The parent moves past this child before the child is pushed, so when the inner list
            // is done the walk carries on with the next sibling.
            frame.at = next;
            const Where where = frame.where;
            const unsigned part = frame.part;
            // frame is not used below: a push may move it.
            if (id == FourCC("LIST")) {
                if (size < 4) {
                    Problem("LIST " + At(at) + " of size " + std::to_string(size) + " in " + ListName(where));
                    continue;
                }
                const u32 kind = Le32(at + 8);
                const Frame inner{at + 12, dataEnd, where, part};
                if (where == Where::RiffAvi && first && kind != FourCC("hdrl"))
                    Problem("the first part does not begin with LIST 'hdrl'");
                // An hdrl is entered only as the very first child. One found later is skipped, so
                // its streams stay unknown and CheckHeaders reports hdrl as missing too.
                if (kind == FourCC("hdrl") && where == Where::RiffAvi && first) {
                    hdrlSeen_ = true;
                    stack.push_back({inner.at, inner.end, Where::Hdrl, part});
                } else if (kind == FourCC("strl") && where == Where::Hdrl) {
                    // Every strl takes a stream number on entry, even one without a strh.
                    // Otherwise the streams after it would no longer match the digits in their
                    // chunk ids.
                    streams_.emplace_back();
                    stack.push_back({inner.at, inner.end, Where::Strl, part});
                } else if (kind == FourCC("odml") && where == Where::Hdrl) {
                    stack.push_back({inner.at, inner.end, Where::Odml, part});
                } else if (kind == FourCC("movi") && (where == Where::RiffAvi || where == Where::RiffAvix)) {
                    if (moviInPart_) {
                        Problem("a second LIST 'movi' " + At(at) + " in RIFF part " + std::to_string(part));
                        continue;
                    }
                    moviInPart_ = true;
                    if (part == 0) {
                        moviSeen_ = true;
                        // Position of the 'movi' code itself, from which idx1 offsets may count.
                        // With the LIST at 2048 this is 2056 and the first chunk is at 2060, so
                        // its relative offset is 4.
                        moviFourCC_ = at + 8;
                    }
                    stack.push_back({inner.at, inner.end, Where::Movi, part});
                } else if (kind == FourCC("rec ") && where == Where::Movi) {
                    stack.push_back({inner.at, inner.end, Where::Rec, part});
                }
                // Any other list (INFO, or one where the format has none) is skipped whole, as
                // players skip it: what it holds is in no stream.
                continue;
            }
            if (where == Where::RiffAvi && first) Problem("the first part does not begin with LIST 'hdrl'");
            switch (where) {
            case Where::RiffAvi:
            case Where::RiffAvix:
                if (id == FourCC("idx1")) {
                    // Accepted once, in the first part and after its movi. A misplaced or second
                    // idx1 is reported and otherwise ignored, so CheckIdx1 works on at most one.
                    if (part != 0 || haveIdx1_ || !moviInPart_) {
                        Problem("idx1 " + At(at) + (part != 0 ? " in an AVIX part" : haveIdx1_ ? ": a second one" : " before LIST 'movi'"));
                    } else {
                        haveIdx1_ = true;
                        idx1At_ = at + 8;
                        idx1Size_ = size;
                    }
                } else if (StreamOfIndex(id) >= 0) {
                    // Standard indexes may also lie beside movi. They are recorded so that a super
                    // index can find them, but with inMovi false, as they carry no stream data.
                    chunks_.push_back({at, id, size, part, false});
                }
                break;
            case Where::Hdrl:
                if (id == FourCC("avih")) {
                    if (haveAvih_) {
                        Problem("a second avih " + At(at));
                    } else if (size < 56) {
                        Problem("avih " + At(at) + " holds " + std::to_string(size) + " bytes, not 56");
                    } else {
                        haveAvih_ = true;
                        // The total frame count is the fifth 32-bit field of avih, 16 bytes into
                        // the body.
                        avihFrames_ = Le32(at + 8 + 16);
                    }
                }
                break;
            case Where::Strl: {
                // The strl being walked is the last one added: no strl is entered inside another,
                // so back() is its stream.
                Stream& stream = streams_.back();
                if (id == FourCC("strh")) {
                    if (stream.haveStrh) {
                        Problem("a second strh in stream " + std::to_string(streams_.size() - 1));
                    } else if (size < 48) {
                        Problem("strh " + At(at) + " holds " + std::to_string(size) + " bytes");
                    } else {
                        stream.haveStrh = true;
                        stream.type = Le32(at + 8);
                        // The strh body starts with the stream type and has its length 32 bytes
                        // in. The 48-byte minimum above covers both.
                        stream.length = Le32(at + 8 + 32);
                    }
                } else if (id == FourCC("indx")) {
                    if (stream.haveIndx) {
                        Problem("a second indx in stream " + std::to_string(streams_.size() - 1));
                    } else {
                        stream.haveIndx = true;
                        stream.indxAt = at + 8;
                        stream.indxSize = size;
                    }
                }
                break;
            }
            case Where::Odml:
                if (id == FourCC("dmlh")) {
                    if (size < 4) {
                        Problem("dmlh " + At(at) + " holds " + std::to_string(size) + " bytes");
                    } else {
                        haveDmlh_ = true;
                        dmlhFrames_ = Le32(at + 8);
                    }
                }
                break;
            case Where::Movi:
            case Where::Rec:
                // Everything but padding is recorded, including ix## chunks and ids of no known
                // stream; later checks tell them apart by id.
                if (id != FourCC("JUNK")) chunks_.push_back({at, id, size, part, true});
                break;
            }
        }
    }

    // Finds the chunk whose header begins exactly at this offset, or null; an offset into the
    // middle of a chunk doesn't match. The pointer is mutable so that the checks can set marks
    // through it.
    Chunk* ChunkAt(u64 at)
    {
        const auto found = std::lower_bound(chunks_.begin(), chunks_.end(), at,
                                            [](const Chunk& chunk, u64 offset) { return chunk.at < offset; });
        return found != chunks_.end() && found->at == at ? &*found : nullptr;
    }

    // A stream chunk of an existing stream, which the indexes must hold.
    bool IsStreamChunk(const Chunk& chunk) const
    {
        // Index chunks inside movi drop out here, since "ix" isn't two digits. So does "05wb" in a
        // file with two streams.
        const int stream = StreamOf(chunk.id);
        return chunk.inMovi && stream >= 0 && static_cast<std::size_t>(stream) < streams_.size();
    }
    // Narrower than IsStreamChunk: a chunk of a video stream with another suffix still has to be
    // indexed, but doesn't count as a picture.
    bool IsPicture(const Chunk& chunk) const
    {
        return IsStreamChunk(chunk) && streams_[static_cast<std::size_t>(StreamOf(chunk.id))].type == FourCC("vids") &&
               (Suffix(chunk.id) == kDb || Suffix(chunk.id) == kDc);
    }
    bool IsSound(const Chunk& chunk) const
    {
        return IsStreamChunk(chunk) && streams_[static_cast<std::size_t>(StreamOf(chunk.id))].type == FourCC("auds") &&
               Suffix(chunk.id) == kWb;
    }

    void CheckHeaders()
    {
        // With no part accepted, WalkParts has already said why, and complaints about missing
        // lists would add nothing.
        if (report_.parts == 0) return;
        if (!hdrlSeen_) Problem("no LIST 'hdrl'");
        // A header the finisher neither writes nor needs (avih, a stream's strh) may be missing:
        // players go by the streams and the indexes.
        if (!moviSeen_) Problem("the first part holds no LIST 'movi'");
    }

    void CheckIdx1()
    {
        if (idx1Size_ % 16 != 0) Problem("idx1 of " + std::to_string(idx1Size_) + " bytes: not whole entries");
        // An entry is 16 bytes: id, flags, offset and size. The division drops a partial entry at
        // the end, so a 40-byte idx1 is reported and its first two entries are still checked.
        const u64 entries = idx1Size_ / 16;
        report_.idx1Entries = entries;
        // Offsets count from the 'movi' fourcc or from the file's start (avimux's way). Where
        // the first entry lands on a chunk either way (sound chunks of one size), the reading
        // under which more entries land is the file's, as a player's first-entry guess with a
        // fallback would find.
        auto lands = [&](const Chunk* chunk, u64 entry) {
            return chunk != nullptr && chunk->part == 0 && chunk->inMovi && chunk->id == Le32(entry) &&
                   chunk->size == Le32(entry + 12);
        };
        auto landing = [&](u64 base) {
            u64 landed = 0;
            for (u64 i = 0; i < entries; ++i) landed += lands(ChunkAt(base + Le32(idx1At_ + 16 * i + 8)), idx1At_ + 16 * i);
            return landed;
        };
        // Relative offsets are the default and also win a tie. Base 0 is chosen only if the first
        // entry lands that way and either misses relative to movi or fewer entries land there.
        // With movi at 2056 and a chunk at 2060, an offset of 4 means relative and 2060 means
        // absolute.
        u64 base = moviFourCC_;
        if (entries > 0 && lands(ChunkAt(Le32(idx1At_ + 8)), idx1At_) &&
            (!lands(ChunkAt(moviFourCC_ + Le32(idx1At_ + 8)), idx1At_) || landing(0) > landing(moviFourCC_)))
            base = 0;
        u64 misses = 0, twice = 0;
        std::string firstMiss, firstTwice;
        for (u64 i = 0; i < entries; ++i) {
            const u64 entry = idx1At_ + 16 * i;
            const u32 id = Le32(entry);
            const u64 at = base + Le32(entry + 8);
            const u32 size = Le32(entry + 12);
            Chunk* chunk = ChunkAt(at);
            if (!lands(chunk, entry)) {
                // Only the first miss is spelled out and the others are counted, so three bad
                // entries become one problem ending in "(and 2 more such)".
                if (misses++ == 0)
                    firstMiss = "idx1 entry " + std::to_string(i) + " (" + Name(id) + ", size " + std::to_string(size) +
                                ") points at " + std::to_string(at) + ", where " +
                                (chunk == nullptr ? std::string("no chunk of the first movi begins")
                                                  : "is " + Name(chunk->id) + " of size " + std::to_string(chunk->size));
                continue;
            }
            // The counter goes up only if the chunk is already marked, because && stops before it
            // otherwise. The mark must therefore be set after this test.
            if (chunk->inIdx1 && twice++ == 0) firstTwice = "idx1 entry " + std::to_string(i) + " indexes the chunk " +
                                                            At(at) + " a second time";
            chunk->inIdx1 = true;
        }
        if (misses > 0) Problem(firstMiss + (misses > 1 ? " (and " + std::to_string(misses - 1) + " more such)" : ""));
        if (twice > 0) Problem(firstTwice + (twice > 1 ? " (and " + std::to_string(twice - 1) + " more such)" : ""));
    }

    void CheckSuperIndexes()
    {
        for (std::size_t s = 0; s < streams_.size(); ++s) {
            const Stream& stream = streams_[s];
            if (!stream.haveIndx) continue;
            const std::string which = "indx of stream " + std::to_string(s);
            // The index header takes 24 bytes, followed by 16-byte entries: a 64-bit offset, the
            // size of the standard index and its duration.
            if (stream.indxSize < 24) {
                Problem(which + " holds " + std::to_string(stream.indxSize) + " bytes");
                continue;
            }
            const u64 at = stream.indxAt;
            const u32 longs = Le16(at), subType = Byte(at + 2), type = Byte(at + 3);
            const u32 inUse = Le32(at + 4), chunkId = Le32(at + 8);
            if (longs != 4 || subType != 0 || type != 0) {
                Problem(which + " is no index of indexes (wLongsPerEntry " + std::to_string(longs) + ", bIndexType " +
                        std::to_string(type) + ", bIndexSubType " + std::to_string(subType) + ")");
                continue;
            }
            // Widened to 64 bits because the count comes from the file: 0x10000000 entries times
            // 16 would wrap to 0 in 32 bits and pass. An indx of 56 bytes has room for (56 - 24) /
            // 16 = 2 entries.
            if (24 + 16 * static_cast<u64>(inUse) > stream.indxSize) {
                Problem(which + " uses " + std::to_string(inUse) + " entries, room for " +
                        std::to_string((stream.indxSize - 24) / 16));
                continue;
            }
            if (inUse > 0 && StreamOf(chunkId) != static_cast<int>(s))
                Problem(which + " is for chunks " + Name(chunkId));
            for (u32 e = 0; e < inUse; ++e) {
                const u64 entry = at + 24 + 16 * static_cast<u64>(e);
                const u64 offset = Le64(entry);
                const u32 size = Le32(entry + 8), duration = Le32(entry + 12);
                const std::string where = which + " entry " + std::to_string(e);
                Chunk* ix = ChunkAt(offset);
                if (ix == nullptr || StreamOfIndex(ix->id) != static_cast<int>(s)) {
                    Problem(where + " points at " + std::to_string(offset) + ", where " +
                            (ix == nullptr ? std::string("no ix chunk begins") : "is " + Name(ix->id)));
                    continue;
                }
                if (ix->referenced) {
                    Problem(where + " points at the standard index " + At(offset) + " a second time");
                    // Leaving here keeps a standard index that is listed twice from adding its
                    // entries to the report twice.
                    continue;
                }
                ix->referenced = true;
                // Both ways of counting are accepted, with the 8-byte chunk header or without: an
                // ix chunk of size 4088 may be given as 4096 or 4088.
                if (size != ix->size + u64{8} && size != ix->size)
                    Problem(where + " gives size " + std::to_string(size) + " for an ix chunk of " +
                            std::to_string(ix->size));
                const u64 entries = CheckStandardIndex(*ix, chunkId, s);
                // Durations are compared for video alone, where one entry stands for one picture.
                // An unusable standard index returns 0, so a nonzero duration is reported as well.
                if (stream.type == FourCC("vids") && duration != entries)
                    Problem(where + " gives duration " + std::to_string(duration) + " for " + std::to_string(entries) +
                            " pictures");
            }
        }
        // Runs after every super index has been followed, so an ix chunk still unmarked has none
        // pointing at it.
        for (const Chunk& chunk : chunks_)
            if (StreamOfIndex(chunk.id) >= 0 && !chunk.referenced)
                Problem("standard index " + Name(chunk.id) + " " + At(chunk.at) + " is in no super index");
    }

    // The entries of one ix## chunk; returns how many it has.
    u64 CheckStandardIndex(const Chunk& ix, u32 chunkId, std::size_t stream)
    {
        const std::string which = "standard index " + Name(ix.id) + " " + At(ix.at);
        if (ix.size < 24) {
            Problem(which + " holds " + std::to_string(ix.size) + " bytes");
            return 0;
        }
        const u64 at = ix.at + 8;
        const u32 longs = Le16(at), subType = Byte(at + 2), type = Byte(at + 3);
        const u32 inUse = Le32(at + 4), id = Le32(at + 8);
        const u64 base = Le64(at + 12);
        if (longs != 2 || subType != 0 || type != 1) {
            Problem(which + " is no index of chunks (wLongsPerEntry " + std::to_string(longs) + ", bIndexType " +
                    std::to_string(type) + ", bIndexSubType " + std::to_string(subType) + ")");
            return 0;
        }
        // The same widening as for super indexes, here with 8-byte entries after a 24-byte header.
        if (24 + 8 * static_cast<u64>(inUse) > ix.size) {
            Problem(which + " uses " + std::to_string(inUse) + " entries, room for " + std::to_string((ix.size - 24) / 8));
            return 0;
        }
        // A mismatch is reported but doesn't stop the check; the entries are then compared with
        // the id this index itself gives.
        if (id != chunkId || StreamOf(id) != static_cast<int>(stream))
            Problem(which + " is for chunks " + Name(id) + " in the super index of " + Name(chunkId));
        ++report_.standardIndexes;
        report_.standardIndexEntries += inUse;
        u64 misses = 0, twice = 0;
        std::string firstMiss, firstTwice;
        for (u32 e = 0; e < inUse; ++e) {
            const u64 entry = at + 24 + 8 * static_cast<u64>(e);
            // Entries point at a chunk's data, 8 bytes past its header. With base 2000 and offset
            // 68 the data is at 2068, so the chunk is looked up at 2060.
            const u64 data = base + Le32(entry);
            // The top bit marks a picture that isn't a key frame and isn't part of the size:
            // 0x80000400 means 1024 bytes.
            const u32 size = Le32(entry + 4) & 0x7fffffffu;
            // The 64-bit base comes from the file, so the sum may wrap; a result below the base
            // shows that. The test against 8 keeps the subtraction from going below zero.
            Chunk* chunk = data >= 8 && data >= base ? ChunkAt(data - 8) : nullptr;
            if (chunk == nullptr || !chunk->inMovi || chunk->id != id || chunk->size != size) {
                if (misses++ == 0)
                    firstMiss = which + " entry " + std::to_string(e) + " (size " + std::to_string(size) +
                                ") points at data " + std::to_string(data) + ", where " +
                                (chunk == nullptr ? std::string("no chunk's data begins")
                                                  : "is " + Name(chunk->id) + " of size " + std::to_string(chunk->size));
                continue;
            }
            // The mark is shared by all standard indexes, so a chunk listed in two of them is
            // caught just like one listed twice in the same index.
            if (chunk->inStandardIndex && twice++ == 0)
                firstTwice = which + " entry " + std::to_string(e) + " indexes the chunk " + At(chunk->at) + " again";
            chunk->inStandardIndex = true;
        }
        if (misses > 0) Problem(firstMiss + (misses > 1 ? " (and " + std::to_string(misses - 1) + " more such)" : ""));
        if (twice > 0) Problem(firstTwice + (twice > 1 ? " (and " + std::to_string(twice - 1) + " more such)" : ""));
        return inUse;
    }

    // Every stream chunk is where a player looks: in the super index's standard indexes when the
    // stream has one, in idx1 when it lies in the first part (of a file of one part, or where
    // the first part has an idx1 at all).
    void CheckCoverage()
    {
        u64 outOfIx = 0, outOfIdx1 = 0, unreachable = 0;
        u64 firstOutOfIx = 0, firstOutOfIdx1 = 0, firstUnreachable = 0;
        for (Chunk& chunk : chunks_) {
            if (!IsStreamChunk(chunk)) {
                if (chunk.inMovi && (chunk.inIdx1 || chunk.inStandardIndex))
                    Problem("the index holds chunk " + Name(chunk.id) + " " + At(chunk.at) + " of no stream");
                continue;
            }
            const Stream& stream = streams_[static_cast<std::size_t>(StreamOf(chunk.id))];
            // The counter stands last in the condition, so it rises only for a real miss, and its
            // old value of 0 picks out the first offset. The two tests below work the same way.
            if (stream.haveIndx && !chunk.inStandardIndex && outOfIx++ == 0) firstOutOfIx = chunk.at;
            // Past the first part there may be no room left for idx1 in it: old players then
            // miss the file, ours read the super indexes.
            if (chunk.part == 0 && !chunk.inIdx1 && (haveIdx1_ || report_.parts == 1 || !stream.haveIndx) &&
                outOfIdx1++ == 0)
                firstOutOfIdx1 = chunk.at;
            // idx1 entries are matched against the first part alone, so a stream without a super
            // index offers no way to its chunks in later parts.
            if (chunk.part > 0 && !stream.haveIndx && unreachable++ == 0) firstUnreachable = chunk.at;
            // The report counts pictures and sound chunks that at least one index reaches.
            // CheckCounts counts pictures whether indexed or not, so the two totals can differ in
            // a damaged file.
            if (chunk.inIdx1 || chunk.inStandardIndex) {
                if (IsPicture(chunk)) ++report_.pictures;
                if (IsSound(chunk)) ++report_.soundChunks;
            }
        }
        if (outOfIx > 0)
            Problem(std::to_string(outOfIx) + " stream chunks are in no standard index of their stream, the first " +
                    At(firstOutOfIx));
        if (outOfIdx1 > 0)
            Problem(std::to_string(outOfIdx1) + " stream chunks of the first part are not in idx1, the first " +
                    At(firstOutOfIdx1));
        if (unreachable > 0)
            Problem(std::to_string(unreachable) + " stream chunks of AVIX parts have no super index, the first " +
                    At(firstUnreachable));
    }

    // Compares the header counts with the chunks found, for the first video stream only. With 300
    // pictures in the first part and 200 in an AVIX part, avih must say 300, while dmlh and the
    // strh length must say 500.
    void CheckCounts()
    {
        int video = -1;
        for (std::size_t i = 0; i < streams_.size() && video < 0; ++i)
            if (streams_[i].type == FourCC("vids")) video = static_cast<int>(i);
        if (video < 0) return;
        u64 total = 0, inFirst = 0;
        for (const Chunk& chunk : chunks_) {
            if (!IsPicture(chunk) || StreamOf(chunk.id) != video) continue;
            ++total;
            if (chunk.part == 0) ++inFirst;
        }
        if (haveDmlh_ && dmlhFrames_ != total)
            Problem("dmlh counts " + std::to_string(dmlhFrames_) + " pictures, the file holds " + std::to_string(total));
        // With AVIX parts, avih counts the first part's pictures (the total is dmlh's).
        if (haveAvih_ && avihFrames_ != inFirst)
            Problem("avih counts " + std::to_string(avihFrames_) + " pictures, the first part holds " +
                    std::to_string(inFirst));
        const Stream& stream = streams_[static_cast<std::size_t>(video)];
        // No test for a missing strh is needed: the type is read from strh, so a stream recognised
        // as video has one.
        if (stream.length != total)
            Problem("the picture stream's strh length is " + std::to_string(stream.length) + ", the file holds " +
                    std::to_string(total) + " pictures");
    }

    const std::string& s_;
    const u64 n_;
    Report report_;
    std::size_t dropped_ = 0;
    std::vector<Chunk> chunks_;
    std::vector<Stream> streams_;
    // hdrlSeen_ and moviSeen_ concern the first part and hold for the whole run, whereas
    // moviInPart_ starts over with each part.
    bool hdrlSeen_ = false, moviSeen_ = false, moviInPart_ = false;
    u64 moviFourCC_ = 0;
    bool haveIdx1_ = false;
    u64 idx1At_ = 0;
    u32 idx1Size_ = 0;
    bool haveAvih_ = false;
    u32 avihFrames_ = 0;
    bool haveDmlh_ = false;
    u32 dmlhFrames_ = 0;
};

}  // namespace

// The checker lives only for this call and hands back a copy of its report, so nothing refers to
// the bytes afterwards.
Report Check(const std::string& bytes) { return Checker(bytes).Run(); }

// Puts the verdict and counts on one line and each problem on an indented line of its own, so a
// file without problems gives a single line.
std::string Describe(const Report& report)
{
    std::string text = report.wellFormed ? "well formed" : "not well formed";
    text += " (" + std::to_string(report.parts) + " parts, " + std::to_string(report.pictures) + " pictures, " +
            std::to_string(report.soundChunks) + " sound chunks)";
    for (const std::string& problem : report.problems) text += "\n  " + problem;
    return text;
}

}  // namespace avicheck
