// Finishing a cut-short AVI file: its last whole chunk, an index, and headers
// that count what is there.
#include "platform/dshow/avi_finisher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>
#include <vector>

#include <gst/gst.h>

namespace dshow {

namespace {

std::uint32_t Get32(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

std::uint16_t Get16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

void Put32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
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

// A stream chunk of the movi list: two digits of the stream, then its kind.
bool IsStreamChunk(const std::uint8_t* id)
{
    auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
    auto kind = [id](const char* two) { return std::memcmp(id + 2, two, 2) == 0; };
    return digit(id[0]) && digit(id[1]) && (kind("db") || kind("dc") || kind("wb"));
}

// What the headers say of a stream, as far as finishing needs it.
struct StreamInfo {
    bool video = false;
    std::uint8_t compression[4] = {};  // the picture's codec
    std::uint32_t scale = 0, rate = 0;
    std::uint16_t formatTag = 0;       // the sound's codec
    std::uint32_t samplesPerSecond = 0, bytesPerSecond = 0;
};

struct StreamChunk {
    std::uint8_t id[4];
    unsigned stream;  // the two digits of its id
    off_t at;
    std::uint32_t size;
    off_t end;  // past its padding
    bool key = true;                 // pictures
    GstClockTime duration = 0;       // sound
    bool dropped = false;            // left out: it runs past the other stream's end
};

// Where the parts of an AVI file lie, as far as they were written whole.
struct AviLayout {
    off_t hdrlAt = -1;
    std::uint32_t hdrlSize = 0;
    std::vector<std::uint8_t> hdrl;  // the list whole, its chunk header first
    std::vector<StreamInfo> streams;
    off_t moviAt = -1;
    std::vector<StreamChunk> chunks;
    off_t ChunksEnd(size_t count) const { return count == 0 ? moviAt + 12 : chunks[count - 1].end; }
    bool IsVideo(const StreamChunk& chunk) const
    {
        return chunk.stream < streams.size() ? streams[chunk.stream].video : chunk.id[2] == 'd';
    }
};

// The streams in the order of their strl lists.
void ReadStreams(AviLayout& avi)
{
    const std::vector<std::uint8_t>& h = avi.hdrl;
    auto walk = [&](auto& self, size_t begin, size_t end) -> void {
        for (size_t p = begin; p + 8 <= end;) {
            const std::uint8_t* chunk = h.data() + p;
            const std::uint32_t size = Get32(chunk + 4);
            if (p + 8 + size > end) break;
            const std::uint8_t* body = chunk + 8;
            if (IsFourCC(chunk, "LIST") && size >= 4 && IsFourCC(body, "strl")) {
                avi.streams.emplace_back();
                self(self, p + 12, p + 8 + size);
            } else if (IsFourCC(chunk, "strh") && size >= 28 && !avi.streams.empty()) {
                StreamInfo& stream = avi.streams.back();
                stream.video = IsFourCC(body, "vids");
                stream.scale = Get32(body + 20);
                stream.rate = Get32(body + 24);
            } else if (IsFourCC(chunk, "strf") && !avi.streams.empty()) {
                StreamInfo& stream = avi.streams.back();
                if (stream.video && size >= 20) {
                    std::memcpy(stream.compression, body + 16, 4);
                } else if (!stream.video && size >= 12) {
                    stream.formatTag = Get16(body);
                    stream.samplesPerSecond = Get32(body + 4);
                    stream.bytesPerSecond = Get32(body + 8);
                }
            }
            p += 8 + size + (size & 1);
        }
    };
    walk(walk, 12, h.size());
}

bool CompressionIs(const StreamInfo& stream, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (strncasecmp(reinterpret_cast<const char*>(stream.compression), name, 4) == 0) return true;
    return false;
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

// How long a sound chunk plays, from its codec's frame: MPEG audio and AC-3
// hold one frame a chunk; codecs of a constant byte rate by their size.
GstClockTime SoundChunkDuration(const StreamInfo& stream, const std::uint8_t* data, size_t have, std::uint32_t size)
{
    if (stream.formatTag == 0x50 || stream.formatTag == 0x55) {
        if (have < 4 || data[0] != 0xFF || (data[1] & 0xE0) != 0xE0) return 0;
        const unsigned version = (data[1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        const unsigned layer = (data[1] >> 1) & 3;    // 3: I, 2: II, 1: III
        const unsigned rateIndex = (data[2] >> 2) & 3;
        if (version == 1 || layer == 0 || rateIndex == 3) return 0;
        const unsigned base[] = {44100, 48000, 32000};
        const unsigned rate = base[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
        const unsigned samples = layer == 3 ? 384 : layer == 2 || version == 3 ? 1152 : 576;
        return gst_util_uint64_scale_int(GST_SECOND, int(samples), int(rate));
    }
    if (stream.formatTag == 0x2000)
        return stream.samplesPerSecond > 0 ? gst_util_uint64_scale_int(GST_SECOND, 1536, int(stream.samplesPerSecond)) : 0;
    // Codecs of blocks of samples (AAC): one block a chunk, as the stream's scale says.
    if (stream.scale > 1 && stream.rate > 0) return gst_util_uint64_scale(GST_SECOND, stream.scale, stream.rate);
    if (stream.bytesPerSecond > 0) return gst_util_uint64_scale(size, GST_SECOND, stream.bytesPerSecond);
    return 0;
}

enum class Layout { Read, NoPicture, AlreadyFinished, Unreadable };

Layout ReadLayout(int fd, off_t fileSize, AviLayout& avi)
{
    std::uint8_t head[12];
    if (!ReadAt(fd, head, 12, 0) || !IsFourCC(head, "RIFF") || !IsFourCC(head + 8, "AVI ")) return Layout::NoPicture;
    off_t at = 12;
    while (at + 12 <= fileSize && avi.moviAt < 0) {
        std::uint8_t chunk[12];
        if (!ReadAt(fd, chunk, 12, at)) return Layout::Unreadable;
        const std::uint32_t size = Get32(chunk + 4);
        if (IsFourCC(chunk, "LIST") && IsFourCC(chunk + 8, "movi")) {
            avi.moviAt = at;
        } else {
            if (IsFourCC(chunk, "LIST") && IsFourCC(chunk + 8, "hdrl")) {
                avi.hdrlAt = at;
                avi.hdrlSize = size;
            }
            at += 8 + off_t(size) + (size & 1);
        }
    }
    if (avi.hdrlAt < 0 || avi.moviAt < 0 || avi.hdrlSize < 4 || avi.hdrlSize > (1u << 20)) return Layout::NoPicture;
    avi.hdrl.resize(8 + size_t(avi.hdrlSize));
    if (!ReadAt(fd, avi.hdrl.data(), avi.hdrl.size(), avi.hdrlAt)) return Layout::Unreadable;
    ReadStreams(avi);

    std::uint8_t riff[4], movi[4];
    if (!ReadAt(fd, riff, 4, 4) || !ReadAt(fd, movi, 4, avi.moviAt + 4)) return Layout::Unreadable;
    // The sizes are written last: a file that has them, with chunks, is finished.
    if (std::uint64_t(Get32(riff)) + 8 == std::uint64_t(fileSize) && Get32(movi) > 4) return Layout::AlreadyFinished;
    std::vector<std::uint8_t> data(4096);
    at = avi.moviAt + 12;
    while (at + 8 <= fileSize) {
        std::uint8_t chunk[8];
        if (!ReadAt(fd, chunk, 8, at)) return Layout::Unreadable;
        const std::uint32_t size = Get32(chunk + 4);
        const off_t end = at + 8 + off_t(size) + (size & 1);
        if (IsFourCC(chunk, "idx1")) {
            // The index with the sizes that cover it: finished. Without them it
            // is the index of a finishing that was cut short, written again.
            const bool covered = Get32(riff) == std::uint64_t(end - 8) && Get32(movi) == std::uint64_t(at - avi.moviAt - 8);
            if (covered) return Layout::AlreadyFinished;
            break;
        }
        // The next part of a large file: the first part was finished.
        if (IsFourCC(chunk, "RIFF")) return Layout::AlreadyFinished;
        if (end > fileSize) break;
        if (IsStreamChunk(chunk)) {
            StreamChunk found{{chunk[0], chunk[1], chunk[2], chunk[3]}, unsigned((chunk[0] - '0') * 10 + (chunk[1] - '0')),
                              at, size, end};
            if (found.stream < avi.streams.size()) {
                const StreamInfo& stream = avi.streams[found.stream];
                const size_t have = std::min<size_t>(size, stream.video ? data.size() : 4);
                if (!ReadAt(fd, data.data(), have, at + 8)) return Layout::Unreadable;
                if (stream.video) found.key = IsKeyFrame(stream, data.data(), have);
                else found.duration = SoundChunkDuration(stream, data.data(), have, size);
            }
            avi.chunks.push_back(found);
        } else if (!IsFourCC(chunk, "JUNK") && !(chunk[0] == 'i' && chunk[1] == 'x')) {
            break;  // not a chunk: what follows was never written whole
        }
        at = end;
    }
    for (const StreamChunk& chunk : avi.chunks)
        if (avi.IsVideo(chunk)) return Layout::Read;
    return Layout::NoPicture;
}

// The length of the first `count` chunks of each stream.
struct Lengths {
    std::vector<std::uint64_t> chunks = std::vector<std::uint64_t>(100, 0);
    std::vector<std::uint64_t> bytes = std::vector<std::uint64_t>(100, 0);
    std::vector<GstClockTime> time = std::vector<GstClockTime>(100, 0);
    std::vector<std::uint32_t> largest = std::vector<std::uint32_t>(100, 0);
};

Lengths LengthsOf(const AviLayout& avi, size_t count)
{
    Lengths lengths;
    for (size_t i = 0; i < count; ++i) {
        const StreamChunk& chunk = avi.chunks[i];
        if (chunk.dropped) continue;
        ++lengths.chunks[chunk.stream];
        lengths.bytes[chunk.stream] += chunk.size;
        lengths.largest[chunk.stream] = std::max(lengths.largest[chunk.stream], chunk.size);
        if (avi.IsVideo(chunk) && chunk.stream < avi.streams.size()) {
            const StreamInfo& stream = avi.streams[chunk.stream];
            if (stream.rate > 0) lengths.time[chunk.stream] = gst_util_uint64_scale(lengths.chunks[chunk.stream],
                                                                                    GST_SECOND * stream.scale, stream.rate);
        } else {
            lengths.time[chunk.stream] += chunk.duration;
        }
    }
    return lengths;
}

// A recording cut off while pictures were still held back has sound beyond
// its last picture, or the other way round: the longer stream's chunks past
// the end of the other are dropped. Those among the chunks kept become JUNK;
// the file ends after the last chunk kept. Returns how many chunks are kept.
size_t EndTogether(AviLayout& avi, size_t count)
{
    const Lengths lengths = LengthsOf(avi, count);
    GstClockTime picture = 0, sound = 0;
    bool havePicture = false, haveSound = false;
    for (size_t s = 0; s < avi.streams.size() && s < lengths.time.size(); ++s) {
        if (lengths.chunks[s] == 0) continue;
        (avi.streams[s].video ? havePicture : haveSound) = true;
        GstClockTime& longest = avi.streams[s].video ? picture : sound;
        longest = std::max(longest, lengths.time[s]);
    }
    if (!havePicture || !haveSound || picture == sound) return count;
    const bool soundLonger = sound > picture;
    const GstClockTime end = std::min(picture, sound);
    std::vector<GstClockTime> start(100, 0);
    for (size_t i = 0; i < count; ++i) {
        StreamChunk& chunk = avi.chunks[i];
        if (chunk.dropped || chunk.stream >= avi.streams.size()) continue;
        const StreamInfo& stream = avi.streams[chunk.stream];
        const GstClockTime duration = stream.video ? (stream.rate > 0 ? gst_util_uint64_scale(GST_SECOND, stream.scale, stream.rate) : 0)
                                                   : chunk.duration;
        // A chunk goes when most of it lies past the other stream's end.
        if (stream.video != soundLonger && start[chunk.stream] + duration / 2 > end) chunk.dropped = true;
        start[chunk.stream] += duration;
    }
    while (count > 0 && avi.chunks[count - 1].dropped) --count;
    return count;
}

constexpr off_t kIndexEntry = 16;

size_t Entries(const AviLayout& avi, size_t count)
{
    size_t entries = 0;
    for (size_t i = 0; i < count; ++i) entries += !avi.chunks[i].dropped;
    return entries;
}

off_t IndexSize(const AviLayout& avi, size_t count) { return 8 + kIndexEntry * off_t(Entries(avi, count)); }

// The index of the first chunks as the multiplexer writes it: offsets from the
// start of the file, 0x02 on every picture and 0x10 on its key frames.
std::vector<std::uint8_t> IndexOf(const AviLayout& avi, size_t count)
{
    std::vector<std::uint8_t> index(static_cast<size_t>(IndexSize(avi, count)));
    std::memcpy(index.data(), "idx1", 4);
    Put32(index.data() + 4, static_cast<std::uint32_t>(index.size() - 8));
    std::uint8_t* entry = index.data() + 8;
    for (size_t i = 0; i < count; ++i) {
        const StreamChunk& chunk = avi.chunks[i];
        if (chunk.dropped) continue;
        std::memcpy(entry, chunk.id, 4);
        const std::uint32_t flags = avi.IsVideo(chunk) ? 0x02u | (chunk.key ? 0x10u : 0u) : 0u;
        Put32(entry + 4, flags);
        Put32(entry + 8, static_cast<std::uint32_t>(chunk.at));
        Put32(entry + 12, chunk.size);
        entry += kIndexEntry;
    }
    return index;
}

// The dropped chunks among those kept are skipped by every reader as JUNK.
bool JunkDropped(int fd, const AviLayout& avi, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (avi.chunks[i].dropped && !WriteAt(fd, "JUNK", 4, avi.chunks[i].at)) return false;
    return true;
}

// Sets the counts of the headers (the hdrl list, read whole) to the first
// `kept` chunks, as the multiplexer does when it finishes a file: frames in
// avih and dmlh, each stream's length, and a byte rate for sound that has none.
void CountInHeaders(AviLayout& avi, size_t kept)
{
    const Lengths lengths = LengthsOf(avi, kept);
    std::vector<std::uint8_t>& hdrl = avi.hdrl;
    std::uint64_t frames = 0;
    for (size_t s = 0; s < avi.streams.size() && s < lengths.chunks.size(); ++s)
        if (avi.streams[s].video) frames = std::max(frames, lengths.chunks[s]);
    unsigned stream = 0;
    auto walk = [&](auto& self, size_t begin, size_t end) -> void {
        std::uint8_t* strh = nullptr;
        for (size_t p = begin; p + 8 <= end;) {
            std::uint8_t* chunk = hdrl.data() + p;
            const std::uint32_t size = Get32(chunk + 4);
            if (p + 8 + size > end) break;
            std::uint8_t* body = chunk + 8;
            const bool known = stream < lengths.chunks.size();
            if (IsFourCC(chunk, "LIST") && size >= 4) {
                self(self, p + 12, p + 8 + size);
                if (IsFourCC(body, "strl")) ++stream;
            } else if (IsFourCC(chunk, "avih") && size >= 20) {
                Put32(body + 12, Get32(body + 12) | 0x10u);  // has an index
                Put32(body + 16, static_cast<std::uint32_t>(frames));
            } else if (IsFourCC(chunk, "dmlh") && size >= 4) {
                Put32(body, static_cast<std::uint32_t>(frames));
            } else if (IsFourCC(chunk, "strh") && size >= 40) {
                strh = body;
                if (known) Put32(body + 36, lengths.largest[stream]);  // the buffer a player needs
                if (IsFourCC(body, "vids") && known) Put32(body + 32, static_cast<std::uint32_t>(lengths.chunks[stream]));
            } else if (IsFourCC(chunk, "strf") && size >= 14 && strh != nullptr && IsFourCC(strh, "auds") && known) {
                const GstClockTime soundTime = lengths.time[stream];
                const std::uint64_t scale = std::max<std::uint32_t>(Get32(strh + 20), 1);
                std::uint64_t bytesPerSecond = Get32(body + 8);
                if (bytesPerSecond == 0 && soundTime > 0) {
                    bytesPerSecond = gst_util_uint64_scale(lengths.bytes[stream], GST_SECOND, soundTime);
                    bytesPerSecond = bytesPerSecond > 4 ? (bytesPerSecond - 4 + 7) / 8 * 8 : 8;
                    Put32(body + 8, static_cast<std::uint32_t>(bytesPerSecond));
                    if (Get32(strh + 20) <= 1)
                        Put32(strh + 24, static_cast<std::uint32_t>(
                                             bytesPerSecond / std::max<std::uint16_t>(Get16(body + 12), 1)));
                }
                const std::uint64_t rate = Get32(strh + 24);
                std::uint64_t length = 0;
                if (soundTime > 0) length = gst_util_uint64_scale(soundTime, rate, scale * GST_SECOND);
                else if (bytesPerSecond > 0)
                    length = gst_util_uint64_scale(lengths.bytes[stream], rate, scale * bytesPerSecond);
                Put32(strh + 32, static_cast<std::uint32_t>(length));
            }
            p += 8 + size + (size & 1);
        }
    };
    walk(walk, 12, hdrl.size());
}

}  // namespace

Finished FinishCutShortAvi(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Finished::LeftAsWritten;
    auto done = [&](Finished result) {
        const bool closed = ::close(fd) == 0;
        if (result == Finished::Removed) return ::unlink(path.c_str()) == 0 ? result : Finished::LeftAsWritten;
        return closed || result == Finished::AlreadyFinished ? result : Finished::LeftAsWritten;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return done(Finished::LeftAsWritten);
    const off_t fileSize = st.st_size;
    AviLayout avi;
    switch (ReadLayout(fd, fileSize, avi)) {
    case Layout::Read: break;
    case Layout::NoPicture: return done(Finished::Removed);
    case Layout::AlreadyFinished: return done(Finished::AlreadyFinished);
    case Layout::Unreadable: return done(Finished::LeftAsWritten);
    }

    size_t kept = EndTogether(avi, avi.chunks.size());
    if (!JunkDropped(fd, avi, kept)) return done(Finished::LeftAsWritten);
    if (!WriteAt(fd, IndexOf(avi, kept).data(), size_t(IndexSize(avi, kept)), avi.ChunksEnd(kept))) {
        while (kept > 0 && avi.ChunksEnd(kept) + IndexSize(avi, kept) > fileSize) --kept;
        kept = EndTogether(avi, kept);
        bool picture = false;
        for (size_t i = 0; i < kept && !picture; ++i) picture = avi.IsVideo(avi.chunks[i]) && !avi.chunks[i].dropped;
        if (!picture) return done(Finished::Removed);
        if (!JunkDropped(fd, avi, kept) ||
            !WriteAt(fd, IndexOf(avi, kept).data(), size_t(IndexSize(avi, kept)), avi.ChunksEnd(kept)))
            return done(Finished::LeftAsWritten);
    }
    const off_t newEnd = avi.ChunksEnd(kept) + IndexSize(avi, kept);
    if (::ftruncate(fd, newEnd) != 0) return done(Finished::LeftAsWritten);

    // The sizes of the RIFF list last: only a file that has them is finished.
    CountInHeaders(avi, kept);
    std::uint8_t riffSize[4], moviSize[4];
    Put32(riffSize, static_cast<std::uint32_t>(newEnd - 8));
    Put32(moviSize, static_cast<std::uint32_t>(avi.ChunksEnd(kept) - (avi.moviAt + 8)));
    const bool counted = WriteAt(fd, avi.hdrl.data(), avi.hdrl.size(), avi.hdrlAt) && ::fdatasync(fd) == 0 &&
                         WriteAt(fd, moviSize, 4, avi.moviAt + 4) && WriteAt(fd, riffSize, 4, 4) &&
                         ::fdatasync(fd) == 0;
    return done(counted ? Finished::Kept : Finished::LeftAsWritten);
}

}  // namespace dshow
