// Finishing a cut-short AVI file: its last whole chunk, an index, and headers
// that count what is there.
#include "platform/dshow/avi_finisher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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


struct StreamChunk {
    std::uint8_t id[4];
    unsigned stream;  // the two digits of its id
    bool video;
    off_t at;
    std::uint32_t size;
    off_t end;  // past its padding
};

// Where the parts of an AVI file lie, as far as they were written whole.
struct AviLayout {
    off_t hdrlAt = -1;
    std::uint32_t hdrlSize = 0;
    off_t moviAt = -1;
    std::vector<StreamChunk> chunks;
    off_t ChunksEnd(size_t count) const { return count == 0 ? moviAt + 12 : chunks[count - 1].end; }
};

enum class Layout { Read, NoPicture, AlreadyIndexed, Unreadable };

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

    // An index after the list (and the next part of a large file) means the
    // first part was finished: that is left as it is.
    at = avi.moviAt + 12;
    while (at + 8 <= fileSize) {
        std::uint8_t chunk[8];
        if (!ReadAt(fd, chunk, 8, at)) return Layout::Unreadable;
        const std::uint32_t size = Get32(chunk + 4);
        const off_t end = at + 8 + off_t(size) + (size & 1);
        if (IsFourCC(chunk, "idx1") || IsFourCC(chunk, "RIFF")) return Layout::AlreadyIndexed;
        if (end > fileSize) break;
        if (IsStreamChunk(chunk)) {
            avi.chunks.push_back({{chunk[0], chunk[1], chunk[2], chunk[3]},
                                  unsigned((chunk[0] - '0') * 10 + (chunk[1] - '0')), chunk[2] == 'd', at, size, end});
        } else if (!IsFourCC(chunk, "JUNK") && !(chunk[0] == 'i' && chunk[1] == 'x')) {
            break;  // not a chunk: what follows was never written whole
        }
        at = end;
    }
    for (const StreamChunk& chunk : avi.chunks)
        if (chunk.video) return Layout::Read;
    return Layout::NoPicture;
}

constexpr off_t kIndexEntry = 16;

off_t IndexSize(size_t count) { return 8 + kIndexEntry * off_t(count); }

// The index of the first chunks as the multiplexer writes it: offsets from the
// start of the file, 0x02 on every picture and 0x10 on its key frames.
std::vector<std::uint8_t> IndexOf(const std::vector<StreamChunk>& chunks, size_t count,
                                  const std::vector<bool>& keyFrames)
{
    std::vector<std::uint8_t> index(static_cast<size_t>(IndexSize(count)));
    std::memcpy(index.data(), "idx1", 4);
    Put32(index.data() + 4, static_cast<std::uint32_t>(kIndexEntry * off_t(count)));
    size_t picture = 0;
    for (size_t i = 0; i < count; ++i) {
        std::uint8_t* entry = index.data() + 8 + size_t(kIndexEntry) * i;
        std::memcpy(entry, chunks[i].id, 4);
        std::uint32_t flags = 0;
        if (chunks[i].video) {
            const bool key = picture >= keyFrames.size() || keyFrames[picture];
            flags = 0x02u | (key ? 0x10u : 0u);
            ++picture;
        }
        Put32(entry + 4, flags);
        Put32(entry + 8, static_cast<std::uint32_t>(chunks[i].at));
        Put32(entry + 12, chunks[i].size);
    }
    return index;
}

// Sets the counts of the headers (the hdrl list, read whole) to the first
// `kept` chunks, as the multiplexer does when it finishes a file: frames in
// avih and dmlh, each stream's length, and a byte rate for sound that has none.
void CountInHeaders(std::vector<std::uint8_t>& hdrl, const std::vector<StreamChunk>& chunks, size_t kept,
                    std::uint64_t soundTime)
{
    std::vector<std::uint64_t> count(100, 0), bytes(100, 0);
    for (size_t i = 0; i < kept; ++i) {
        ++count[chunks[i].stream];
        bytes[chunks[i].stream] += chunks[i].size;
    }
    const auto frames = static_cast<std::uint32_t>(count[0]);  // the picture is stream 0
    unsigned stream = 0;
    auto walk = [&](auto& self, size_t begin, size_t end) -> void {
        std::uint8_t* strh = nullptr;
        for (size_t p = begin; p + 8 <= end;) {
            std::uint8_t* chunk = hdrl.data() + p;
            const std::uint32_t size = Get32(chunk + 4);
            if (p + 8 + size > end) break;
            std::uint8_t* body = chunk + 8;
            const bool known = stream < count.size();
            if (IsFourCC(chunk, "LIST") && size >= 4) {
                self(self, p + 12, p + 8 + size);
                if (IsFourCC(body, "strl")) ++stream;
            } else if (IsFourCC(chunk, "avih") && size >= 20) {
                Put32(body + 12, Get32(body + 12) | 0x10u);  // has an index
                Put32(body + 16, frames);
            } else if (IsFourCC(chunk, "dmlh") && size >= 4) {
                Put32(body, frames);
            } else if (IsFourCC(chunk, "strh") && size >= 36) {
                strh = body;
                if (IsFourCC(body, "vids") && known) Put32(body + 32, static_cast<std::uint32_t>(count[stream]));
            } else if (IsFourCC(chunk, "strf") && size >= 14 && strh != nullptr && IsFourCC(strh, "auds") && known) {
                const std::uint64_t scale = std::max<std::uint32_t>(Get32(strh + 20), 1);
                std::uint64_t bytesPerSecond = Get32(body + 8);
                if (bytesPerSecond == 0 && soundTime > 0) {
                    bytesPerSecond = gst_util_uint64_scale(bytes[stream], GST_SECOND, soundTime);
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
                    length = gst_util_uint64_scale(bytes[stream], rate, scale * bytesPerSecond);
                Put32(strh + 32, static_cast<std::uint32_t>(length));
            }
            p += 8 + size + (size & 1);
        }
    };
    walk(walk, 12, hdrl.size());
}

}  // namespace

bool IsStreamChunk(const std::uint8_t* id)
{
    auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
    auto kind = [id](const char* two) { return std::memcmp(id + 2, two, 2) == 0; };
    return digit(id[0]) && digit(id[1]) && (kind("db") || kind("dc") || kind("wb"));
}

Finished FinishCutShortAvi(const std::string& path, const WrittenChunks& seen)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Finished::LeftAsWritten;
    auto done = [&](Finished result) {
        const bool closed = ::close(fd) == 0;
        if (result == Finished::Removed) return ::unlink(path.c_str()) == 0 ? result : Finished::LeftAsWritten;
        return closed ? result : Finished::LeftAsWritten;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return done(Finished::LeftAsWritten);
    const off_t fileSize = st.st_size;
    AviLayout avi;
    switch (ReadLayout(fd, fileSize, avi)) {
    case Layout::Read: break;
    case Layout::NoPicture: return done(Finished::Removed);
    case Layout::AlreadyIndexed:
    case Layout::Unreadable: return done(Finished::LeftAsWritten);
    }

    size_t kept = avi.chunks.size();
    if (!WriteAt(fd, IndexOf(avi.chunks, kept, seen.keyFrames).data(), size_t(IndexSize(kept)), avi.ChunksEnd(kept))) {
        while (kept > 0 && avi.ChunksEnd(kept) + IndexSize(kept) > fileSize) --kept;
        bool picture = false;
        for (size_t i = 0; i < kept && !picture; ++i) picture = avi.chunks[i].video;
        if (!picture) return done(Finished::Removed);
        if (!WriteAt(fd, IndexOf(avi.chunks, kept, seen.keyFrames).data(), size_t(IndexSize(kept)),
                     avi.ChunksEnd(kept)))
            return done(Finished::LeftAsWritten);
    }
    const off_t newEnd = avi.ChunksEnd(kept) + IndexSize(kept);
    if (::ftruncate(fd, newEnd) != 0) return done(Finished::LeftAsWritten);

    // The program records one sound stream at most: its length is that of the chunks kept.
    size_t soundChunks = 0;
    for (size_t i = 0; i < kept; ++i) soundChunks += !avi.chunks[i].video;
    const std::uint64_t soundTime =
        soundChunks > 0 && soundChunks <= seen.soundTimes.size() ? seen.soundTimes[soundChunks - 1] : 0;
    std::vector<std::uint8_t> hdrl(8 + size_t(avi.hdrlSize));
    if (!ReadAt(fd, hdrl.data(), hdrl.size(), avi.hdrlAt)) return done(Finished::LeftAsWritten);
    CountInHeaders(hdrl, avi.chunks, kept, soundTime);
    std::uint8_t riffSize[4], moviSize[4];
    Put32(riffSize, static_cast<std::uint32_t>(newEnd - 8));
    Put32(moviSize, static_cast<std::uint32_t>(avi.ChunksEnd(kept) - (avi.moviAt + 8)));
    const bool counted = WriteAt(fd, hdrl.data(), hdrl.size(), avi.hdrlAt) && WriteAt(fd, riffSize, 4, 4) &&
                         WriteAt(fd, moviSize, 4, avi.moviAt + 4);
    return done(counted ? Finished::Kept : Finished::LeftAsWritten);
}

}  // namespace dshow
