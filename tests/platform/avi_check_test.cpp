// The tests' own AVI checker: a good file passes, each kind of fault is named, and recordings
// avimux finishes itself pass with ffprobe's picture count.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/avi_check.h"
#include "tests/support/temp_folder.h"

namespace {

// Writes v low byte first over four bytes that must already be there: nothing grows the string and
// operator[] checks no bounds. 0x10 becomes 10 00 00 00.
void Put32(std::string& s, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xff);
}
std::uint32_t Get32(const std::string& s, std::size_t at)
{
    // Starts at the highest byte, the reverse of Put32. The cast to uint8_t keeps a byte of 0x80
    // or more from being sign-extended over the bits already gathered.
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
    return v;
}
std::string Le16(std::uint32_t v) { return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff)}; }
std::string Le32(std::uint32_t v)
{
    std::string s(4, '\0');
    Put32(s, 0, v);
    return s;
}
std::string Le64(std::uint64_t v) { return Le32(static_cast<std::uint32_t>(v)) + Le32(static_cast<std::uint32_t>(v >> 32)); }
// The size field holds the body's length without the pad byte that keeps the next chunk at an even
// offset. A body of 11 bytes has size 11 and takes 8 + 11 + 1 = 20 bytes.
std::string Chunk(const std::string& id, const std::string& body)
{
    return id + Le32(static_cast<std::uint32_t>(body.size())) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}
// The kind is part of the body, so a list's size counts its four bytes too.
std::string List(const std::string& kind, const std::string& body) { return Chunk("LIST", kind + body); }

// A finished two-part recording as avimux lays one out past its part size: a picture stream
// and a sound stream, three pictures and two sound chunks in each part, a standard index per
// stream and part at the end of its movi list, idx1 for the first part, super indexes in the
// strl lists, dmlh with the total. Offsets of what the faults change are kept.
struct TwoParts {
    std::string bytes;
    // Two sorts of offset: avih, videoStrh, dmlh and idx1 point at the chunk's body, past its
    // 8-byte header, while videoIndx, firstMovi, ix00 and avix point at the header itself. Hence
    // the extra + 8 in the faults that use the latter.
    std::size_t avih = 0, videoStrh = 0, dmlh = 0, videoIndx = 0, idx1 = 0, firstMovi = 0, ix00 = 0, avix = 0;

    // Builds the file front to back. Sizes not yet known are written as 0 and patched once their
    // end is reached. Later changes must keep the length, or the offsets already recorded and
    // indexed would be wrong.
    TwoParts()
    {
        // The second character is the stream number, used below to pick the stream's slot in at
        // and sizes.
        const std::string ids[] = {"00dc", "01wb", "00dc", "00dc", "01wb"};
        // Room for a 24-byte header and four entries of 16 bytes, 88 in all. Two entries get used,
        // the rest stays zero.
        const std::size_t indxSize = 24 + 4 * 16;
        auto strl = [&](const char* type) {
            std::string h(56, '\0');
            h.replace(0, 4, type);
            return List("strl", Chunk("strh", h) + Chunk("strf", std::string(40, '\0')) +
                                    Chunk("JUNK", std::string(indxSize, '\0')));
        };
        std::string avihBody(56, '\0');
        Put32(avihBody, 24, 2);
        const std::string hdrl = List("hdrl", Chunk("avih", avihBody) + strl("vids") + strl("auds") +
                                                  List("odml", Chunk("dmlh", std::string(248, '\0'))));
        bytes = "RIFF" + Le32(0) + "AVI " + hdrl;
        // RIFF header 12, hdrl list header 12, avih chunk header 8: the body begins at 32.
        avih = 12 + 12 + 8;
        // find gives the first match, which is the picture stream because its strl is written
        // before the sound stream's. The same holds for the first JUNK.
        videoStrh = bytes.find("strh") + 8;
        dmlh = bytes.find("dmlh") + 8;
        videoIndx = bytes.find("JUNK");

        std::vector<std::string> superEntries[2];
        std::string entries;
        for (int part = 0; part < 2; ++part) {
            const std::size_t riff = part == 0 ? 0 : bytes.size();
            if (part == 1) {
                avix = riff;
                bytes += "RIFF" + Le32(0) + "AVIX";
            }
            const std::size_t movi = bytes.size();
            if (part == 0) firstMovi = movi;
            bytes += "LIST" + Le32(0) + "movi";
            std::vector<std::size_t> at[2], sizes[2];
            for (int i = 0; i < 5; ++i) {
                // Sizes run from 10 to 14 in the first part and from 17 to 21 in the second, so an
                // entry that mixes up chunks or parts shows a wrong size.
                const std::size_t size = static_cast<std::size_t>(10 + i + 7 * part);
                at[ids[i][1] - '0'].push_back(bytes.size());
                sizes[ids[i][1] - '0'].push_back(size);
                // Odd sizes now and then: the pad bytes count too.
                bytes += Chunk(ids[i], std::string(size, static_cast<char>('a' + i)));
                // idx1 offsets lead to a chunk's header and count from the 'movi' word, 8 bytes
                // into the list. The first chunk is at 4; it takes 18 bytes, so the second is at
                // 22.
                if (part == 0)
                    entries += ids[i] + Le32(0x10) + Le32(static_cast<std::uint32_t>(at[ids[i][1] - '0'].back() - movi - 8)) +
                            Le32(static_cast<std::uint32_t>(10 + i));
            }
            for (int s = 0; s < 2; ++s) {
                // A 24-byte header with the part's RIFF start as base. Unlike idx1, the entries
                // below point past the chunk header to the data, relative to that base.
                std::string body = Le16(2) + std::string(1, '\0') + std::string(1, '\1') +
                                   Le32(static_cast<std::uint32_t>(at[s].size())) + (s == 0 ? "00dc" : "01wb") +
                                   Le64(riff) + Le32(0);
                for (std::size_t c = 0; c < at[s].size(); ++c)
                    body += Le32(static_cast<std::uint32_t>(at[s][c] + 8 - riff)) + Le32(static_cast<std::uint32_t>(sizes[s][c]));
                if (part == 0 && s == 0) ix00 = bytes.size();
                // Has to run before the ix chunk is appended, as bytes.size() is then that chunk's
                // position in the whole file. The size includes the header: three pictures give 24
                // + 3 * 8 + 8 = 56.
                superEntries[s].push_back(Le64(bytes.size()) + Le32(static_cast<std::uint32_t>(body.size() + 8)) +
                                          Le32(static_cast<std::uint32_t>(at[s].size())));
                bytes += Chunk(s == 0 ? "ix00" : "ix01", body);
            }
            // Patched after the ix chunks and before idx1, so the list holds the former and not
            // the latter.
            Put32(bytes, movi + 4, static_cast<std::uint32_t>(bytes.size() - movi - 8));
            if (part == 0) {
                idx1 = bytes.size() + 8;
                bytes += Chunk("idx1", entries);
            }
            // Patched last, so that the first part's size takes in idx1.
            Put32(bytes, riff + 4, static_cast<std::uint32_t>(bytes.size() - riff - 8));
        }
        // The super indexes where avimux reserved their room.
        std::size_t junk = 0;
        for (int s = 0; s < 2; ++s) {
            // Once the first JUNK has become indx, searching on from the same place finds the
            // sound stream's.
            junk = bytes.find("JUNK", junk);
            std::string body = Le16(4) + std::string(2, '\0') + Le32(2) + (s == 0 ? "00dc" : "01wb") + std::string(12, '\0');
            for (const std::string& entry : superEntries[s]) body += entry;
            // Padding to the reserved size makes the replacement exactly as long as the JUNK
            // chunk, so nothing behind it moves.
            body.resize(indxSize, '\0');
            bytes.replace(junk, 8 + indxSize, Chunk("indx", body));
        }
        // avih counts the first part's pictures alone, strh and dmlh those of both parts.
        Put32(bytes, avih + 16, 3);
        Put32(bytes, videoStrh + 32, 6);
        Put32(bytes, dmlh, 6);
    }
};

TEST(AviCheck, AFinishedTwoPartFilePasses)
{
    const avicheck::Report report = avicheck::Check(TwoParts().bytes);
    EXPECT_TRUE(report.wellFormed) << avicheck::Describe(report);
    EXPECT_EQ(report.parts, 2u);
    EXPECT_EQ(report.pictures, 6u);
    EXPECT_EQ(report.soundChunks, 4u);
    EXPECT_EQ(report.idx1Entries, 5u);
    // Both parts have standard indexes, 5 entries each, while idx1 covers just the first part.
    EXPECT_EQ(report.standardIndexEntries, 10u);
}

struct Fault {
    const char* name;
    // Gets the intact file for its offsets and a separate copy to damage.
    std::function<void(const TwoParts&, std::string&)> apply;
    const char* named;  // a piece of the problem the checker must give
};

TEST(AviCheck, EachFaultIsNamed)
{
    // Each fault is a small edit at a known offset. A movi size of 20, for example, ends the list
    // 28 bytes from its start, but the first chunk ends at 30. The entry left out of idx1 is
    // renamed rather than erased, which keeps the chunk's length.
    const Fault faults[] = {
        {"a RIFF size past the file", [](const TwoParts& f, std::string& s) { Put32(s, f.avix + 4, static_cast<std::uint32_t>(s.size() - f.avix)); }, "past the file's end"},
        {"bytes after the last part", [](const TwoParts&, std::string& s) { s += std::string(10, '\0'); }, "10 stray bytes"},
        {"a movi size short of its chunks", [](const TwoParts& f, std::string& s) { Put32(s, f.firstMovi + 4, 20); }, "runs past LIST 'movi'"},
        {"an idx1 offset off by two", [](const TwoParts& f, std::string& s) { Put32(s, f.idx1 + 16 + 8, Get32(s, f.idx1 + 16 + 8) + 2); }, "idx1 entry 1"},
        {"an idx1 size wrong", [](const TwoParts& f, std::string& s) { Put32(s, f.idx1 + 12, 99); }, "idx1 entry 0"},
        {"an idx1 id wrong", [](const TwoParts& f, std::string& s) { s.replace(f.idx1, 4, "01wb"); }, "idx1 entry 0"},
        {"a chunk left out of idx1", [](const TwoParts& f, std::string& s) { s.replace(f.idx1 + 64, 4, "JUNK"); s.replace(f.idx1 + 64 + 8, 4, Le32(0)); }, "not in idx1"},
        {"a standard index entry off", [](const TwoParts& f, std::string& s) { Put32(s, f.ix00 + 8 + 24, 4); }, "standard index 'ix00'"},
        {"a standard index entry's size", [](const TwoParts& f, std::string& s) { Put32(s, f.ix00 + 8 + 28, 0x80000000u | 3); }, "standard index 'ix00'"},
        {"a super index off its ix chunk", [](const TwoParts& f, std::string& s) { Put32(s, f.videoIndx + 8 + 24, static_cast<std::uint32_t>(f.ix00 + 2)); }, "no ix chunk begins"},
        {"a super index of the wrong kind", [](const TwoParts& f, std::string& s) { s[f.videoIndx + 8 + 3] = 1; }, "no index of indexes"},
        {"no super index", [](const TwoParts& f, std::string& s) { s.replace(f.videoIndx, 4, "JUNK"); }, "have no super index"},
        {"dmlh's total wrong", [](const TwoParts& f, std::string& s) { Put32(s, f.dmlh, 5); }, "dmlh counts 5"},
        {"avih's frames wrong", [](const TwoParts& f, std::string& s) { Put32(s, f.avih + 16, 6); }, "avih counts 6"},
        {"the picture stream's length wrong", [](const TwoParts& f, std::string& s) { Put32(s, f.videoStrh + 32, 0); }, "strh length is 0"},
        {"not a RIFF file", [](const TwoParts&, std::string& s) { s.replace(0, 4, "RIFX"); }, "does not begin with RIFF"},
        {"a second part that is no AVIX", [](const TwoParts& f, std::string& s) { s.replace(f.avix + 8, 4, "AVI "); }, "not 'AVIX'"},
    };
    for (const Fault& fault : faults) {
        const TwoParts file;
        std::string bytes = file.bytes;
        fault.apply(file, bytes);
        const avicheck::Report report = avicheck::Check(bytes);
        EXPECT_FALSE(report.wellFormed) << fault.name;
        // Looking for the text shows that the file failed for the intended reason and not for some
        // side effect.
        EXPECT_NE(avicheck::Describe(report).find(fault.named), std::string::npos)
            << fault.name << ": " << avicheck::Describe(report);
    }
}

TEST(AviCheck, EveryCutOfAGoodFileIsNamed)
{
    const std::string bytes = TwoParts().bytes;
    // Starts with the empty file and stops one byte short of the whole. The cut at avix leaves a
    // complete first RIFF, so there the fault shows only in totals and super indexes that still
    // speak of a second part.
    for (std::size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(avicheck::Check(bytes.substr(0, size)).wellFormed) << "cut at " << size;
}

// Recordings avimux finishes itself (EOS) check well formed, with the pictures ffprobe counts.
TEST(AviCheck, RecordingsAvimuxFinishesPass)
{
    if (::access("/usr/bin/gst-launch-1.0", X_OK) != 0 || ::access("/usr/bin/ffprobe", X_OK) != 0)
        GTEST_SKIP() << "needs gst-launch-1.0 and ffprobe";
    const char* encoders[] = {"jpegenc", "x264enc key-int-max=10", "avenc_mpeg4", "avenc_huffyuv"};
    // The empty string stands for a recording without a sound stream.
    const char* sounds[] = {"", "lamemp3enc", "avenc_aac"};
    TempFolder folder;
    for (const char* encoder : encoders) {
        for (const char* sound : sounds) {
            const std::string path = folder.File("recording.avi");
            std::string pipeline = "videotestsrc num-buffers=20 ! video/x-raw,width=160,height=120,framerate=15/1 ! " +
                                   std::string(encoder) + " ! queue ! avimux name=mux ! filesink location=" + path;
            // "mux." links the sound branch to the avimux named in the picture branch.
            if (sound[0] != '\0')
                pipeline += " audiotestsrc num-buffers=15 ! audioconvert ! " + std::string(sound) + " ! queue ! mux.";
            const std::string what = std::string(encoder) + (sound[0] != '\0' ? " + " : "") + sound;
            // Must stop the test on failure: every round uses the same path, so going on could
            // check the previous round's recording.
            ASSERT_EQ(std::system(("/usr/bin/gst-launch-1.0 -q -e " + pipeline + " >/dev/null 2>&1").c_str()), 0) << what;
            const avicheck::Report report = avicheck::Check(ReadWholeFile(path));
            EXPECT_TRUE(report.wellFormed) << what << ": " << avicheck::Describe(report);
            EXPECT_EQ(report.parts, 1u) << what;
            // Compares two truth values: sound chunks must be there exactly when a sound encoder
            // was asked for.
            EXPECT_EQ(report.soundChunks > 0, sound[0] != '\0') << what;

            // Counts the packets of the first video stream and prints the bare number, without a
            // section name, so that it can be parsed directly.
            FILE* probe = ::popen(("/usr/bin/ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                   "stream=nb_read_packets -of csv=p=0 " + path).c_str(), "r");
            ASSERT_NE(probe, nullptr);
            char line[64] = {};
            // The result is kept so that the pipe is closed before an assertion can leave the
            // test.
            const bool read = std::fgets(line, sizeof line, probe) != nullptr;
            ::pclose(probe);
            ASSERT_TRUE(read) << what;
            // stoull stops at the newline but throws when there are no digits, so the check for a
            // line read has to come first.
            EXPECT_EQ(report.pictures, std::stoull(line)) << what;
        }
    }
}

}  // namespace
