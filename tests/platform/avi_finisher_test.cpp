// Finishing AVI files that were cut short, and the notes that name them: the
// files come from real encoders through avimux, once finished by avimux itself
// and once left as a kill leaves them (no end of stream ever reached it).
#include "platform/dshow/avi_finisher.h"
#include "platform/dshow/recording_note.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/avi_check.h"
#include "tests/support/avi_reader.h"
#include "tests/support/left_notes.h"
#include "tests/support/made_recordings.h"
#include "tests/support/temp_folder.h"

namespace {

using dshow::FinishCutShortAvi;
using dshow::Finished;

std::uint32_t Le32At(const std::string& s, size_t at) { return Le32(s, at); }

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Where the parts of a finished file lie.
struct Parts {
    size_t moviAt = 0, idx1At = 0;
    size_t chunksEnd = 0;      // the first index chunk in the movi list
    std::vector<size_t> strh;  // each stream's header body
};

Parts PartsOf(const std::string& s)
{
    Parts parts;
    for (size_t at = 12; at + 12 <= s.size();) {
        const std::uint32_t size = Le32At(s, at + 4);
        if (s.compare(at, 4, "LIST") == 0 && s.compare(at + 8, 4, "movi") == 0) parts.moviAt = at;
        if (s.compare(at, 4, "idx1") == 0) parts.idx1At = at;
        at += 8 + size + (size & 1);
    }
    for (size_t at = s.find("strh"); at != std::string::npos && at < parts.moviAt; at = s.find("strh", at + 4))
        parts.strh.push_back(at + 8);
    parts.chunksEnd = parts.idx1At;
    for (size_t at = parts.moviAt + 12; parts.moviAt != 0 && at + 8 <= parts.idx1At;) {
        if (s.compare(at, 2, "ix") == 0) {
            parts.chunksEnd = at;
            break;
        }
        const std::uint32_t size = Le32At(s, at + 4);
        at += 8 + size + (size & 1);
    }
    return parts;
}

// The index entries: id, flags, offset, size.
std::vector<std::string> IndexEntries(const std::string& s)
{
    const Parts parts = PartsOf(s);
    std::vector<std::string> entries;
    if (parts.idx1At == 0) return entries;
    const size_t count = Le32At(s, parts.idx1At + 4) / 16;
    for (size_t i = 0; i < count; ++i) entries.push_back(s.substr(parts.idx1At + 8 + 16 * i, 16));
    return entries;
}

bool Have(const char* factory)
{
    GstElementFactory* f = gst_element_factory_find(factory);
    if (f != nullptr) gst_object_unref(f);
    return f != nullptr;
}

class AviFinisher : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }

    // A cut-short file and the same stream as avimux finishes it; false if the encoders are missing.
    bool Pair(const Codecs& codecs, std::string& cut, std::string& whole)
    {
        const std::string first = std::string(codecs.video).substr(0, std::string(codecs.video).find(' '));
        const std::string second = std::string(codecs.audio).substr(0, std::string(codecs.audio).find(' '));
        if (!Have(first.c_str()) || (!second.empty() && !Have(second.c_str()))) return false;
        cut = folder.File("cut.avi");
        whole = folder.File("whole.avi");
        EXPECT_TRUE(MakeAvi(whole, codecs, true));
        EXPECT_TRUE(MakeAvi(cut, codecs, false));
        return true;
    }

    TempFolder folder;
};

const Codecs kCodecs[] = {
    {"jpegenc", ""},
    {"jpegenc", "lamemp3enc"},
    {"x264enc key-int-max=12 speed-preset=ultrafast", "avenc_aac"},
    // libav's MPEG-4 stamps times avimux waits behind for ever beside sound (the
    // program moves them back): alone here.
    {"avenc_mpeg4 gop-size=12", ""},
    {"avenc_msmpeg4 gop-size=12", "audioconvert ! audio/x-raw,format=S16LE"},
    {"jpegenc", "alawenc"},
    {"vp8enc keyframe-max-dist=12 deadline=1", "avenc_ac3"},
    {"avenc_huffyuv", "twolamemp2enc"},
};

// The index and the counts of a file finished here are those avimux writes
// for the same chunks: key frames read from each codec's pictures, the
// sound's length and byte rate from its frames.
TEST_F(AviFinisher, FinishesAsTheMultiplexerDoes)
{
    for (const Codecs& codecs : kCodecs) {
        SCOPED_TRACE(std::string(codecs.video) + " + " + codecs.audio);
        std::string cut, whole;
        if (!Pair(codecs, cut, whole)) continue;
        const std::string before = ReadWholeFile(cut);
        ASSERT_EQ(PartsOf(before).idx1At, 0u) << "the cut file has no index yet";
        ASSERT_EQ(FinishCutShortAvi(cut), Finished::Kept);
        const std::string mine = ReadWholeFile(cut), theirs = ReadWholeFile(whole);
        const std::vector<std::string> entries = IndexEntries(mine), reference = IndexEntries(theirs);
        ASSERT_FALSE(entries.empty());
        // avimux's entries up to where the file ends, but for the chunks left out as JUNK:
        // sound that ran past the last picture.
        const Parts kept = PartsOf(mine);
        std::vector<std::string> expected;
        size_t junked = 0;
        for (const std::string& entry : reference) {
            const size_t at = Le32At(entry, 8);
            if (at >= kept.chunksEnd) break;
            if (mine.compare(at, 4, "JUNK") == 0) {
                EXPECT_EQ(entry.substr(0, 4), "01wb") << "only sound past the pictures is left out";
                ++junked;
                continue;
            }
            expected.push_back(entry);
        }
        ASSERT_EQ(entries.size(), expected.size());
        for (size_t i = 0; i < entries.size(); ++i) ASSERT_EQ(entries[i], expected[i]) << "index entry " << i;
        EXPECT_GE(entries.size() + junked + 40, reference.size()) << "no more than what avimux held back is missing";
        // Whole, as a player reads it.
        EXPECT_EQ(Le32At(mine, 4) + 8, mine.size());
        const Parts parts = PartsOf(mine), referenceParts = PartsOf(theirs);
        EXPECT_EQ(parts.idx1At + 8 + 16 * entries.size(), mine.size());
        EXPECT_EQ(Le32At(mine, parts.moviAt + 4), parts.idx1At - parts.moviAt - 8);
        size_t pictures = 0, sound = 0;
        for (const std::string& e : entries) (e[2] == 'd' ? pictures : sound) += 1;
        EXPECT_EQ(Le32At(mine, 12 + 12 + 8 + 16), pictures) << "avih frames";
        ASSERT_EQ(parts.strh.size(), referenceParts.strh.size());
        EXPECT_EQ(Le32At(mine, parts.strh[0] + 32), pictures) << "the picture's length";
        if (parts.strh.size() == 2) {
            const size_t a = parts.strh[1], b = referenceParts.strh[1];
            EXPECT_EQ(Le32At(mine, a + 20), Le32At(theirs, b + 20)) << "sound scale";
            // A byte rate the headers lacked is worked out from the sound kept, as avimux does from all of it.
            const double rate = Le32At(mine, a + 24), referenceRate = Le32At(theirs, b + 24);
            EXPECT_NEAR(rate, referenceRate, referenceRate * 0.06) << "sound rate";
            const double seconds = double(Le32At(mine, a + 32)) * Le32At(mine, a + 20) / rate;
            const double pictureSeconds = double(pictures) / 30.0;
            // Sound past the last picture goes; pictures past the sound's end stay, and a cut
            // file holds no more of them than the interleaving lets run ahead.
            EXPECT_LE(seconds, pictureSeconds + 0.1) << "no sound past the pictures (" << sound << " chunks)";
            EXPECT_GE(seconds, pictureSeconds - 1.0) << "the sound ends near the pictures (" << sound << " chunks)";
        }
        EXPECT_EQ(FinishCutShortAvi(cut), Finished::AlreadyFinished);
        EXPECT_EQ(ReadWholeFile(cut), mine) << "a finished file is left as it is";
    }
}

// A kill at any step of the finishing leaves a file that finishing again
// makes the same as one finished at once; so does a torn last chunk.
TEST_F(AviFinisher, FinishingAgainAfterAnyInterruptionGivesTheSameFile)
{
    std::string cut, whole;
    ASSERT_TRUE(Pair({"jpegenc", "lamemp3enc"}, cut, whole));
    const std::string before = ReadWholeFile(cut);
    ASSERT_EQ(FinishCutShortAvi(cut), Finished::Kept);
    const std::string after = ReadWholeFile(cut);
    const Parts parts = PartsOf(after);
    const size_t hdrlEnd = parts.moviAt;

    // The finisher's writes in their order: the index where the chunks end, the
    // file cut after it, the headers' counts, the movi list's size, the RIFF size.
    std::vector<std::string> states;
    std::string state = before;
    if (state.size() < after.size()) state.resize(after.size());
    state.replace(parts.idx1At, after.size() - parts.idx1At, after, parts.idx1At, std::string::npos);
    states.push_back(state);
    state.resize(after.size());
    states.push_back(state);
    state.replace(12, hdrlEnd - 12, after, 12, hdrlEnd - 12);
    states.push_back(state);
    state.replace(parts.moviAt + 4, 4, after, parts.moviAt + 4, 4);
    states.push_back(state);
    // Half of the headers written, as a power cut may tear them.
    std::string torn = states[1];
    torn.replace(12, (hdrlEnd - 12) / 2, after, 12, (hdrlEnd - 12) / 2);
    states.push_back(torn);
    for (size_t i = 0; i < states.size(); ++i) {
        SCOPED_TRACE("state " + std::to_string(i));
        WriteFile(cut, states[i]);
        EXPECT_EQ(FinishCutShortAvi(cut), Finished::Kept);
        EXPECT_TRUE(ReadWholeFile(cut) == after) << "finished again, it differs";
    }

    // The cut file with its last chunk torn: finished up to the chunk before.
    const std::vector<std::string> entries = IndexEntries(after);
    const size_t lastAt = Le32At(entries.back(), 8);
    WriteFile(cut, before.substr(0, lastAt + 8 + Le32At(entries.back(), 12) / 2));
    ASSERT_EQ(FinishCutShortAvi(cut), Finished::Kept);
    const std::vector<std::string> shorter = IndexEntries(ReadWholeFile(cut));
    ASSERT_FALSE(shorter.empty());
    EXPECT_LT(shorter.size(), entries.size());
    EXPECT_LT(Le32At(shorter.back(), 8), lastAt);
    // The same chunks, in order; near the end, sound past the pictures may be left out.
    size_t next = 0;
    for (const std::string& entry : shorter) {
        while (next < entries.size() && entries[next] != entry) ++next;
        ASSERT_LT(next, entries.size()) << "an entry the uninterrupted finishing does not have";
    }
}

// A file cut before its first whole picture holds nothing to play: it goes.
TEST_F(AviFinisher, AFileWithoutAWholePictureIsRemoved)
{
    std::string cut, whole;
    ASSERT_TRUE(Pair({"jpegenc", "lamemp3enc"}, cut, whole));
    const std::string before = ReadWholeFile(cut);
    const Parts parts = PartsOf(before);
    const size_t firstPicture = before.find("00db", parts.moviAt);
    ASSERT_NE(firstPicture, std::string::npos);
    for (const size_t length : {size_t(0), size_t(7), parts.moviAt / 2, parts.moviAt + 12, firstPicture + 100}) {
        SCOPED_TRACE(length);
        WriteFile(cut, before.substr(0, length));
        EXPECT_EQ(FinishCutShortAvi(cut), Finished::Removed);
        EXPECT_FALSE(std::filesystem::exists(cut));
    }
}

// The chunks of a cut file's movi list: where each lies, as the multiplexer wrote it.
struct MoviChunk {
    std::string id;
    size_t at, size;
    std::string Bytes(const std::string& s) const { return s.substr(at, 8 + size + (size & 1)); }
};

std::vector<MoviChunk> ChunksOf(const std::string& s)
{
    std::vector<MoviChunk> chunks;
    for (size_t at = PartsOf(s).moviAt + 12; at + 8 <= s.size();) {
        const size_t size = Le32At(s, at + 4);
        if (at + 8 + size > s.size()) break;
        chunks.push_back({s.substr(at, 4), at, size});
        at += 8 + size + (size & 1);
    }
    return chunks;
}

std::string Le32Bytes(std::uint32_t v)
{
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[size_t(i)] = char(v >> (8 * i));
    return b;
}

void SetLe32(std::string& s, size_t at, std::uint32_t v) { s.replace(at, 4, Le32Bytes(v)); }

// The whole pictures a player finds, as ffprobe counts them; -1 without ffprobe.
long ProbedPictures(const std::string& path)
{
    if (::access("/usr/bin/ffprobe", X_OK) != 0) return -1;
    const std::string command = "/usr/bin/ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                "stream=nb_read_packets -of csv=p=0 \"" + path + "\"";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    return read ? std::strtol(line, nullptr, 10) : -2;
}

// What ffmpeg says while decoding all of a file: empty when it plays whole.
std::string DecodeErrors(const std::string& path)
{
    const std::string command = "/usr/bin/ffmpeg -nostdin -v error -i \"" + path + "\" -f null - 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "no ffmpeg";
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
    return out;
}

// Index entries as text, for comparing two finishings.
std::vector<std::string> EntriesOf(const std::string& s)
{
    std::vector<std::string> entries;
    for (const std::string& e : IndexEntries(s))
        entries.push_back(e.substr(0, 4) + " " + std::to_string(Le32At(e, 4)) + " " + std::to_string(Le32At(e, 8)) + " " +
                          std::to_string(Le32At(e, 12)));
    return entries;
}

// A recording of many RIFF parts, as avimux lays it out past each gigabyte,
// from the chunks of a real one: every part but the last with its standard
// indexes (the first also with idx1) and, past the first, its sizes; the last
// as a kill leaves it, with placeholder sizes and a torn chunk at its end.
struct Parted {
    std::string bytes;
    size_t pictures = 0;  // whole ones
};

Parted PutIntoParts(const std::string& cut, size_t parts)
{
    const Parts layout = PartsOf(cut);
    const std::vector<MoviChunk> chunks = ChunksOf(cut);
    Parted out;
    out.bytes = cut.substr(0, layout.moviAt + 12);
    const size_t perPart = (chunks.size() - 1) / parts;
    for (size_t p = 0; p < parts; ++p) {
        const size_t partAt = p == 0 ? 0 : out.bytes.size();
        if (p > 0) out.bytes += "RIFF" + Le32Bytes(12) + "AVIX" + "LIST" + Le32Bytes(0) + "movi";
        const size_t first = p * perPart, end = p + 1 == parts ? chunks.size() - 1 : first + perPart;
        std::vector<std::pair<MoviChunk, size_t>> placed;  // the chunk and where it is now
        for (size_t i = first; i < end; ++i) {
            placed.push_back({chunks[i], out.bytes.size()});
            out.bytes += chunks[i].Bytes(cut);
            out.pictures += chunks[i].id[2] == 'd';
        }
        if (p + 1 == parts) {
            out.bytes += chunks.back().Bytes(cut).substr(0, 8 + chunks.back().size / 2);
            break;
        }
        const size_t base = p == 0 ? 0 : partAt;
        for (const char* stream : {"00", "01"}) {
            std::string entries;
            std::string id;
            for (const auto& [chunk, at] : placed) {
                if (chunk.id.compare(0, 2, stream) != 0) continue;
                id = chunk.id;
                entries += Le32Bytes(std::uint32_t(at + 8 - base)) + Le32Bytes(std::uint32_t(chunk.size));
            }
            if (id.empty()) continue;
            std::string head = std::string("ix") + stream + Le32Bytes(std::uint32_t(24 + entries.size()));
            head += std::string("\x02\x00\x00\x01", 4) + Le32Bytes(std::uint32_t(entries.size() / 8)) + id;
            head += Le32Bytes(std::uint32_t(base)) + Le32Bytes(0) + Le32Bytes(0);
            out.bytes += head + entries;
        }
        if (p == 0) {
            std::string idx1;
            for (const auto& [chunk, at] : placed)
                idx1 += chunk.id + Le32Bytes(chunk.id[2] == 'd' ? 0x12 : 0) + Le32Bytes(std::uint32_t(at)) +
                        Le32Bytes(std::uint32_t(chunk.size));
            out.bytes += "idx1" + Le32Bytes(std::uint32_t(idx1.size())) + idx1;
        } else {
            SetLe32(out.bytes, partAt + 4, std::uint32_t(out.bytes.size() - partAt - 8));
            SetLe32(out.bytes, partAt + 16, std::uint32_t(out.bytes.size() - partAt - 20));
        }
    }
    return out;
}

// A file of many parts killed in its last: every part finished, every whole
// picture indexed and played; finished again after the sizes were lost, the same.
TEST_F(AviFinisher, FinishesEveryPartOfALargeRecording)
{
    for (const Codecs& codecs : {Codecs{"jpegenc", ""}, Codecs{"jpegenc", "lamemp3enc"}}) {
        std::string cut, whole;
        ASSERT_TRUE(Pair(codecs, cut, whole));
        const std::string recorded = ReadWholeFile(cut);
        for (const size_t partCount : {size_t(2), size_t(3)}) {
            SCOPED_TRACE(std::string(codecs.audio) + " in " + std::to_string(partCount) + " parts");
            const Parted parted = PutIntoParts(recorded, partCount);
            WriteFile(cut, parted.bytes);
            ASSERT_EQ(FinishCutShortAvi(cut), Finished::Kept);
            const std::string finished = ReadWholeFile(cut);
            const avicheck::Report report = avicheck::Check(finished);
            EXPECT_TRUE(report.wellFormed) << avicheck::Describe(report);
            EXPECT_EQ(report.parts, partCount);
            EXPECT_EQ(report.pictures, parted.pictures);
            const long probed = ProbedPictures(cut);
            if (probed != -1) {
                EXPECT_EQ(probed, long(parted.pictures));
                EXPECT_EQ(DecodeErrors(cut), "");
            }
            EXPECT_EQ(FinishCutShortAvi(cut), Finished::AlreadyFinished);
            EXPECT_TRUE(ReadWholeFile(cut) == finished);

            // Cut off before any part's sizes were written: the same file again.
            std::string unsized = finished;
            unsized.replace(0, PartsOf(unsized).moviAt + 12, parted.bytes, 0, PartsOf(unsized).moviAt + 12);
            for (size_t at = unsized.find("RIFF", 12); at != std::string::npos; at = unsized.find("RIFF", at + 4)) {
                if (unsized.compare(at + 8, 4, "AVIX") != 0) continue;
                SetLe32(unsized, at + 4, 12);
                SetLe32(unsized, at + 16, 0);
            }
            WriteFile(cut, unsized);
            ASSERT_EQ(FinishCutShortAvi(cut), Finished::Kept);
            EXPECT_TRUE(ReadWholeFile(cut) == finished) << "finished again, it differs";
        }
    }
}

// Sound that stopped long before the pictures (a microphone unplugged): every
// picture stays, only what a multiplexer holds back is trimmed.
TEST_F(AviFinisher, PicturesOutlivingTheSoundByFarAreKept)
{
    std::string cut, whole;
    ASSERT_TRUE(Pair({"jpegenc", "lamemp3enc"}, cut, whole));
    const std::string recorded = ReadWholeFile(cut);
    const std::vector<MoviChunk> chunks = ChunksOf(recorded);
    std::string longer = recorded.substr(0, chunks.back().at);
    size_t pictures = 0;
    for (const MoviChunk& chunk : chunks) pictures += chunk.id[2] == 'd' && &chunk != &chunks.back();
    // The pictures three times over, the sound long gone.
    for (int again = 0; again < 3; ++again)
        for (size_t i = 0; i + 1 < chunks.size(); ++i)
            if (chunks[i].id[2] == 'd') {
                longer += chunks[i].Bytes(recorded);
                ++pictures;
            }
    WriteFile(cut, longer);
    ASSERT_EQ(FinishCutShortAvi(cut), Finished::Kept);
    const avicheck::Report report = avicheck::Check(ReadWholeFile(cut));
    EXPECT_TRUE(report.wellFormed) << avicheck::Describe(report);
    EXPECT_EQ(report.pictures, pictures);
}

// One chunk's header damaged, in the first, a middle or the last chunk of a
// stream: what comes before and after it is kept, as if that chunk alone had
// never been written.
TEST_F(AviFinisher, DamageIsSkippedNotObeyed)
{
    std::string cut, whole;
    ASSERT_TRUE(Pair({"jpegenc", "lamemp3enc"}, cut, whole));
    const std::string recorded = ReadWholeFile(cut);
    const std::vector<MoviChunk> chunks = ChunksOf(recorded);
    auto finishedEntries = [&](const std::string& bytes, Finished expected) {
        WriteFile(cut, bytes);
        EXPECT_EQ(FinishCutShortAvi(cut), expected);
        const std::string finished = ReadWholeFile(cut);
        const avicheck::Report report = avicheck::Check(finished);
        EXPECT_TRUE(report.wellFormed) << avicheck::Describe(report);
        return EntriesOf(finished);
    };
    const std::vector<std::string> undamaged = finishedEntries(recorded, Finished::Kept);
    ASSERT_GT(undamaged.size(), 100u);

    struct Damage {
        const char* what;
        void (*apply)(std::string& s, size_t at);
    } damages[] = {
        {"a bad chunk id", [](std::string& s, size_t at) { s.replace(at, 4, "0q\x01z"); }},
        {"a flipped size bit", [](std::string& s, size_t at) { s[at + 4] = char(s[at + 4] ^ 0x10); }},
        {"a huge size", [](std::string& s, size_t at) { SetLe32(s, at + 4, 0x7ffffff0); }},
    };
    for (const char* stream : {"00", "01"}) {
        std::vector<size_t> ofStream;
        for (size_t i = 0; i < chunks.size(); ++i)
            if (chunks[i].id.compare(0, 2, stream) == 0) ofStream.push_back(i);
        for (const size_t which : {ofStream.front(), ofStream[ofStream.size() / 2], ofStream.back()}) {
            const MoviChunk& target = chunks[which];
            // As if it had never been written: JUNK in its place.
            std::string without = recorded;
            without.replace(target.at, 4, "JUNK");
            const std::vector<std::string> expected = finishedEntries(without, Finished::Kept);
            for (const Damage& damage : damages) {
                SCOPED_TRACE(std::string(damage.what) + " in chunk " + std::to_string(which) + " of " +
                             std::to_string(chunks.size()) + ", stream " + stream);
                std::string damaged = recorded;
                damage.apply(damaged, target.at);
                std::vector<std::string> entries = finishedEntries(damaged, Finished::Kept);
                // A size made smaller leaves the chunk a shorter one: kept, where it was.
                const std::string at = " " + std::to_string(target.at) + " ";
                const bool stillThere = std::any_of(entries.begin(), entries.end(), [&](const std::string& e) {
                    return e.find(at) != std::string::npos;
                });
                if (!stillThere) {
                    EXPECT_EQ(entries, expected);
                    continue;
                }
                EXPECT_EQ(entries.size(), undamaged.size());
                for (size_t i = 0; i < entries.size() && i < undamaged.size(); ++i)
                    if (entries[i].find(at) == std::string::npos) {
                        EXPECT_EQ(entries[i], undamaged[i]);
                    }
            }
        }
    }
}

// What is not the program's own file without a picture stays as it is; only
// what it writes before its first picture is removed.
TEST_F(AviFinisher, OnlyTheProgramsOwnFileWithoutPictureIsRemoved)
{
    std::string cut, whole;
    ASSERT_TRUE(Pair({"jpegenc", "lamemp3enc"}, cut, whole));
    const std::string recorded = ReadWholeFile(cut);
    const Parts parts = PartsOf(recorded);
    std::string sound = recorded.substr(0, parts.moviAt + 12);
    for (const MoviChunk& chunk : ChunksOf(recorded))
        if (chunk.id == "01wb") sound += chunk.Bytes(recorded);
    std::string damagedSound = sound;
    damagedSound.replace(ChunksOf(sound).at(1).at, 4, "\x7fzz\x01");
    // An index names one kind of chunk, and a multiplexer writes one kind a stream.
    std::string twoKinds = recorded;
    std::vector<MoviChunk> pictures;
    for (const MoviChunk& chunk : ChunksOf(recorded))
        if (chunk.id.compare(0, 2, "00") == 0) pictures.push_back(chunk);
    ASSERT_GT(pictures.size(), 2u);
    twoKinds.replace(pictures[1].at + 2, 2, pictures[1].id.substr(2) == "dc" ? "db" : "dc");
    // Sound chunks of a stream whose header says pictures, and later pictures without sound:
    // taken for damage, the sound would cost every picture up to the first two in a row.
    std::string soundAsPictures = recorded.substr(0, parts.moviAt + 12);
    const size_t auds = soundAsPictures.find("auds");
    ASSERT_LT(auds, parts.moviAt);
    soundAsPictures.replace(auds, 4, "vids");
    size_t seen = 0;
    for (const MoviChunk& chunk : ChunksOf(recorded))
        if (chunk.id.compare(0, 2, "00") == 0 || ++seen < ChunksOf(recorded).size() / 2)
            soundAsPictures += chunk.Bytes(recorded);
    // A stream without its format: the multiplexer writes strh and strf for each.
    std::string noFormat = recorded;
    const size_t strf = noFormat.find("strf");
    ASSERT_LT(strf, parts.moviAt);
    noFormat.replace(strf, 4, "strn");
    struct Case {
        const char* what;
        std::string bytes;
        Finished expected;
    } cases[] = {
        {"its header and sound", sound, Finished::Removed},
        {"its header and sound cut in a chunk", sound.substr(0, sound.size() - 100), Finished::Removed},
        {"sound with damage", damagedSound, Finished::LeftAsWritten},
        {"pictures of two kinds of chunk in one stream", twoKinds, Finished::LeftAsWritten},
        {"sound in a stream its header calls pictures", soundAsPictures, Finished::LeftAsWritten},
        {"a stream without its format", noFormat, Finished::LeftAsWritten},
        {"sound and a list it does not write", sound + "LIST" + Le32Bytes(8) + "INFOabcd", Finished::LeftAsWritten},
        {"a text file", std::string(5000, 'a'), Finished::LeftAsWritten},
        {"a RIFF file of another kind", "RIFF" + Le32Bytes(100) + "WAVEfmt " + std::string(92, '\0'), Finished::LeftAsWritten},
        {"a header that is no header", recorded.substr(0, 12) + "LIST" + Le32Bytes(60) + "hdrlxxxx" + std::string(52, '\0'),
         Finished::LeftAsWritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(cut, c.bytes);
        EXPECT_EQ(FinishCutShortAvi(cut), c.expected);
        EXPECT_EQ(std::filesystem::exists(cut), c.expected != Finished::Removed);
        if (c.expected != Finished::Removed) {
            EXPECT_TRUE(ReadWholeFile(cut) == c.bytes) << "changed";
        }
    }
    // Neither a link nor what is no regular file is followed.
    WriteFile(cut, sound);
    const std::string link = folder.File("link.avi");
    std::filesystem::create_symlink(cut, link);
    EXPECT_EQ(FinishCutShortAvi(link), Finished::LeftAsWritten);
    EXPECT_EQ(FinishCutShortAvi(folder.Path()), Finished::LeftAsWritten);
    EXPECT_TRUE(std::filesystem::exists(cut));
}

// A header of lists nested deeper than any multiplexer writes them, and a
// movi list of millions of empty chunks: each refused or finished, quickly,
// without the stack or the memory growing with what the file claims.
TEST_F(AviFinisher, CraftedFilesCostNoMoreThanTheirChunks)
{
    std::string cut, whole;
    ASSERT_TRUE(Pair({"jpegenc", ""}, cut, whole));
    const std::string recorded = ReadWholeFile(cut);
    const Parts parts = PartsOf(recorded);
    const std::string movi = recorded.substr(parts.moviAt);

    // 75,000 lists deep, in place of the streams or inside one.
    const size_t depth = 75000;
    std::string nested;
    for (size_t i = 0; i < depth; ++i) nested += "LIST" + Le32Bytes(std::uint32_t(4 + 12 * (depth - i - 1) + 8)) + "strl";
    nested += "JUNK" + Le32Bytes(0);
    const size_t hdrlBody = 12 + 12;
    const size_t avihEnd = hdrlBody + 8 + Le32At(recorded, hdrlBody + 4);
    const size_t strlAt = avihEnd, strlSize = Le32At(recorded, strlAt + 4);
    auto withHeader = [&](const std::string& hdrlContent) {
        std::string s = "RIFF" + Le32Bytes(0) + "AVI " + "LIST" + Le32Bytes(std::uint32_t(4 + hdrlContent.size())) + "hdrl" +
                        hdrlContent;
        return s + movi;
    };
    const std::string avih = recorded.substr(hdrlBody, avihEnd - hdrlBody);
    const std::string strlBody = recorded.substr(strlAt + 12, strlSize - 4);
    const std::string deepStreams = withHeader(avih + nested);
    const std::string deepInStream = withHeader(
        avih + "LIST" + Le32Bytes(std::uint32_t(4 + strlBody.size() + nested.size())) + "strl" + strlBody + nested);
    WriteFile(cut, deepStreams);
    EXPECT_EQ(FinishCutShortAvi(cut), Finished::LeftAsWritten);
    EXPECT_TRUE(ReadWholeFile(cut) == deepStreams);
    WriteFile(cut, deepInStream);
    EXPECT_EQ(FinishCutShortAvi(cut), Finished::Kept) << "a list it does not need is passed over whole";
    EXPECT_TRUE(avicheck::Check(ReadWholeFile(cut)).wellFormed);

    // Tiny chunks: a million are finished, more than a recording can hold are refused.
    const std::string header = recorded.substr(0, parts.moviAt + 12);
    const std::string picture = ChunksOf(recorded).front().Bytes(recorded);
    std::string tiny, empty;
    for (int i = 0; i < 1 << 20; ++i) {
        tiny += picture.substr(0, 4) + Le32Bytes(2) + "ab";
        empty += picture.substr(0, 4) + Le32Bytes(0);
    }
    WriteFile(cut, header + picture + tiny);
    EXPECT_EQ(FinishCutShortAvi(cut), Finished::Kept);
    const avicheck::Report report = avicheck::Check(ReadWholeFile(cut));
    EXPECT_TRUE(report.wellFormed) << avicheck::Describe(report);
    EXPECT_EQ(report.pictures, (1u << 20) + 1);

    {
        std::ofstream out(cut, std::ios::binary | std::ios::trunc);
        out << header << picture;
        for (int block = 0; block < 17 * 16; ++block) out << std::string_view(empty.data(), empty.size() / 16);
    }
    const std::uintmax_t size = std::filesystem::file_size(cut);
    EXPECT_EQ(FinishCutShortAvi(cut), Finished::TooManyChunks);
    EXPECT_EQ(std::filesystem::file_size(cut), size);
    EXPECT_EQ(ReadWholeFile(cut).compare(0, header.size(), header), 0) << "left as it is";
}

// Cancelled, a finishing leaves the file so that finishing again completes it.
TEST_F(AviFinisher, ACancelledFinishingIsTakenUpAgain)
{
    std::string cut, whole;
    ASSERT_TRUE(Pair({"jpegenc", "lamemp3enc"}, cut, whole));
    const std::string recorded = ReadWholeFile(cut);
    ASSERT_EQ(FinishCutShortAvi(cut), Finished::Kept);
    const std::string finished = ReadWholeFile(cut);

    WriteFile(cut, recorded);
    std::atomic<bool> cancel{true};
    EXPECT_EQ(FinishCutShortAvi(cut, &cancel), Finished::Cancelled);
    EXPECT_TRUE(ReadWholeFile(cut) == recorded);
    cancel = false;
    EXPECT_EQ(FinishCutShortAvi(cut, &cancel), Finished::Kept);
    EXPECT_TRUE(ReadWholeFile(cut) == finished);

    // Cancelled while it runs, on a file the caller opened: either outcome holds.
    WriteFile(cut, recorded);
    cancel = false;
    const int fd = ::open(cut.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::thread canceller([&] { cancel = true; });
    const Finished first = dshow::FinishCutShortAviFile(fd, &cancel);
    canceller.join();
    ::close(fd);
    EXPECT_TRUE(first == Finished::Cancelled || first == Finished::Kept);
    if (first == Finished::Cancelled) {
        EXPECT_EQ(FinishCutShortAvi(cut), Finished::Kept);
    }
    EXPECT_TRUE(ReadWholeFile(cut) == finished);
}

// Notes as a program that was killed left them, in its own format.
class RecordingNotes : public AviFinisher {
protected:
    std::string prefix() const { return folder.File(".notes-"); }

    std::string WriteNoteFor(const std::string& file, long pid, const std::string& startTime)
    {
        const std::string header = ReadWholeFile(file).substr(0, PartsOf(ReadWholeFile(file)).moviAt + 12);
        const std::string note = prefix() + std::to_string(pid);
        WriteFile(note, LeftNoteText(file, pid, startTime, header));
        return note;
    }
};

TEST_F(RecordingNotes, TheNextStartFinishesWhatTheyNameAndNothingElse)
{
    std::string cut, whole;
    ASSERT_TRUE(Pair({"jpegenc", "lamemp3enc"}, cut, whole));
    const std::string original = ReadWholeFile(cut);
    const std::string other = folder.File("other.avi");
    std::filesystem::copy_file(whole, other);

    struct Case {
        const char* what;
        bool writerRunning;
        int change;  // 0 none, 1 deleted, 2 another file put in its place, 3 rewritten in place
        bool finished;
    } cases[] = {
        {"a killed writer's recording", false, 0, true},
        {"a recording its writer still makes", true, 0, false},
        {"a recording the user deleted", false, 1, false},
        {"a recording the user replaced", false, 2, false},
        {"a recording the user overwrote", false, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(cut, original);
        const long pid = c.writerRunning ? long(::getpid()) : EndedProcess();
        const std::string note = WriteNoteFor(cut, pid, c.writerRunning ? StartTimeOf(pid) : "12345");
        if (c.change == 1) std::filesystem::remove(cut);
        if (c.change == 2) {
            std::filesystem::remove(cut);
            std::filesystem::copy_file(whole, cut);
        }
        if (c.change == 3) WriteFile(cut, ReadWholeFile(other));
        const std::string kept = std::filesystem::exists(cut) ? ReadWholeFile(cut) : std::string();

        const std::vector<FINISHED_RECORDING> finished = dshow::FinishInterruptedRecordings(prefix());
        if (c.finished) {
            ASSERT_EQ(finished.size(), 1u);
            EXPECT_EQ(finished[0].file, cut);
            EXPECT_EQ(finished[0].outcome, RECORDING_FINISHED);
            EXPECT_FALSE(IndexEntries(ReadWholeFile(cut)).empty());
        } else {
            EXPECT_TRUE(finished.empty());
            if (!kept.empty()) {
                EXPECT_TRUE(ReadWholeFile(cut) == kept) << "the file was touched";
            }
        }
        EXPECT_EQ(std::filesystem::exists(note), c.writerRunning) << "only a running writer's note stays";
        std::filesystem::remove(note);
        EXPECT_TRUE(dshow::FinishInterruptedRecordings(prefix()).empty()) << "told once";
    }
}

TEST_F(RecordingNotes, AFileWithoutPictureIsReportedRemovedAndANoteOfNoSenseDropped)
{
    std::string cut, whole;
    ASSERT_TRUE(Pair({"jpegenc", ""}, cut, whole));
    const std::string original = ReadWholeFile(cut);
    const std::string note = WriteNoteFor(cut, EndedProcess(), "1");
    WriteFile(cut, original.substr(0, PartsOf(original).moviAt + 12));
    const std::vector<FINISHED_RECORDING> finished = dshow::FinishInterruptedRecordings(prefix());
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].outcome, RECORDING_REMOVED);
    EXPECT_FALSE(std::filesystem::exists(cut));
    EXPECT_FALSE(std::filesystem::exists(note));

    // Killed before the header reached the file, or with only part of it there.
    for (const size_t written : {size_t(0), size_t(100)}) {
        SCOPED_TRACE(written);
        WriteFile(cut, original);
        const std::string early = WriteNoteFor(cut, EndedProcess(), "1");
        WriteFile(cut, original.substr(0, written));
        const std::vector<FINISHED_RECORDING> removed = dshow::FinishInterruptedRecordings(prefix());
        ASSERT_EQ(removed.size(), 1u);
        EXPECT_EQ(removed[0].outcome, RECORDING_REMOVED);
        EXPECT_FALSE(std::filesystem::exists(cut));
        EXPECT_FALSE(std::filesystem::exists(early));
    }
    // Noted as just opened, before any header: only an empty file is that one.
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "still empty" : "written by someone else");
        WriteFile(cut, empty ? "" : "notes of mine");
        const std::string opened = WriteNoteFor(cut, EndedProcess(), "1");
        std::string text = ReadWholeFile(opened);
        const size_t header = text.find("\nheader ");
        text.replace(header, text.find('\n', header + 1) - header, "\nheader none");
        WriteFile(opened, text);
        EXPECT_EQ(dshow::FinishInterruptedRecordings(prefix()).size(), empty ? 1u : 0u);
        EXPECT_EQ(std::filesystem::exists(cut), !empty);
        EXPECT_FALSE(std::filesystem::exists(opened));
    }

    // Naming no file, the note itself is named.
    WriteFile(prefix() + "77", "capture-recording 1\nprocess garbage");
    WriteFile(prefix() + "not-a-note", "kept");
    const std::vector<FINISHED_RECORDING> unreadable = dshow::FinishInterruptedRecordings(prefix());
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_EQ(unreadable[0].file, prefix() + "77");
    EXPECT_EQ(unreadable[0].outcome, RECORDING_NOTE_UNREADABLE);
    EXPECT_FALSE(std::filesystem::exists(prefix() + "77"));
    EXPECT_TRUE(std::filesystem::exists(prefix() + "not-a-note")) << "only names of notes are read";
}

}  // namespace
