// Finishing a cut-short AVI file: every RIFF part up to its last whole chunk,
// the indexes of what is there, and headers that count it.
#include "platform/dshow/avi_finisher.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <vector>

namespace dshow {

namespace {

constexpr std::uint64_t kSecond = 1000000000;
// A day of 60 pictures a second beside sound in 10 ms chunks stays below it.
constexpr std::size_t kMostChunks = std::size_t(1) << 24;
constexpr std::size_t kMostParts = std::size_t(1) << 16;
// Places that look like a chunk but are not, tried while skipping damage.
constexpr std::size_t kMostFalseStarts = std::size_t(1) << 20;
constexpr std::uint32_t kMostHeader = 1u << 20;
constexpr std::size_t kKeyFrameBytes = 4096;

std::uint32_t Get32(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

std::uint16_t Get16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

void Put32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void Put64(std::uint8_t* at, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// a * b / c rounded down, without overflow in between.
std::uint64_t Scale(std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    if (c == 0) return 0;
    __extension__ typedef unsigned __int128 Wide;
    const Wide result = Wide(a) * b / c;
    return result > Wide(UINT64_MAX) ? UINT64_MAX : std::uint64_t(result);
}

// pread or pwrite of the whole range, past interruptions.
template <typename Byte, typename Call>
bool WholeRangeAt(Call call, int fd, Byte* bytes, size_t size, off_t at)
{
    while (size > 0) {
        const ssize_t n = call(fd, bytes, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

bool ReadAt(int fd, void* into, size_t size, off_t at)
{
    return WholeRangeAt(::pread, fd, static_cast<std::uint8_t*>(into), size, at);
}

bool WriteAt(int fd, const void* from, size_t size, off_t at)
{
    return WholeRangeAt(::pwrite, fd, static_cast<const std::uint8_t*>(from), size, at);
}

bool IsFourCC(const std::uint8_t* id, const char* fourcc) { return std::memcmp(id, fourcc, 4) == 0; }

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Reads the file through a window, so that walking small chunks costs one
// read for many of them.
class Reader {
public:
    Reader(int fd, off_t size) : m_fd(fd), m_size(size), m_window(kWindow) {}

    // The n bytes at `at`, or nullptr where the file ends first or a read failed (Failed() tells).
    const std::uint8_t* At(off_t at, size_t n)
    {
        if (at < 0 || n > kWindow || at > m_size - off_t(n)) return nullptr;
        if (at >= m_at && at + off_t(n) <= m_at + off_t(m_have)) return m_window.data() + (at - m_at);
        const size_t want = static_cast<size_t>(std::min<off_t>(off_t(kWindow), m_size - at));
        if (!ReadAt(m_fd, m_window.data(), want, at)) {
            m_failed = true;
            m_have = 0;
            return nullptr;
        }
        m_at = at;
        m_have = want;
        return m_window.data();
    }
    bool Failed() const { return m_failed; }
    off_t Size() const { return m_size; }

private:
    static constexpr size_t kWindow = 64 * 1024;
    int m_fd;
    off_t m_size;
    std::vector<std::uint8_t> m_window;
    off_t m_at = 0;
    size_t m_have = 0;
    bool m_failed = false;
};

// Writes a run of bytes through a buffer.
class Writer {
public:
    Writer(int fd, off_t at) : m_fd(fd), m_at(at) {}
    void Put(const void* bytes, size_t size)
    {
        const auto* b = static_cast<const std::uint8_t*>(bytes);
        m_buffer.insert(m_buffer.end(), b, b + size);
        if (m_buffer.size() >= kBuffer) Flush();
    }
    void Put32(std::uint32_t value)
    {
        std::uint8_t four[4];
        dshow::Put32(four, value);
        Put(four, 4);
    }
    bool Flush()
    {
        if (!m_buffer.empty()) {
            m_ok = m_ok && WriteAt(m_fd, m_buffer.data(), m_buffer.size(), m_at);
            m_at += off_t(m_buffer.size());
            m_buffer.clear();
        }
        return m_ok;
    }

private:
    static constexpr size_t kBuffer = 16 * 1024;
    int m_fd;
    off_t m_at;
    std::vector<std::uint8_t> m_buffer;
    bool m_ok = true;
};

// What the headers say of a stream, as far as finishing needs it, and where
// in the header list its fields are.
struct StreamInfo {
    bool video = false, sound = false;
    std::uint8_t compression[4] = {};  // the picture's codec
    std::uint32_t scale = 0, rate = 0;
    std::uint16_t formatTag = 0;       // the sound's codec
    std::uint32_t samplesPerSecond = 0, bytesPerSecond = 0;
    std::uint64_t frameTime = 0;       // MPEG audio: how long one frame plays
    size_t strh = 0, strf = 0;         // bodies in the header list, 0: none
    std::uint32_t strfSize = 0;
    size_t superIndex = 0;             // the indx chunk (or JUNK kept for it), 0: none
    std::uint32_t superIndexSize = 0;
    int chunkKind = -1;                // of its chunks, which its indexes name; -1: none seen yet
    size_t Room() const { return superIndex != 0 && superIndexSize >= 40 ? (superIndexSize - 24) / 16 : 0; }
};

// The kinds of stream chunk: two letters after the stream's two digits.
const char* const kChunkKinds[] = {"db", "dc", "wb", "pc", "tx"};

// One chunk of a stream, compactly: a recording may hold millions.
struct Chunk {
    std::uint32_t atLow;
    std::uint16_t atHigh;
    std::uint8_t stream;
    std::uint8_t flags;  // kKey, kDropped, kTimed, kind << 3
    std::uint32_t size;
};
static_assert(sizeof(Chunk) == 12);
constexpr std::uint8_t kKey = 1, kDropped = 2, kTimed = 4;

off_t ChunkAt(const Chunk& c) { return off_t(std::uint64_t(c.atHigh) << 32 | c.atLow); }
off_t ChunkEnd(const Chunk& c) { return ChunkAt(c) + 8 + off_t(c.size) + (c.size & 1); }
bool Dropped(const Chunk& c) { return (c.flags & kDropped) != 0; }
void IdOf(const Chunk& c, std::uint8_t id[4])
{
    id[0] = std::uint8_t('0' + c.stream / 10);
    id[1] = std::uint8_t('0' + c.stream % 10);
    std::memcpy(id + 2, kChunkKinds[c.flags >> 3], 2);
}

struct Part {
    off_t at;         // its RIFF header
    off_t moviAt;     // its movi list
    size_t first;     // its first chunk
};

struct OldIndex {
    off_t at;
    std::uint32_t size;
    unsigned stream;
    size_t part;
    bool reused = false;
};

struct Span {
    off_t begin, end;
};

struct Avi {
    off_t fileSize = 0;
    off_t hdrlAt = -1;
    std::vector<std::uint8_t> hdrl;  // the list whole, its chunk header first
    size_t avih = 0, dmlh = 0;       // bodies in hdrl, 0: none
    std::vector<StreamInfo> streams;
    off_t moviAt = -1;

    std::deque<Chunk> chunks;
    std::vector<Part> parts;
    std::vector<OldIndex> oldIndexes;  // ix## chunks found
    std::vector<Span> damage;          // skipped: to become JUNK
    off_t idx1At = -1;                 // the first part's old-style index, when more parts follow
    std::uint32_t idx1Size = 0;
    bool foreign = false;              // holds chunks the program does not write
    bool garbage = false;              // ends in bytes that are no chunk (zeros excepted)
};

bool CompressionIs(const StreamInfo& stream, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (strncasecmp(reinterpret_cast<const char*>(stream.compression), name, 4) == 0) return true;
    return false;
}

// Codecs whose pictures tell whether they start a group a player can start at.
bool KeyFramesMarked(const StreamInfo& stream)
{
    return CompressionIs(stream, {"H264", "X264", "AVC1", "DIVX", "XVID", "FMP4", "MP4V", "DX50", "MP43", "DIV3", "VP80"});
}

// Whether a picture starts a group a player can start decoding at, read from
// its first bytes as each codec the program records marks it. Codecs of only
// whole pictures, and unknown ones, count every picture as a key frame.
bool IsKeyFrame(const StreamInfo& stream, const std::uint8_t* data, size_t size)
{
    if (size == 0) return false;
    if (CompressionIs(stream, {"H264", "X264", "AVC1"})) {
        // Annex B: the first picture slice tells, 5 being an IDR picture.
        for (size_t i = 0; i + 3 < size; ++i) {
            if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
            const unsigned type = data[i + 3] & 0x1F;
            if (type == 5) return true;
            if (type == 1) return false;
        }
        return false;
    }
    if (CompressionIs(stream, {"DIVX", "XVID", "FMP4", "MP4V", "DX50"})) {
        // The picture's start code, then its coding type in two bits: 0 is intra.
        for (size_t i = 0; i + 4 < size; ++i)
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6) return (data[i + 4] >> 6) == 0;
        return false;
    }
    if (CompressionIs(stream, {"MP43", "DIV3"})) return (data[0] >> 6) == 0;
    if (CompressionIs(stream, {"VP80"})) return (data[0] & 1) == 0;
    return true;
}

bool IsMpegAudio(const StreamInfo& stream) { return stream.formatTag == 0x50 || stream.formatTag == 0x55; }

// How long an MPEG audio frame plays, from its header; 0 where it is none.
std::uint64_t MpegFrameTime(const std::uint8_t* data)
{
    if (data[0] != 0xFF || (data[1] & 0xE0) != 0xE0) return 0;
    const unsigned version = (data[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const unsigned layer = (data[1] >> 1) & 3;    // 3: I, 2: II, 1: III
    const unsigned rateIndex = (data[2] >> 2) & 3;
    if (version == 1 || layer == 0 || rateIndex == 3) return 0;
    const unsigned base[] = {44100, 48000, 32000};
    const unsigned rate = base[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const unsigned samples = layer == 3 ? 384 : layer == 2 || version == 3 ? 1152 : 576;
    return Scale(kSecond, samples, rate);
}

// How long a sound chunk plays: MPEG audio and AC-3 hold one frame a chunk;
// codecs of a constant byte rate play by their size.
std::uint64_t SoundChunkTime(const StreamInfo& stream, const Chunk& chunk)
{
    if ((chunk.flags & kTimed) == 0) return 0;
    if (IsMpegAudio(stream)) return stream.frameTime;
    if (stream.formatTag == 0x2000) return Scale(kSecond, 1536, stream.samplesPerSecond);
    // Codecs of blocks of samples (AAC): one block a chunk, as the stream's scale says.
    if (stream.scale > 1 && stream.rate > 0) return Scale(kSecond, stream.scale, stream.rate);
    return Scale(chunk.size, kSecond, stream.bytesPerSecond);
}

bool KnownHeaderChunk(const std::uint8_t* id)
{
    for (const char* known : {"avih", "strh", "strf", "strd", "strn", "indx", "JUNK", "dmlh", "vprp", "LIST"})
        if (IsFourCC(id, known)) return true;
    return false;
}

// Reads the header list: its streams and where their counts are. The lists
// nest two deep in what a multiplexer writes; deeper ones are passed over
// whole. `whole` false: the file ends within it, and only what is there is
// looked at. Returns false for a list that is not a header the program writes.
bool ReadHeader(Avi& avi, bool whole)
{
    const std::vector<std::uint8_t>& h = avi.hdrl;
    struct Level {
        size_t end, next;  // where the list ends, and where what follows it begins
        bool strl;
    };
    Level levels[3];
    size_t depth = 0;
    levels[depth++] = {h.size(), h.size(), false};
    size_t p = 12;
    while (depth > 0) {
        if (p + 8 > levels[depth - 1].end) {
            p = levels[--depth].next;
            continue;
        }
        const std::uint8_t* chunk = h.data() + p;
        const std::uint32_t size = Get32(chunk + 4);
        const size_t body = p + 8;
        if (!KnownHeaderChunk(chunk)) return false;
        if (size > levels[depth - 1].end - body) {
            if (whole) return false;
            // The file ends within this chunk: nothing more to read.
            if (IsFourCC(chunk, "LIST") && depth < 3 && size >= 4 && body + 4 <= h.size() &&
                (IsFourCC(chunk + 8, "strl") || IsFourCC(chunk + 8, "odml"))) {
                if (IsFourCC(chunk + 8, "strl")) avi.streams.emplace_back();
                levels[depth++] = {h.size(), h.size(), IsFourCC(chunk + 8, "strl")};
                p = body + 4;
                continue;
            }
            return true;
        }
        const bool inStream = levels[depth - 1].strl && !avi.streams.empty();
        if (IsFourCC(chunk, "LIST")) {
            if (size < 4) return false;
            const bool strl = IsFourCC(chunk + 8, "strl"), odml = IsFourCC(chunk + 8, "odml");
            if (depth == 1 && (strl || odml)) {
                if (strl) {
                    if (avi.streams.size() >= 100) return false;
                    avi.streams.emplace_back();
                }
                levels[depth++] = {body + size, body + size + (size & 1), strl};
                p = body + 4;
                continue;
            }
        } else if (IsFourCC(chunk, "avih") && depth == 1 && size >= 40) {
            avi.avih = body;
        } else if (IsFourCC(chunk, "dmlh") && depth == 2 && !levels[1].strl && size >= 4) {
            avi.dmlh = body;
        } else if (IsFourCC(chunk, "strh") && inStream && size >= 40 && avi.streams.back().strh == 0) {
            StreamInfo& stream = avi.streams.back();
            stream.strh = body;
            stream.video = IsFourCC(chunk + 8, "vids");
            stream.sound = IsFourCC(chunk + 8, "auds");
            stream.scale = Get32(chunk + 8 + 20);
            stream.rate = Get32(chunk + 8 + 24);
        } else if (IsFourCC(chunk, "strf") && inStream && avi.streams.back().strf == 0) {
            StreamInfo& stream = avi.streams.back();
            stream.strf = body;
            stream.strfSize = size;
            if (stream.video && size >= 20) {
                std::memcpy(stream.compression, chunk + 8 + 16, 4);
            } else if (stream.sound && size >= 12) {
                stream.formatTag = Get16(chunk + 8);
                stream.samplesPerSecond = Get32(chunk + 8 + 4);
                stream.bytesPerSecond = Get32(chunk + 8 + 8);
            }
        } else if ((IsFourCC(chunk, "indx") || IsFourCC(chunk, "JUNK")) && inStream) {
            // The multiplexer keeps room for the super index as JUNK until it finishes.
            StreamInfo& stream = avi.streams.back();
            if (stream.superIndex == 0 || IsFourCC(chunk, "indx")) {
                stream.superIndex = body;
                stream.superIndexSize = size;
            }
        }
        p = body + size + (size & 1);
    }
    if (!whole) return true;
    if (avi.streams.empty()) return false;
    // The multiplexer writes both for each stream; without the format, what the header says
    // of the stream's index room cannot be trusted either.
    for (const StreamInfo& stream : avi.streams)
        if (stream.strh == 0 || stream.strf == 0) return false;
    return true;
}

enum class Step { Done, NoPicture, AlreadyFinished, Unreadable, NotOurs, TooMany, Cancelled };

bool CancelAsked(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }

// The first RIFF list up to the movi list. Also tells a finished file.
Step ReadStart(Reader& in, int fd, Avi& avi)
{
    const off_t fileSize = in.Size();
    if (fileSize < 12) {
        // Cut within the first bytes the program writes, or not a recording at all.
        std::uint8_t head[12] = {};
        if (fileSize > 0 && !ReadAt(fd, head, size_t(fileSize), 0)) return Step::Unreadable;
        const char riff[] = "RIFF", avi4[] = "AVI ";
        for (off_t i = 0; i < fileSize; ++i) {
            if (i < 4 && head[i] != std::uint8_t(riff[i])) return Step::NotOurs;
            if (i >= 8 && head[i] != std::uint8_t(avi4[i - 8])) return Step::NotOurs;
        }
        return Step::NoPicture;
    }
    const std::uint8_t* head = in.At(0, 12);
    if (head == nullptr) return Step::Unreadable;
    if (!IsFourCC(head, "RIFF") || !IsFourCC(head + 8, "AVI ")) return Step::NotOurs;
    const std::uint32_t riffSize = Get32(head + 4);
    off_t at = 12;
    for (int n = 0; avi.moviAt < 0; ++n) {
        if (n > 64) return Step::NotOurs;
        const std::uint8_t* chunk = in.At(at, 12);
        if (chunk == nullptr) {
            if (in.Failed()) return Step::Unreadable;
            // Cut within the header: the program's own if what is there begins a list.
            const std::uint8_t* rest = in.At(at, size_t(fileSize - at));
            if (rest == nullptr) return Step::Unreadable;
            if (fileSize - at >= 4 && !IsFourCC(rest, "LIST") && !IsFourCC(rest, "JUNK")) return Step::NotOurs;
            return Step::NoPicture;
        }
        const std::uint32_t size = Get32(chunk + 4);
        if (IsFourCC(chunk, "LIST") && IsFourCC(chunk + 8, "movi")) {
            avi.moviAt = at;
            break;
        }
        if (IsFourCC(chunk, "LIST") && IsFourCC(chunk + 8, "hdrl") && avi.hdrlAt < 0) {
            avi.hdrlAt = at;
            const bool whole = off_t(size) <= fileSize - at - 8;
            if (size < 4 || size > kMostHeader) return Step::NotOurs;
            avi.hdrl.resize(whole ? 8 + size_t(size) : size_t(fileSize - at));
            if (!ReadAt(fd, avi.hdrl.data(), avi.hdrl.size(), at)) return Step::Unreadable;
            if (!ReadHeader(avi, whole)) return Step::NotOurs;
            if (!whole) return Step::NoPicture;
        } else if (!IsFourCC(chunk, "JUNK") && !IsFourCC(chunk, "LIST")) {
            return Step::NotOurs;
        }
        at += 8 + off_t(size) + (size & 1);
    }
    if (avi.hdrlAt < 0 || (avi.moviAt & 1) != 0) return Step::NotOurs;

    // The sizes are written last, the first part's last of all: a file whose
    // parts they chain up to its end is finished.
    const std::uint8_t* movi = in.At(avi.moviAt, 12);
    if (movi == nullptr) return in.Failed() ? Step::Unreadable : Step::NoPicture;
    if (Get32(movi + 4) > 4 && off_t(riffSize) + 8 > avi.moviAt + 12) {
        off_t next = off_t(riffSize) + 8;
        for (size_t parts = 1; next < fileSize && parts < kMostParts; ++parts) {
            const std::uint8_t* part = in.At(next, 24);
            if (part == nullptr || !IsFourCC(part, "RIFF") || !IsFourCC(part + 8, "AVIX")) break;
            next += 8 + off_t(Get32(part + 4));
        }
        if (next == fileSize) return Step::AlreadyFinished;
    }
    if (in.Failed()) return Step::Unreadable;
    return Step::Done;
}

// The walk over the chunks of every part.
class Walker {
public:
    Walker(Avi& avi, Reader& in, Reader& peek, const std::atomic<bool>* cancel)
        : m_avi(avi), m_in(in), m_peek(peek), m_cancel(cancel)
    {
    }

    Step Walk();

private:
    // Foreign: a chunk of a stream the header has, but of a kind its header gives it none of.
    enum class Kind { Stream, Foreign, Index, Junk, OldIndex, Part, List, Bad };
    struct Header {
        Kind kind = Kind::Bad;
        std::uint32_t size = 0;
        off_t end = 0;
        unsigned stream = 0;
        std::uint8_t chunkKind = 0;
        bool fits = false;
    };

    Header Classify(Reader& in, off_t at) const;
    bool Plausible(Reader& in, off_t at) const
    {
        if (at + 8 > in.Size()) return true;  // the end of the file
        const Header h = Classify(in, at);
        return h.kind != Kind::Bad;
    }
    // The next place from `from` on that holds a plausible chunk followed by
    // another, or -1.
    Step Resync(off_t from, off_t& found);
    Step Accept(const Header& h, off_t at);
    size_t Records() const
    {
        return m_avi.chunks.size() + m_avi.oldIndexes.size() + m_avi.damage.size() + m_avi.parts.size();
    }

    Avi& m_avi;
    Reader& m_in;
    Reader& m_peek;
    const std::atomic<bool>* m_cancel;
    size_t m_falseStarts = 0;
    bool m_zeros = true;  // what Resync last passed over was zeros
};

Walker::Header Walker::Classify(Reader& in, off_t at) const
{
    Header h;
    const std::uint8_t* id = in.At(at, 8);
    if (id == nullptr) return h;
    h.size = Get32(id + 4);
    h.end = at + 8 + off_t(h.size) + (h.size & 1);
    // The pad of a last chunk may be missing.
    h.fits = at + 8 + off_t(h.size) <= in.Size();
    const std::vector<StreamInfo>& streams = m_avi.streams;
    if (IsDigit(id[0]) && IsDigit(id[1])) {
        h.stream = unsigned(id[0] - '0') * 10 + unsigned(id[1] - '0');
        if (h.stream >= streams.size()) return h;
        const StreamInfo& stream = streams[h.stream];
        for (std::uint8_t k = 0; k < 5; ++k) {
            if (std::memcmp(id + 2, kChunkKinds[k], 2) != 0) continue;
            const bool matches = stream.video ? k <= 1 : stream.sound ? k == 2 : true;
            h.kind = matches ? Kind::Stream : Kind::Foreign;
            h.chunkKind = k;
        }
        return h;
    }
    if (id[0] == 'i' && id[1] == 'x' && IsDigit(id[2]) && IsDigit(id[3])) {
        h.stream = unsigned(id[2] - '0') * 10 + unsigned(id[3] - '0');
        if (h.stream < streams.size() && h.size >= 24) h.kind = Kind::Index;
        return h;
    }
    if (IsFourCC(id, "JUNK")) h.kind = Kind::Junk;
    else if (IsFourCC(id, "idx1")) h.kind = Kind::OldIndex;
    else if (IsFourCC(id, "LIST")) h.kind = h.size >= 4 ? Kind::List : Kind::Bad;
    else if (IsFourCC(id, "RIFF")) {
        const std::uint8_t* part = in.At(at, 24);
        if (part == nullptr) {
            // Cut within a part's header: only the end of the file.
            h.kind = Kind::Part;
            h.fits = false;
        } else if (IsFourCC(part + 8, "AVIX") && IsFourCC(part + 12, "LIST") && IsFourCC(part + 20, "movi")) {
            h.kind = Kind::Part;
            h.fits = true;
            h.end = at + 24;
        }
    }
    return h;
}

Step Walker::Resync(off_t from, off_t& found)
{
    found = -1;
    m_zeros = true;
    const off_t size = m_in.Size();
    for (off_t q = from + (from & 1); q + 8 <= size; q += 2) {
        if ((q & 0xFFFF) == 0 && CancelAsked(m_cancel)) return Step::Cancelled;
        const std::uint8_t* b = m_in.At(q, 8);
        if (b == nullptr) return m_in.Failed() ? Step::Unreadable : Step::Done;
        if ((b[0] | b[1]) != 0) m_zeros = false;
        const std::uint8_t c = b[0];
        if (!IsDigit(c) && c != 'i' && c != 'J' && c != 'L' && c != 'R') continue;
        const Header h = Classify(m_peek, q);
        if (h.kind == Kind::Bad || !h.fits) continue;
        if (++m_falseStarts > kMostFalseStarts) return Step::TooMany;
        if (h.end + 8 > size || Plausible(m_peek, h.end)) {
            found = q;
            break;
        }
    }
    if (m_peek.Failed()) return Step::Unreadable;
    return Step::Done;
}

Step Walker::Accept(const Header& h, off_t at)
{
    Avi& avi = m_avi;
    if (h.kind == Kind::Stream) {
        if (std::uint64_t(at) >> 48 != 0) return Step::NotOurs;
        Chunk chunk{std::uint32_t(std::uint64_t(at)), std::uint16_t(std::uint64_t(at) >> 32), std::uint8_t(h.stream),
                    std::uint8_t(h.chunkKind << 3 | kKey | kTimed), h.size};
        StreamInfo& stream = avi.streams[h.stream];
        // A multiplexer gives each stream one kind of chunk, and an index holds one kind: a
        // stream that mixes them ('00db' among '00dc') was not written by one.
        if (stream.chunkKind < 0) stream.chunkKind = h.chunkKind;
        if (stream.chunkKind != h.chunkKind) return Step::NotOurs;
        if (stream.video && KeyFramesMarked(stream)) {
            const size_t have = std::min<size_t>(h.size, kKeyFrameBytes);
            const std::uint8_t* data = m_in.At(at + 8, have);
            if (data == nullptr) return Step::Unreadable;
            if (!IsKeyFrame(stream, data, have)) chunk.flags &= std::uint8_t(~kKey);
        } else if (stream.sound && IsMpegAudio(stream)) {
            const std::uint8_t* data = h.size >= 4 ? m_in.At(at + 8, 4) : nullptr;
            if (data == nullptr && m_in.Failed()) return Step::Unreadable;
            const std::uint64_t time = data != nullptr ? MpegFrameTime(data) : 0;
            if (time == 0) chunk.flags &= std::uint8_t(~kTimed);
            else if (stream.frameTime == 0) stream.frameTime = time;
        }
        avi.chunks.push_back(chunk);
    } else if (h.kind == Kind::Index) {
        avi.oldIndexes.push_back({at, h.size, h.stream, avi.parts.size() - 1});
    } else if (h.kind == Kind::List || h.kind == Kind::Junk || h.kind == Kind::OldIndex) {
        avi.foreign = true;  // nothing the multiplexer writes before a picture
    }
    return Step::Done;
}

Step Walker::Walk()
{
    Avi& avi = m_avi;
    const off_t size = m_in.Size();
    avi.parts.push_back({0, avi.moviAt, 0});
    off_t at = avi.moviAt + 12;
    for (size_t steps = 0;; ++steps) {
        if ((steps & 4095) == 0 && CancelAsked(m_cancel)) return Step::Cancelled;
        if (Records() > kMostChunks || avi.parts.size() > kMostParts) return Step::TooMany;
        if (at + 8 > size) break;  // a torn header at most
        const Header h = Classify(m_in, at);
        if (m_in.Failed()) return Step::Unreadable;
        if (h.kind == Kind::Part) {
            if (!h.fits) break;
            avi.parts.push_back({at, at + 12, avi.chunks.size()});
            at = h.end;
            continue;
        }
        // The first part's old-style index is followed by the next part, or
        // ends what the file holds: it is written again.
        if (h.kind == Kind::OldIndex && h.fits && avi.parts.size() == 1 && avi.idx1At < 0) {
            const Header next = Classify(m_in, h.end);
            if (next.kind != Kind::Part || !next.fits) break;
            avi.idx1At = at;
            avi.idx1Size = h.size;
            at = h.end;
            continue;
        }
        // A chunk of a kind its stream's header does not give it (sound in a picture stream): a
        // header and chunks no multiplexer wrote together; taken for damage, they would throw
        // away what lies between them.
        if (h.kind == Kind::Foreign) return Step::NotOurs;
        off_t found = -1;
        if (h.kind == Kind::Bad || !h.fits) {
            // Damage, or the torn last chunk when nothing plausible follows.
            if (const Step step = Resync(at + 8, found); step != Step::Done) return step;
            if (found < 0) {
                avi.garbage = h.kind == Kind::Bad && !m_zeros;
                break;
            }
            avi.damage.push_back({at, found});
            at = found;
            continue;
        }
        if (h.end + 8 <= size && !Plausible(m_in, h.end)) {
            // Either this chunk's size or the next chunk's header is wrong: the
            // first plausible chunk within this one's tells it was this one.
            if (const Step step = Resync(at + 8, found); step != Step::Done) return step;
            if (found >= 0 && found < h.end) {
                avi.damage.push_back({at, found});
                at = found;
                continue;
            }
            if (const Step step = Accept(h, at); step != Step::Done) return step;
            // The JUNK that takes the place of the bad header needs its room.
            if (found >= 0 && found < h.end + 8) {
                if (const Step step = Resync(h.end + 8, found); step != Step::Done) return step;
            }
            if (found < 0) {
                avi.garbage = !m_zeros;
                break;
            }
            avi.damage.push_back({h.end, found});
            at = found;
            continue;
        }
        if (const Step step = Accept(h, at); step != Step::Done) return step;
        at = h.end;
    }
    bool picture = false;
    for (size_t i = 0; i < avi.chunks.size() && !picture; ++i) picture = avi.streams[avi.chunks[i].stream].video;
    return picture ? Step::Done : Step::NoPicture;
}

// A chunk named as a picture, whatever the headers say of its stream: a file
// with one is never taken for what the program writes before its first picture.
bool HoldsPictureChunk(const Avi& avi)
{
    for (const Chunk& chunk : avi.chunks)
        if (kChunkKinds[chunk.flags >> 3][0] == 'd') return true;
    return false;
}

// The length of the first `count` chunks of each stream.
struct Lengths {
    explicit Lengths(size_t streams) : chunks(streams), bytes(streams), time(streams), largest(streams) {}
    std::vector<std::uint64_t> chunks, bytes, time;
    std::vector<std::uint32_t> largest;
};

Lengths LengthsOf(const Avi& avi, size_t count)
{
    Lengths lengths(avi.streams.size());
    for (size_t i = 0; i < count; ++i) {
        const Chunk& chunk = avi.chunks[i];
        if (Dropped(chunk)) continue;
        const StreamInfo& stream = avi.streams[chunk.stream];
        ++lengths.chunks[chunk.stream];
        lengths.bytes[chunk.stream] += chunk.size;
        lengths.largest[chunk.stream] = std::max(lengths.largest[chunk.stream], chunk.size);
        if (!stream.video) lengths.time[chunk.stream] += SoundChunkTime(stream, chunk);
    }
    for (size_t s = 0; s < avi.streams.size(); ++s)
        if (avi.streams[s].video) lengths.time[s] = Scale(lengths.chunks[s], kSecond * avi.streams[s].scale, avi.streams[s].rate);
    return lengths;
}

// A recording cut off while pictures were still held back has sound beyond
// its last picture: those sound chunks are dropped, so picture and sound end
// together. Every whole picture stays, even past the sound's end. Those among
// the chunks kept become JUNK; the last part ends after the last chunk kept.
// Only as much as a multiplexer holds back goes: sound that went on long after
// the pictures stopped (a camera unplugged) stays whole. Returns how many are kept.
constexpr std::uint64_t kMostHeldBack = 3 * kSecond;

size_t EndTogether(Avi& avi, size_t count)
{
    const Lengths lengths = LengthsOf(avi, count);
    std::uint64_t picture = 0, sound = 0;
    bool havePicture = false, haveSound = false;
    for (size_t s = 0; s < avi.streams.size(); ++s) {
        if (lengths.chunks[s] == 0 || (!avi.streams[s].video && !avi.streams[s].sound)) continue;
        (avi.streams[s].video ? havePicture : haveSound) = true;
        std::uint64_t& longest = avi.streams[s].video ? picture : sound;
        longest = std::max(longest, lengths.time[s]);
    }
    if (!havePicture || !haveSound || sound <= picture || sound - picture > kMostHeldBack) return count;
    std::vector<std::uint64_t> start(avi.streams.size(), 0);
    for (size_t i = 0; i < count; ++i) {
        Chunk& chunk = avi.chunks[i];
        const StreamInfo& stream = avi.streams[chunk.stream];
        if (Dropped(chunk) || !stream.sound) continue;
        const std::uint64_t duration = SoundChunkTime(stream, chunk);
        // A chunk goes when most of it lies past the last picture's end.
        if (start[chunk.stream] + duration / 2 > picture) chunk.flags |= kDropped;
        start[chunk.stream] += duration;
    }
    const size_t floor = avi.parts.back().first;
    while (count > floor && Dropped(avi.chunks[count - 1])) --count;
    return count;
}

// Where each index goes and what each part's sizes become.
struct Plan {
    size_t kept = 0;
    size_t group = 1;     // parts a standard index covers
    size_t segments = 0;  // standard indexes a stream has
    std::vector<std::vector<std::uint32_t>> entries;  // [segment][stream]
    std::vector<std::vector<off_t>> place;            // [segment][stream]: where it goes, -1: nowhere
    std::vector<std::vector<off_t>> roomEnd;          // [segment][stream]: the end of the room it takes, -1: appended
    off_t chunksEnd = 0;  // of the last part
    off_t moviEnd = 0;    // of the last part
    off_t idx1At = -1;    // -1: none
    size_t idx1Entries = 0;
    off_t fileEnd = 0;
};

size_t PartsOfSegment(const Plan& plan, const Avi& avi, size_t segment, size_t& lastPart)
{
    const size_t first = segment * plan.group;
    lastPart = std::min(first + plan.group, avi.parts.size());
    return first;
}

size_t ChunksEndIndex(const Avi& avi, const Plan& plan, size_t part)
{
    return part + 1 < avi.parts.size() ? std::min(avi.parts[part + 1].first, plan.kept) : plan.kept;
}

constexpr off_t IndexBytes(std::uint32_t entries) { return 32 + 8 * off_t(entries); }

// Lays out the indexes of the first `kept` chunks. False where the file
// cannot hold them in a form a player reads (a part past 4 GB).
bool MakePlan(Avi& avi, size_t kept, Plan& plan)
{
    plan = Plan();
    plan.kept = kept;
    const size_t streams = avi.streams.size(), parts = avi.parts.size(), last = parts - 1;
    size_t room = 0;
    for (const StreamInfo& stream : avi.streams)
        if (stream.Room() > 0) room = room == 0 ? stream.Room() : std::min(room, stream.Room());
    if (room > 0) {
        plan.group = (parts + room - 1) / room;
        plan.segments = (parts + plan.group - 1) / plan.group;
    }
    plan.entries.assign(plan.segments, std::vector<std::uint32_t>(streams, 0));
    plan.place.assign(plan.segments, std::vector<off_t>(streams, -1));
    for (size_t p = 0; p < parts; ++p) {
        for (size_t i = avi.parts[p].first; i < ChunksEndIndex(avi, plan, p); ++i) {
            const Chunk& chunk = avi.chunks[i];
            if (Dropped(chunk)) continue;
            if (plan.segments > 0) ++plan.entries[p / plan.group][chunk.stream];
            if (p == 0) ++plan.idx1Entries;
        }
    }
    const Part& lastPart = avi.parts[last];
    plan.chunksEnd = kept > lastPart.first ? ChunkEnd(avi.chunks[kept - 1]) : lastPart.moviAt + 12;

    // A part's own index in the room the multiplexer gave it; the rest after the last chunk.
    plan.roomEnd.assign(plan.segments, std::vector<off_t>(streams, -1));
    for (OldIndex& old : avi.oldIndexes) {
        old.reused = false;
        const size_t j = old.part;
        if (plan.group != 1 || j >= last || j >= plan.segments) continue;
        const std::uint32_t n = plan.entries[j][old.stream];
        if (n == 0 || avi.streams[old.stream].Room() == 0 || plan.place[j][old.stream] >= 0) continue;
        const off_t end = old.at + 8 + off_t(old.size) + (old.size & 1);
        const off_t gap = end - old.at - IndexBytes(n);
        if (gap != 0 && gap < 8) continue;
        old.reused = true;
        plan.place[j][old.stream] = old.at;
        plan.roomEnd[j][old.stream] = end;
    }
    off_t at = plan.chunksEnd;
    for (size_t j = 0; j < plan.segments; ++j) {
        for (size_t s = 0; s < streams; ++s) {
            const std::uint32_t n = plan.entries[j][s];
            if (n == 0 || avi.streams[s].Room() == 0 || plan.place[j][s] >= 0) continue;
            plan.place[j][s] = at;
            at += IndexBytes(n);
        }
    }
    plan.moviEnd = at;
    if (last == 0) {
        plan.idx1At = at;
        at += 8 + 16 * off_t(plan.idx1Entries);
    } else if (avi.idx1At >= 0 && off_t(avi.idx1Size) >= 16 * off_t(plan.idx1Entries)) {
        const off_t gap = off_t(avi.idx1Size) - 16 * off_t(plan.idx1Entries);
        if (gap == 0 || gap >= 8) plan.idx1At = avi.idx1At;
    }
    plan.fileEnd = at;
    // Every size and every offset of an index within its part fits in 32 bits.
    for (size_t p = 0; p < parts; ++p) {
        const off_t end = p < last ? avi.parts[p + 1].at : plan.fileEnd;
        if (end - avi.parts[p].at > off_t(UINT32_MAX)) return false;
    }
    for (size_t j = 0; j < plan.segments; ++j) {
        size_t lastOf = 0;
        const size_t first = PartsOfSegment(plan, avi, j, lastOf);
        const off_t end = lastOf < parts ? avi.parts[lastOf].at : plan.fileEnd;
        if (end - avi.parts[first].at > off_t(UINT32_MAX)) return false;
    }
    return true;
}

// Renames chunks left out (damage, sound past the pictures, indexes of no use now) to JUNK.
bool WriteJunk(int fd, const Avi& avi, const Plan& plan)
{
    const size_t last = avi.parts.size() - 1;
    for (const Span& span : avi.damage) {
        if (span.begin >= plan.chunksEnd && span.begin >= avi.parts[last].at) continue;
        std::uint8_t junk[8];
        std::memcpy(junk, "JUNK", 4);
        Put32(junk + 4, static_cast<std::uint32_t>(span.end - span.begin - 8));
        if (!WriteAt(fd, junk, 8, span.begin)) return false;
    }
    for (size_t i = 0; i < plan.kept; ++i)
        if (Dropped(avi.chunks[i]) && !WriteAt(fd, "JUNK", 4, ChunkAt(avi.chunks[i]))) return false;
    for (const OldIndex& old : avi.oldIndexes) {
        if (old.reused || (old.part == last && old.at >= plan.chunksEnd)) continue;
        if (!WriteAt(fd, "JUNK", 4, old.at)) return false;
    }
    if (avi.idx1At >= 0 && plan.idx1At != avi.idx1At && !WriteAt(fd, "JUNK", 4, avi.idx1At)) return false;
    return true;
}

// What stands after an index written in a larger one's place.
bool WriteFiller(int fd, off_t at, off_t end)
{
    if (end == at) return true;
    std::uint8_t junk[8];
    std::memcpy(junk, "JUNK", 4);
    Put32(junk + 4, static_cast<std::uint32_t>(end - at - 8));
    return WriteAt(fd, junk, 8, at);
}

// The standard indexes, as the multiplexer writes them: offsets of the data
// from the base of their part, the top bit of the size on pictures that are
// no key frame.
bool WriteStandardIndexes(int fd, const Avi& avi, const Plan& plan)
{
    const size_t streams = avi.streams.size();
    for (size_t j = 0; j < plan.segments; ++j) {
        size_t lastOf = 0;
        const size_t first = PartsOfSegment(plan, avi, j, lastOf);
        const off_t base = avi.parts[first].at;
        std::vector<Writer> writers;
        writers.reserve(streams);
        std::vector<bool> headed(streams, false);
        for (size_t s = 0; s < streams; ++s) writers.emplace_back(fd, plan.place[j][s]);
        for (size_t p = first; p < lastOf; ++p) {
            for (size_t i = avi.parts[p].first; i < ChunksEndIndex(avi, plan, p); ++i) {
                const Chunk& chunk = avi.chunks[i];
                const unsigned s = chunk.stream;
                if (Dropped(chunk) || plan.place[j][s] < 0) continue;
                if (!headed[s]) {
                    headed[s] = true;
                    std::uint8_t head[32] = {};
                    head[0] = 'i';
                    head[1] = 'x';
                    head[2] = std::uint8_t('0' + s / 10);
                    head[3] = std::uint8_t('0' + s % 10);
                    Put32(head + 4, static_cast<std::uint32_t>(IndexBytes(plan.entries[j][s]) - 8));
                    head[8] = 2;   // longs an entry
                    head[11] = 1;  // an index of chunks
                    Put32(head + 12, plan.entries[j][s]);
                    IdOf(chunk, head + 16);
                    Put64(head + 20, std::uint64_t(base));
                    writers[s].Put(head, 32);
                }
                const bool key = (chunk.flags & kKey) != 0 || !avi.streams[s].video;
                writers[s].Put32(static_cast<std::uint32_t>(ChunkAt(chunk) + 8 - base));
                writers[s].Put32(chunk.size | (key ? 0u : 0x80000000u));
            }
        }
        for (size_t s = 0; s < streams; ++s) {
            if (!writers[s].Flush()) return false;
            // In the multiplexer's room: what is left of it stays JUNK.
            if (plan.roomEnd[j][s] >= 0 &&
                !WriteFiller(fd, plan.place[j][s] + IndexBytes(plan.entries[j][s]), plan.roomEnd[j][s]))
                return false;
        }
    }
    return true;
}

// The first part's old-style index: offsets from the start of the file, 0x02
// on every picture and 0x10 on its key frames.
bool WriteOldIndex(int fd, const Avi& avi, const Plan& plan)
{
    if (plan.idx1At < 0) return true;
    Writer out(fd, plan.idx1At);
    out.Put("idx1", 4);
    out.Put32(static_cast<std::uint32_t>(16 * plan.idx1Entries));
    for (size_t i = 0; i < ChunksEndIndex(avi, plan, 0); ++i) {
        const Chunk& chunk = avi.chunks[i];
        if (Dropped(chunk)) continue;
        std::uint8_t id[4];
        IdOf(chunk, id);
        out.Put(id, 4);
        out.Put32(avi.streams[chunk.stream].video ? 0x02u | ((chunk.flags & kKey) != 0 ? 0x10u : 0u) : 0u);
        out.Put32(static_cast<std::uint32_t>(ChunkAt(chunk)));
        out.Put32(chunk.size);
    }
    if (!out.Flush()) return false;
    if (avi.parts.size() > 1 && plan.idx1At == avi.idx1At)
        return WriteFiller(fd, plan.idx1At + 8 + 16 * off_t(plan.idx1Entries), avi.idx1At + 8 + off_t(avi.idx1Size));
    return true;
}

// Sets the counts of the headers (the hdrl list, held whole) to the chunks
// kept, as the multiplexer does when it finishes a file: the first part's
// pictures in avih, all of them in dmlh, each stream's length, a byte rate for
// sound that has none, and the super indexes.
void CountInHeaders(Avi& avi, const Plan& plan)
{
    const Lengths lengths = LengthsOf(avi, plan.kept);
    std::vector<std::uint8_t>& hdrl = avi.hdrl;
    std::uint64_t frames = 0, firstPartFrames = 0;
    for (size_t s = 0; s < avi.streams.size(); ++s)
        if (avi.streams[s].video) frames = std::max(frames, lengths.chunks[s]);
    {
        std::vector<std::uint64_t> inFirst(avi.streams.size(), 0);
        for (size_t i = 0; i < ChunksEndIndex(avi, plan, 0); ++i)
            if (!Dropped(avi.chunks[i])) ++inFirst[avi.chunks[i].stream];
        for (size_t s = 0; s < avi.streams.size(); ++s)
            if (avi.streams[s].video) firstPartFrames = std::max(firstPartFrames, inFirst[s]);
    }
    std::vector<size_t> firstChunk(avi.streams.size(), SIZE_MAX);
    for (size_t i = plan.kept; i-- > 0;)
        if (!Dropped(avi.chunks[i])) firstChunk[avi.chunks[i].stream] = i;
    if (avi.avih != 0) {
        std::uint8_t* body = hdrl.data() + avi.avih;
        if (plan.idx1At >= 0) Put32(body + 12, Get32(body + 12) | 0x10u);  // has an index
        Put32(body + 16, static_cast<std::uint32_t>(firstPartFrames));
    }
    if (avi.dmlh != 0) Put32(hdrl.data() + avi.dmlh, static_cast<std::uint32_t>(frames));
    for (size_t s = 0; s < avi.streams.size(); ++s) {
        StreamInfo& stream = avi.streams[s];
        std::uint8_t* strh = hdrl.data() + stream.strh;
        Put32(strh + 36, lengths.largest[s]);  // the buffer a player needs
        if (stream.video) Put32(strh + 32, static_cast<std::uint32_t>(lengths.chunks[s]));
        if (stream.sound && stream.strf != 0 && stream.strfSize >= 14) {
            std::uint8_t* strf = hdrl.data() + stream.strf;
            const std::uint64_t soundTime = lengths.time[s];
            const std::uint64_t scale = std::max<std::uint32_t>(Get32(strh + 20), 1);
            std::uint64_t bytesPerSecond = Get32(strf + 8);
            if (bytesPerSecond == 0 && soundTime > 0) {
                bytesPerSecond = Scale(lengths.bytes[s], kSecond, soundTime);
                bytesPerSecond = bytesPerSecond > 4 ? (bytesPerSecond - 4 + 7) / 8 * 8 : 8;
                Put32(strf + 8, static_cast<std::uint32_t>(bytesPerSecond));
                if (Get32(strh + 20) <= 1)
                    Put32(strh + 24, static_cast<std::uint32_t>(bytesPerSecond / std::max<std::uint16_t>(Get16(strf + 12), 1)));
            }
            const std::uint64_t rate = Get32(strh + 24);
            std::uint64_t length = 0;
            if (soundTime > 0) length = Scale(soundTime, rate, scale * kSecond);
            else if (bytesPerSecond > 0) length = Scale(lengths.bytes[s], rate, scale * bytesPerSecond);
            Put32(strh + 32, static_cast<std::uint32_t>(length));
        }
        if (stream.Room() == 0 || plan.segments == 0) continue;
        // The super index: where each standard index is, its size and how many chunks it holds.
        std::uint8_t* indx = hdrl.data() + stream.superIndex;
        std::memset(indx, 0, stream.superIndexSize);
        std::memcpy(indx - 8, "indx", 4);
        indx[0] = 4;  // longs an entry
        std::uint32_t used = 0;
        for (size_t j = 0; j < plan.segments; ++j) {
            if (plan.place[j][s] < 0) continue;
            std::uint8_t* entry = indx + 24 + 16 * used++;
            Put64(entry, std::uint64_t(plan.place[j][s]));
            Put32(entry + 8, static_cast<std::uint32_t>(IndexBytes(plan.entries[j][s])));
            Put32(entry + 12, plan.entries[j][s]);
        }
        Put32(indx + 4, used);
        indx[8] = std::uint8_t('0' + s / 10);
        indx[9] = std::uint8_t('0' + s % 10);
        const bool found = firstChunk[s] != SIZE_MAX;
        if (found) IdOf(avi.chunks[firstChunk[s]], indx + 8);
        if (!found) std::memcpy(indx + 10, stream.video ? "dc" : stream.sound ? "wb" : "tx", 2);
    }
}

// The sizes of every part, the first RIFF list's last: only a file that has
// them all is finished.
bool WriteSizes(int fd, const Avi& avi, const Plan& plan)
{
    const size_t last = avi.parts.size() - 1;
    auto sizeAt = [fd](off_t at, off_t end) {
        std::uint8_t four[4];
        Put32(four, static_cast<std::uint32_t>(end - at - 8));
        return WriteAt(fd, four, 4, at + 4);
    };
    for (size_t p = last + 1; p-- > 0;) {
        const Part& part = avi.parts[p];
        const off_t end = p < last ? avi.parts[p + 1].at : plan.fileEnd;
        off_t moviEnd = p < last ? end : plan.moviEnd;
        if (p == 0 && last > 0 && avi.idx1At >= 0) moviEnd = avi.idx1At;
        if (!sizeAt(part.moviAt, moviEnd)) return false;
        if (p > 0 && !sizeAt(part.at, end)) return false;
    }
    if (::fdatasync(fd) != 0) return false;
    return sizeAt(0, last == 0 ? plan.fileEnd : avi.parts[1].at) && ::fdatasync(fd) == 0;
}

// Fewer of the last part's chunks, so that their index takes the place of
// those left out: the file's size is all a full disk gives.
size_t KeptOnFullDisk(const Avi& avi, const Plan& plan)
{
    const size_t last = avi.parts.size() - 1;
    const size_t segment = plan.segments > 0 ? last / plan.group : 0;
    std::vector<std::uint32_t> entries = plan.segments > 0 ? plan.entries[segment] : std::vector<std::uint32_t>();
    off_t index = plan.fileEnd - plan.chunksEnd;
    size_t kept = plan.kept;
    const off_t floorEnd = avi.parts[last].moviAt + 12;
    while (kept > avi.parts[last].first) {
        const off_t end = ChunkEnd(avi.chunks[kept - 1]);
        if (end + index <= avi.fileSize) break;
        const Chunk& chunk = avi.chunks[--kept];
        if (Dropped(chunk)) continue;
        if (last == 0) index -= 16;
        if (plan.segments > 0 && avi.streams[chunk.stream].Room() > 0) {
            index -= 8;
            if (--entries[chunk.stream] == 0) index -= 32;
        }
    }
    const off_t end = kept > avi.parts[last].first ? ChunkEnd(avi.chunks[kept - 1]) : floorEnd;
    return end + index <= avi.fileSize ? kept : SIZE_MAX;
}

bool HasPicture(const Avi& avi, size_t kept)
{
    for (size_t i = 0; i < kept; ++i)
        if (avi.streams[avi.chunks[i].stream].video && !Dropped(avi.chunks[i])) return true;
    return false;
}

// The chunks and indexes up to the file's new end.
bool WriteBody(int fd, const Avi& avi, const Plan& plan)
{
    if (!WriteJunk(fd, avi, plan) || !WriteStandardIndexes(fd, avi, plan) || !WriteOldIndex(fd, avi, plan)) return false;
    return ::ftruncate(fd, plan.fileEnd) == 0;
}

}  // namespace

Finished FinishCutShortAviFile(int fd, const std::atomic<bool>* cancel)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Finished::LeftAsWritten;
    Avi avi;
    avi.fileSize = st.st_size;
    Reader in(fd, st.st_size), peek(fd, st.st_size);
    Step step = ReadStart(in, fd, avi);
    if (step == Step::Done) {
        if (CancelAsked(cancel)) return Finished::Cancelled;
        step = Walker(avi, in, peek, cancel).Walk();
    }
    switch (step) {
    case Step::Done: break;
    case Step::NoPicture:
        // Only what the program writes before its first picture: its header, the
        // movi list's start, sound. Anything else is not for us to remove.
        return avi.damage.empty() && avi.oldIndexes.empty() && avi.idx1At < 0 && avi.parts.size() <= 1 && !avi.foreign &&
                       !avi.garbage && !HoldsPictureChunk(avi)
                   ? Finished::Removed
                   : Finished::LeftAsWritten;
    case Step::AlreadyFinished: return Finished::AlreadyFinished;
    case Step::TooMany: return Finished::TooManyChunks;
    case Step::Cancelled: return Finished::Cancelled;
    case Step::Unreadable:
    case Step::NotOurs: return Finished::LeftAsWritten;
    }
    if (CancelAsked(cancel)) return Finished::Cancelled;

    Plan plan;
    size_t kept = EndTogether(avi, avi.chunks.size());
    if (!MakePlan(avi, kept, plan)) return Finished::LeftAsWritten;
    if (!WriteBody(fd, avi, plan)) {
        kept = KeptOnFullDisk(avi, plan);
        if (kept == SIZE_MAX) return Finished::LeftAsWritten;
        kept = EndTogether(avi, kept);
        if (!HasPicture(avi, kept)) return Finished::Removed;
        if (!MakePlan(avi, kept, plan) || !WriteBody(fd, avi, plan)) return Finished::LeftAsWritten;
    }
    if (::fdatasync(fd) != 0) return Finished::LeftAsWritten;
    CountInHeaders(avi, plan);
    if (!WriteAt(fd, avi.hdrl.data(), avi.hdrl.size(), avi.hdrlAt)) return Finished::LeftAsWritten;
    return WriteSizes(fd, avi, plan) ? Finished::Kept : Finished::LeftAsWritten;
}

Finished FinishCutShortAvi(const std::string& path, const std::atomic<bool>* cancel)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Finished::LeftAsWritten;
    struct stat st {};
    Finished result = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? FinishCutShortAviFile(fd, cancel) : Finished::LeftAsWritten;
    const bool closed = ::close(fd) == 0;
    if (result == Finished::Removed) {
        // Only the file finished here: the name may have been given to another since.
        struct stat now {};
        if (::lstat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) return Finished::LeftAsWritten;
        return ::unlink(path.c_str()) == 0 ? result : Finished::LeftAsWritten;
    }
    if (!closed && result == Finished::Kept) return Finished::LeftAsWritten;
    return result;
}

}  // namespace dshow
