// Any bytes as a cut-short recording: the finisher must neither crash nor hang, and what it
// says it did must hold. A kept file with avimux's header intact is well formed (every index
// entry points at its chunk, the sizes cover the file) and keeps every whole picture a plain
// walk of the first movi list finds, with sound or without; every kept file grows by no
// more than its indexes need and is finished already when finished again; every other
// outcome leaves the bytes as they were.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dshow/avi_finisher.h"
#include "tests/support/avi_check.h"

namespace {

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "avi finisher: %s\n", what.c_str());
    std::fflush(stderr);
    __builtin_trap();
}

const char* NameOf(dshow::Finished finished)
{
    switch (finished) {
    case dshow::Finished::Kept: return "Kept";
    case dshow::Finished::Removed: return "Removed";
    case dshow::Finished::AlreadyFinished: return "AlreadyFinished";
    case dshow::Finished::LeftAsWritten: return "LeftAsWritten";
    case dshow::Finished::TooManyChunks: return "TooManyChunks";
    case dshow::Finished::Cancelled: return "Cancelled";
    }
    return "an unknown outcome";
}

// A file of the input's bytes, opened for reading and writing: in memory where it can be.
int MakeFile(const std::uint8_t* data, size_t size)
{
    int fd = ::memfd_create("avi-finisher-fuzz", MFD_CLOEXEC);
    if (fd < 0) {
        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/avi-fuzz-XXXXXX";
        fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) Fail("no temporary file");
        ::unlink(path.c_str());
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (wrote <= 0) Fail("the fuzz input could not be written");
        done += static_cast<size_t>(wrote);
    }
    return fd;
}

std::string ReadAll(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) Fail("fstat failed");
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got <= 0) Fail("the finished file could not be read");
        done += static_cast<size_t>(got);
    }
    return bytes;
}

std::uint32_t Le32(const std::string& s, size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}

struct Plain {
    std::uint64_t pictures = 0;  // whole pictures the finisher must keep
    bool headerIntact = false;   // hdrl as avimux writes it, with room for every super index
};

// A walk of the first part as avimux writes it: hdrl (avih counting the streams, a strl of
// strh, strf and indx or its JUNK room per stream, odml with dmlh), then the movi list's chunks one after another
// (its size may be a placeholder) up to the first that does not fit or is no stream chunk.
// Before such damage either the last chunk's size or the next header is wrong, and the
// finisher may take it for the one that is: that chunk is not counted.
Plain WalkPlainly(const std::string& s)
{
    Plain plain;
    if (s.size() < 24 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "AVI ") != 0) return plain;
    if (s.compare(12, 4, "LIST") != 0 || s.compare(20, 4, "hdrl") != 0) return plain;
    const std::uint64_t hdrlEnd = 20 + std::uint64_t{Le32(s, 16)};
    if (hdrlEnd > s.size()) return plain;
    bool video[100] = {};
    int streams = 0;
    bool avih = false, dmlh = false, roomy = true;
    bool damaged = false;  // a second or short avih, strh or indx: an id changed into one (avimux writes each once)
    std::uint32_t declared = 0;
    std::uint64_t in = 24;
    while (in + 8 <= hdrlEnd) {
        const std::uint64_t size = Le32(s, in + 4);
        const std::uint64_t end = in + 8 + size;
        if (end > hdrlEnd) return plain;
        if (s.compare(in, 4, "avih") == 0) {
            damaged = damaged || avih || size != 56;
            avih = true;
            declared = Le32(s, in + 8 + 24);
        }
        if (s.compare(in, 4, "LIST") == 0 && s.compare(in + 8, 4, "odml") == 0)
            dmlh = size >= 16 && s.compare(in + 12, 4, "dmlh") == 0 && Le32(s, in + 16) >= 4 &&
                   in + 20 + Le32(s, in + 16) + (Le32(s, in + 16) & 1) == end;
        if (s.compare(in, 4, "LIST") == 0 && s.compare(in + 8, 4, "strl") == 0 && streams < 100) {
            bool strh = false, strf = false, room = false, indx = false;
            std::uint64_t c = in + 12;
            while (c + 8 <= end) {
                const std::uint64_t inner = Le32(s, c + 4);
                if (c + 8 + inner > end) return plain;
                if (s.compare(c, 4, "strh") == 0) {
                    damaged = damaged || strh || inner < 48;
                    if (!strh) video[streams] = s.compare(c + 8, 4, "vids") == 0;
                    strh = true;
                }
                if (s.compare(c, 4, "indx") == 0) {
                    damaged = damaged || indx;
                    indx = true;
                }
                strf = strf || s.compare(c, 4, "strf") == 0;
                room = room || ((s.compare(c, 4, "indx") == 0 || s.compare(c, 4, "JUNK") == 0) && inner >= 24 + 16);
                c += 8 + inner + (inner & 1);
            }
            roomy = roomy && strh && strf && room && c == end;
            ++streams;
        }
        in = end + (size & 1);
    }
    plain.headerIntact = avih && !damaged && dmlh && roomy && streams > 0 &&
                         declared == static_cast<std::uint32_t>(streams) && in == hdrlEnd;

    std::uint64_t at = hdrlEnd + (Le32(s, 16) & 1);
    while (at + 12 <= s.size() && !(s.compare(at, 4, "LIST") == 0 && s.compare(at + 8, 4, "movi") == 0)) {
        const std::uint64_t size = Le32(s, at + 4);
        if (at + 8 + size > s.size()) return plain;
        at += 8 + size + (size & 1);
    }
    bool lastWasPicture = false;
    for (std::uint64_t c = at + 12; c + 8 <= s.size();) {
        const std::uint64_t chunk = Le32(s, c + 4);
        const char* id = s.data() + c;
        // A stream chunk of a stream the header has; anything else is damage.
        const bool streamChunk = id[0] >= '0' && id[0] <= '9' && id[1] >= '0' && id[1] <= '9' &&
                                 (id[0] - '0') * 10 + (id[1] - '0') < streams;
        const bool pictureId = streamChunk && id[2] == 'd' && (id[3] == 'b' || id[3] == 'c');
        const bool known = pictureId || (streamChunk && id[2] == 'w' && id[3] == 'b') || std::string(id, 4) == "JUNK";
        if (known && c + 8 + chunk > s.size()) break;  // the torn last chunk
        if (!known) {
            if (lastWasPicture) --plain.pictures;
            break;
        }
        lastWasPicture = pictureId && video[(id[0] - '0') * 10 + (id[1] - '0')];
        if (lastWasPicture) ++plain.pictures;
        c += 8 + chunk + (chunk & 1);
    }
    return plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const int fd = MakeFile(data, size);
    const dshow::Finished first = dshow::FinishCutShortAviFile(fd);
    const std::string after = ReadAll(fd);

    if (first != dshow::Finished::Kept) {
        if (first == dshow::Finished::Cancelled) Fail("Cancelled without a cancel flag");
        // Removed leaves the removing to the caller; the rest leave the file alone.
        if (after != input) Fail(std::string(NameOf(first)) + " changed the file");
        const std::uint64_t pictures = WalkPlainly(input).pictures;
        if (first == dshow::Finished::Removed && pictures > 0)
            Fail("Removed a file holding " + std::to_string(pictures) + " whole pictures");
        ::close(fd);
        return 0;
    }

    // Where avimux's header is intact the kept file must play whole; a damaged header (an id
    // or a size changed) may leave what it lost out, so there the bounds below hold alone.
    const Plain plain = WalkPlainly(input);
    const avicheck::Report report = avicheck::Check(after);
    if (plain.headerIntact && !report.wellFormed)
        Fail("a kept file is not well formed: " + avicheck::Describe(report));
    if (plain.headerIntact && report.pictures < plain.pictures)
        Fail("the kept file holds " + std::to_string(report.pictures) + " pictures, the input's movi " +
             std::to_string(plain.pictures) + " whole ones");
    // Room for idx1 and the standard indexes with their headers, and a pad byte per part.
    const std::uint64_t room = 8 + 16 * report.idx1Entries + 32 * report.standardIndexes +
                               8 * report.standardIndexEntries + 2 * std::uint64_t{report.parts};
    if (after.size() > input.size() + room)
        Fail("the kept file grew from " + std::to_string(input.size()) + " to " + std::to_string(after.size()) +
             " bytes; its indexes need " + std::to_string(room));

    const dshow::Finished again = dshow::FinishCutShortAviFile(fd);
    if (again != dshow::Finished::AlreadyFinished)
        Fail(std::string("finishing a kept file again gave ") + NameOf(again));
    if (ReadAll(fd) != after) Fail("finishing a kept file again changed it");
    ::close(fd);
    return 0;
}
