// Finishing AVI files that were cut short, and the notes that name them: the
// files come from real encoders through avimux, once finished by avimux itself
// and once left as a kill leaves them (no end of stream ever reached it).
#include "platform/dshow/avi_finisher.h"
#include "platform/dshow/recording_notes.h"

#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/avi_reader.h"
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

struct Codecs {
    const char* video;
    const char* audio;  // empty: no sound
};

// An AVI file of a two-second picture (and sound) through real encoders.
// finished: as avimux finishes it at the end of stream; else as a kill leaves
// it, everything avimux wrote on the file and nothing finished.
bool MakeAvi(const std::string& path, const Codecs& codecs, bool finished)
{
    std::string description =
        "videotestsrc num-buffers=60 pattern=ball ! video/x-raw,width=160,height=120,framerate=30/1 ! videoconvert ! ";
    description += codecs.video;
    // Unbuffered, as the program writes: the file's size tells what reached it.
    description += " ! mux. avimux name=mux ! filesink buffer-mode=unbuffered location=\"" + path + "\"";
    if (codecs.audio[0] != '\0') {
        description += " audiotestsrc num-buffers=86 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 ! ";
        description += codecs.audio;
        description += " ! mux.";
    }
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (pipeline == nullptr || error != nullptr) {
        if (error != nullptr) g_error_free(error);
        if (pipeline != nullptr) gst_object_unref(pipeline);
        return false;
    }
    GstElement* mux = gst_bin_get_by_name(GST_BIN(pipeline), "mux");
    if (!finished) {
        // Every end of stream stops before the multiplexer: it never finishes.
        GValue item = G_VALUE_INIT;
        GstIterator* pads = gst_element_iterate_sink_pads(mux);
        while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
            gst_pad_add_probe(GST_PAD(g_value_get_object(&item)), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
                              [](GstPad*, GstPadProbeInfo* info, gpointer) {
                                  return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS
                                             ? GST_PAD_PROBE_DROP
                                             : GST_PAD_PROBE_OK;
                              },
                              nullptr, nullptr);
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(pads);
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    bool ok = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::uintmax_t size = 0;
    auto stableSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < until) {
        GstMessage* message = gst_bus_timed_pop_filtered(bus, 50 * GST_MSECOND,
                                                         GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (message != nullptr) {
            ok = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
            gst_message_unref(message);
            break;
        }
        // Without an end, the file stops growing once avimux has written what it could.
        std::error_code ignored;
        const std::uintmax_t now = std::filesystem::file_size(path, ignored);
        if (now != size) {
            size = now;
            stableSince = std::chrono::steady_clock::now();
        } else if (!finished && size > 0 && std::chrono::steady_clock::now() - stableSince > std::chrono::milliseconds(400)) {
            break;
        }
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(mux);
    gst_object_unref(pipeline);
    return ok;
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
            if (at >= kept.idx1At) break;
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
            EXPECT_NEAR(seconds, pictureSeconds, 0.1) << "picture and sound end together (" << sound << " chunks)";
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

// Notes as a program that was killed left them, in its own format.
class RecordingNotes : public AviFinisher {
protected:
    std::string prefix() const { return folder.File(".notes-"); }

    static std::string BootId()
    {
        std::ifstream in("/proc/sys/kernel/random/boot_id");
        std::string id;
        in >> id;
        return id;
    }
    static std::string StartTimeOf(long pid)
    {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 22; ++i) fields >> field;
        return field;
    }
    // A process that has ended: its number names no one now.
    static long EndedProcess()
    {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        ::waitpid(child, nullptr, 0);
        return child;
    }

    std::string WriteNoteFor(const std::string& file, long pid, const std::string& startTime)
    {
        struct stat st {};
        ::stat(file.c_str(), &st);
        const std::string header = ReadWholeFile(file).substr(0, PartsOf(ReadWholeFile(file)).moviAt + 12);
        std::string hex;
        for (unsigned char c : header) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", c);
            hex += two;
        }
        const std::string note = prefix() + std::to_string(pid);
        WriteFile(note, "capture-recording 1\nprocess " + BootId() + " " + std::to_string(pid) + " " + startTime +
                            "\nidentity " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) +
                            "\nheader " + hex + "\nfile " + file);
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

        const std::vector<FINISHED_RECORDING> finished = FinishInterruptedRecordings(prefix().c_str());
        if (c.finished) {
            ASSERT_EQ(finished.size(), 1u);
            EXPECT_EQ(finished[0].file, cut);
            EXPECT_FALSE(finished[0].removed);
            EXPECT_FALSE(IndexEntries(ReadWholeFile(cut)).empty());
        } else {
            EXPECT_TRUE(finished.empty());
            if (!kept.empty()) {
                EXPECT_TRUE(ReadWholeFile(cut) == kept) << "the file was touched";
            }
        }
        EXPECT_EQ(std::filesystem::exists(note), c.writerRunning) << "only a running writer's note stays";
        std::filesystem::remove(note);
        EXPECT_TRUE(FinishInterruptedRecordings(prefix().c_str()).empty()) << "told once";
    }
}

TEST_F(RecordingNotes, AFileWithoutPictureIsReportedRemovedAndANoteOfNoSenseDropped)
{
    std::string cut, whole;
    ASSERT_TRUE(Pair({"jpegenc", ""}, cut, whole));
    const std::string original = ReadWholeFile(cut);
    const std::string note = WriteNoteFor(cut, EndedProcess(), "1");
    WriteFile(cut, original.substr(0, PartsOf(original).moviAt + 12));
    const std::vector<FINISHED_RECORDING> finished = FinishInterruptedRecordings(prefix().c_str());
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_TRUE(finished[0].removed);
    EXPECT_FALSE(std::filesystem::exists(cut));
    EXPECT_FALSE(std::filesystem::exists(note));

    // Killed before the header reached the file, or with only part of it there.
    for (const size_t written : {size_t(0), size_t(100)}) {
        SCOPED_TRACE(written);
        WriteFile(cut, original);
        const std::string early = WriteNoteFor(cut, EndedProcess(), "1");
        WriteFile(cut, original.substr(0, written));
        const std::vector<FINISHED_RECORDING> removed = FinishInterruptedRecordings(prefix().c_str());
        ASSERT_EQ(removed.size(), 1u);
        EXPECT_TRUE(removed[0].removed);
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
        EXPECT_EQ(FinishInterruptedRecordings(prefix().c_str()).size(), empty ? 1u : 0u);
        EXPECT_EQ(std::filesystem::exists(cut), !empty);
        EXPECT_FALSE(std::filesystem::exists(opened));
    }

    WriteFile(prefix() + "77", "capture-recording 1\nprocess garbage");
    WriteFile(prefix() + "not-a-note", "kept");
    EXPECT_TRUE(FinishInterruptedRecordings(prefix().c_str()).empty());
    EXPECT_FALSE(std::filesystem::exists(prefix() + "77"));
    EXPECT_TRUE(std::filesystem::exists(prefix() + "not-a-note")) << "only names of notes are read";
}

}  // namespace
