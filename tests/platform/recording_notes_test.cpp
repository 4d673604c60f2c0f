// The start-up finisher's notes: whatever stands where a note is expected, the
// start goes on, and nothing but the user's own recording is changed.
#include <gst/gst.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/dshow/recording_note.h"
#include "tests/support/left_notes.h"
#include "tests/support/made_recordings.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

// A recording as a kill leaves it: everything avimux wrote, nothing finished.
std::string MakeCutShortRecording(const std::string& path)
{
    // Gives an empty string when no recording could be made; the size check in SetUp then reports
    // it.
    return MakeAvi(path, {"jpegenc", ""}, false) ? ReadWholeFile(path) : std::string();
}

// The header a writer notes: the bytes before the first chunk.
std::string HeaderOf(const std::string& recording) { return recording.substr(0, recording.find("movi") + 4); }

std::string NoteText(const std::string& file, long pid, const std::string& header)
{
    return LeftNoteText(file, pid, "12345", header);
}

// The note without its line that begins with `start`.
std::string WithoutLine(std::string text, const std::string& start)
{
    // Removes from the first match through the newline that ends the line. In "a\nb 1\nc" with "b
    // ", the match is at 2 and the newline at 5, so 4 characters go and "a\nc" is left. The text
    // must contain `start`, or erase throws.
    const size_t at = text.find(start);
    return text.erase(at, text.find('\n', at) + 1 - at);
}

// What a path holds: its kind, owner, mode, size and identity, and a regular file's bytes.
struct Entry {
    struct stat st {};
    std::string bytes;
    // Access time is left out, so a file that was merely read still compares equal. The inode is
    // included, so a file replaced by an identical copy does not.
    bool operator==(const Entry& o) const
    {
        return st.st_mode == o.st.st_mode && st.st_uid == o.st.st_uid && st.st_size == o.st.st_size &&
               st.st_ino == o.st.st_ino && st.st_mtim.tv_sec == o.st.st_mtim.tv_sec &&
               st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec && bytes == o.bytes;
    }
};

std::map<std::string, Entry> Snapshot(const std::vector<std::string>& paths)
{
    std::map<std::string, Entry> entries;
    // A std::function, since the lambda has to call itself for the entries of a directory.
    std::function<void(const std::string&)> add = [&](const std::string& path) {
        Entry entry;
        // lstat describes a link itself, so links are neither read nor entered. A path that does
        // not exist simply gets no entry.
        if (::lstat(path.c_str(), &entry.st) != 0) return;
        // Only regular files are opened: reading a FIFO here could block. From 8 MiB up the bytes
        // are left out and the file is compared by its metadata alone.
        if (S_ISREG(entry.st.st_mode) && entry.st.st_size < (8 << 20)) entry.bytes = ReadWholeFile(path);
        entries[path] = entry;
        if (S_ISDIR(entry.st.st_mode))
            for (const auto& child : std::filesystem::directory_iterator(path)) add(child.path().string());
    };
    for (const std::string& path : paths) add(path);
    return entries;
}

class RecordingNotesTable : public ::testing::Test {
public:
    // The recording is made once and kept as bytes, from which each test and each table case
    // writes its own copy.
    static void SetUpTestSuite()
    {
        gst_init(nullptr, nullptr);
        TempFolder made;
        s_recording = MakeCutShortRecording(made.File("made.avi"));
    }
    // The framework calls this before each test, and the table test calls it again for each case
    // to get an untouched recording.
    void SetUp() override
    {
        ASSERT_GT(s_recording.size(), 20000u) << "no recording could be made";
        // HeaderOf adds 4 to the same search. Without a match npos would wrap to 3 and the header
        // would be three bytes long.
        ASSERT_NE(s_recording.find("movi"), std::string::npos);
        recording = folder.File("ruvo-00001.avi");
        // Removing the file first gives a new one owned by the current user, even when an earlier
        // case handed it to someone else.
        std::filesystem::remove(recording);
        WriteWholeFile(recording, s_recording);
    }
    std::string prefix() const { return folder.File(".ruvo-recording-"); }

    static std::string s_recording;
    TempFolder folder, elsewhere;
    std::string recording;
};
std::string RecordingNotesTable::s_recording;

// An AVI gets its index when it is finished: idx1 is the classic index chunk and ix00 an OpenDML
// one. Either counts.
bool Finished(const std::string& path)
{
    const std::string bytes = ReadWholeFile(path);
    return bytes.find("idx1") != std::string::npos || bytes.find("ix00") != std::string::npos;
}

TEST_F(RecordingNotesTable, WhateverStandsWhereANoteIsExpectedTheStartGoesOnAndTouchesNothingElse)
{
    const bool root = ::geteuid() == 0;
    // What the finisher should report: an empty list, the recording as finished, the note itself
    // as unreadable, or the recording as left as written.
    enum Told { Nothing, FinishedIt, NoteNamed, FileNamed };
    struct Case {
        const char* what;
        bool needsRoot;
        Told told;
        bool noteGoes;  // the entry is the user's own note, dropped once read
        // Puts the entry at `note`; may change the recording or the folder.
        std::function<void(RecordingNotesTable&, const std::string& note)> make;
    };
    const long pid = EndedProcess();
    const auto goodNote = [](RecordingNotesTable& t, const std::string& note) {
        WriteWholeFile(note, NoteText(t.recording, EndedProcess(), HeaderOf(s_recording)));
    };
    const Case cases[] = {
        {"the user's own note", false, FinishedIt, true, goodNote},
        {"a directory", false, Nothing, false,
         [](RecordingNotesTable&, const std::string& note) { std::filesystem::create_directory(note); }},
        {"a FIFO without a writer", false, Nothing, false,
         [](RecordingNotesTable&, const std::string& note) { ASSERT_EQ(::mkfifo(note.c_str(), 0600), 0); }},
        {"a link to a device", false, Nothing, false,
         [](RecordingNotesTable&, const std::string& note) { std::filesystem::create_symlink("/dev/zero", note); }},
        {"a link to a note", false, Nothing, false,
         [&goodNote](RecordingNotesTable& t, const std::string& note) {
             // The real note lies in the second folder, which is also watched. If the link were
             // followed, the recording or that note would show up as changed.
             const std::string real = t.elsewhere.File("note");
             goodNote(t, real);
             std::filesystem::create_symlink(real, note);
         }},
        {"an empty file", false, NoteNamed, true,
         [](RecordingNotesTable&, const std::string& note) { WriteWholeFile(note, ""); }},
        {"a huge file", false, Nothing, false,
         [](RecordingNotesTable& t, const std::string& note) {
             // The text begins as a valid note, so only its size of more than 1 MiB sets it apart.
             // It must be neither acted on nor removed.
             WriteWholeFile(note, NoteText(t.recording, EndedProcess(), HeaderOf(s_recording)) +
                                      std::string(1 << 20, 'x'));
         }},
        {"garbage", false, NoteNamed, true,
         [](RecordingNotesTable&, const std::string& note) {
             std::string garbage;
             // 7919 leaves 239 modulo 256, an odd number, so the bytes (0, 239, 222 and so on)
             // pass through all 256 values before repeating. Zero bytes and newlines are among
             // them, and each run gets the same content.
             for (int i = 0; i < 4000; ++i) garbage += static_cast<char>((i * 7919) % 256);
             WriteWholeFile(note, garbage);
         }},
        {"a note naming a text file", false, Nothing, true,
         [](RecordingNotesTable& t, const std::string& note) {
             // The note is well formed but its path leads to a file that is no recording. The
             // letter must stay as it is, while the note goes.
             const std::string text = t.elsewhere.File("letter.txt");
             WriteWholeFile(text, "Dear all,\nnot a recording.\n");
             WriteWholeFile(note, NoteText(text, EndedProcess(), HeaderOf(s_recording)));
         }},
        {"a note naming another user's file", true, Nothing, true,
         [&goodNote](RecordingNotesTable& t, const std::string& note) {
             goodNote(t, note);
             // Giving a file away needs root. The recording stays in the comparison below, so its
             // bytes, owner and times must all be left as they are here.
             ASSERT_EQ(::chown(t.recording.c_str(), kOtherUser, kOtherUser), 0);
         }},
        {"another user's note in a folder all may write", true, Nothing, false,
         [&goodNote](RecordingNotesTable& t, const std::string& note) {
             // World-writable with the sticky bit, like /tmp, where others can leave files. The
             // mode is set back to 0700 at the end of the case.
             ASSERT_EQ(::chmod(t.folder.Path().c_str(), 01777), 0);
             goodNote(t, note);
             ASSERT_EQ(::chown(note.c_str(), kOtherUser, kOtherUser), 0);
         }},
        {"the user's own note with a damaged header line", false, FinishedIt, true,
         [](RecordingNotesTable& t, const std::string& note) {
             std::string text = NoteText(t.recording, EndedProcess(), HeaderOf(s_recording));
             // The search text is 8 characters long, so this damages the header value 12
             // characters in. The recording is still expected to be finished.
             text[text.find("\nheader ") + 20] = 'x';
             WriteWholeFile(note, text);
         }},
        {"the user's own note with one header byte changed", false, FinishedIt, true,
         [](RecordingNotesTable& t, const std::string& note) {
             std::string text = NoteText(t.recording, EndedProcess(), HeaderOf(s_recording));
             // Puts a different digit there, so the line stays readable but no longer agrees with
             // the file. That must not stop the finishing either.
             char& digit = text[text.find("\nheader ") + 60];
             digit = digit == '0' ? '1' : '0';
             WriteWholeFile(note, text);
         }},
        {"the user's own note without its process line", false, FinishedIt, true,
         [](RecordingNotesTable& t, const std::string& note) {
             WriteWholeFile(note, WithoutLine(NoteText(t.recording, EndedProcess(), HeaderOf(s_recording)), "process "));
         }},
        // Without the identity it is not known to be the noted file: named, not touched.
        {"the user's own note without its identity line", false, FileNamed, true,
         [](RecordingNotesTable& t, const std::string& note) {
             // The note still goes once it has been read, although the recording is only reported
             // and not changed.
             WriteWholeFile(note, WithoutLine(NoteText(t.recording, EndedProcess(), HeaderOf(s_recording)), "identity "));
         }},
        // As a note of the shorter path, which names nothing.
        {"the user's own note cut short in its path", false, Nothing, true,
         [](RecordingNotesTable& t, const std::string& note) {
             const std::string text = NoteText(t.recording, EndedProcess(), HeaderOf(s_recording));
             // The path comes last in the note, so dropping six characters shortens it and leaves
             // the lines before it whole.
             WriteWholeFile(note, text.substr(0, text.size() - 6));
         }},
        {"the user's own note cut short before its path", false, NoteNamed, true,
         [](RecordingNotesTable& t, const std::string& note) {
             const std::string text = NoteText(t.recording, EndedProcess(), HeaderOf(s_recording));
             // Cuts the text 32 characters into the header value, so no path follows. The finisher
             // can then name only the note.
             WriteWholeFile(note, text.substr(0, text.find("\nheader ") + 40));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) {
            std::printf("skipped without root: %s\n", c.what);
            continue;
        }
        SetUp();
        const std::string note = prefix() + std::to_string(pid);
        c.make(*this, note);
        // An ASSERT inside make returns only from that lambda, so a failed preparation has to be
        // caught here.
        if (HasFatalFailure()) return;
        const std::vector<std::string> watched = {folder.Path(), elsewhere.Path()};
        // Taken after make, so the changes a case makes itself belong to the starting state and
        // are not blamed on the finisher.
        std::map<std::string, Entry> before = Snapshot(watched);

        std::atomic<bool> returned{false};
        std::vector<FINISHED_RECORDING> told;
        // Runs on a thread of its own because a wrong open, of a FIFO for example, could block
        // without end. `told` is read only after the join.
        std::thread start([&] {
            told = dshow::FinishInterruptedRecordings(prefix());
            returned = true;
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!returned && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Opening the FIFO for writing releases a reader blocked in open. O_NONBLOCK keeps this
        // side from blocking in turn: without a reader the open fails at once.
        if (!returned) {
            // Held: a FIFO's open, say. Freed so the test can end, and failed.
            ADD_FAILURE() << "the start did not go on";
            ::close(::open(note.c_str(), O_WRONLY | O_NONBLOCK));
        }
        start.join();

        std::map<std::string, Entry> after = Snapshot(watched);
        switch (c.told) {
        // The message is evaluated only when the check fails, so told[0] is not touched for an
        // empty list.
        case Nothing: EXPECT_TRUE(told.empty()) << told.size() << " told, first " << told[0].file; break;
        case FinishedIt:
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].file, recording);
            EXPECT_EQ(told[0].outcome, RECORDING_FINISHED);
            EXPECT_TRUE(Finished(recording));
            break;
        case NoteNamed:
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].file, note);
            EXPECT_EQ(told[0].outcome, RECORDING_NOTE_UNREADABLE);
            break;
        case FileNamed:
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].file, recording);
            EXPECT_EQ(told[0].outcome, RECORDING_LEFT_AS_WRITTEN);
            break;
        }
        // Compares two flags, so it fails both when a note that should go stays and when an entry
        // that should stay is gone.
        EXPECT_EQ(after.count(note) == 0, c.noteGoes) << (c.noteGoes ? "the note stayed" : "the entry went");
        // Its presence was judged just above, so it is taken out of the comparison.
        before.erase(note);
        after.erase(note);
        // Only a finished recording may differ. In the other cases it stays in the maps, and a
        // single changed byte or time is reported.
        if (c.told == FinishedIt) {
            before.erase(recording);
            after.erase(recording);
        }
        // The folders themselves change when the note goes.
        before.erase(folder.Path());
        after.erase(folder.Path());
        // This pass finds what was removed or changed; the one after it finds what was added.
        for (const auto& [path, entry] : before) {
            const auto now = after.find(path);
            if (now == after.end()) ADD_FAILURE() << path << " was removed";
            else EXPECT_TRUE(now->second == entry) << path << " was changed";
        }
        for (const auto& [path, entry] : after)
            if (before.count(path) == 0) ADD_FAILURE() << path << " was made";

        // Cleared for the next case.
        std::error_code ignored;
        // For a link this removes the link and not its target, so the device behind one of the
        // cases is not touched.
        std::filesystem::remove_all(note, ignored);
        for (const auto& child : std::filesystem::directory_iterator(elsewhere.Path()))
            std::filesystem::remove_all(child.path(), ignored);
        ::chmod(folder.Path().c_str(), 0700);
    }
}

// Ending the program while a file is finished leaves its note saying so: the
// next start finishes it.
TEST_F(RecordingNotesTable, AFinishingCancelledIsTakenUpAtTheNextStart)
{
    // The process number in the file name and the one in the text come from separate calls.
    const std::string note = prefix() + std::to_string(EndedProcess());
    WriteWholeFile(note, NoteText(recording, EndedProcess(), HeaderOf(s_recording)));
    // Already set when the finisher starts, so it finds the request at its first look.
    const std::atomic<bool> cancel{true};
    EXPECT_TRUE(dshow::FinishInterruptedRecordings(prefix(), &cancel).empty()) << "nothing told when cancelled";
    ASSERT_TRUE(std::filesystem::exists(note));
    // The note's header value has been replaced by the word finishing, so the next start has to
    // manage without the original header bytes.
    EXPECT_NE(ReadWholeFile(note).find("\nheader finishing\n"), std::string::npos);

    // No cancel flag this time: the same note must now lead to a finished file and then be
    // removed.
    const std::vector<FINISHED_RECORDING> told = dshow::FinishInterruptedRecordings(prefix());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].outcome, RECORDING_FINISHED);
    EXPECT_TRUE(Finished(recording));
    EXPECT_FALSE(std::filesystem::exists(note));
}

}  // namespace
