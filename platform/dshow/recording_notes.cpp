// The notes of recordings in progress: written before a recording's first
// chunk, removed once its file is finished; a note left behind by a program
// that ended without finishing names a file to finish at the next start
// (platform/dshow/note_text.h gives the note's lines).
//
// A note is a hint, never an order: in a folder others may write, a note
// acts only when it and the file it names are the user's own regular files,
// the file the one noted, beginning as noted.
#include "platform/dshow/recording_notes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/dshow/avi_finisher.h"
#include "platform/dshow/note_text.h"
#include "platform/dshow/recording_note.h"
#include "platform/user32/window_functions.h"
#include "platform/win32/files.h"

namespace dshow {

namespace {

std::mutex g_prefixLock;
std::string g_prefix;

std::string NotePrefix()
{
    const std::lock_guard<std::mutex> guard(g_prefixLock);
    return g_prefix;
}

std::string FolderOf(const std::string& path)
{
    std::string folder;
    if (!GetPathFolder(path.c_str(), folder)) return ".";
    return folder.empty() ? "/" : folder;
}

std::string BootId()
{
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    in >> id;
    return id;
}

// The process's start time since boot, as the kernel counts it: with the boot
// id it tells the note's writer from a later process given the same number.
std::string StartTime(long pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');  // the command name may hold anything
    if (close == std::string::npos) return {};
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) return field;
    return {};
}

bool SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Replaces the note in one step, and on the disk before the recording's data.
bool WriteNote(const std::string& note, const std::string& text)
{
    const BOOL replaced = WriteReplacementFile(note.c_str(), [&text](HANDLE file) {
        DWORD written = 0;
        return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
               FlushFileBuffers(file);
    });
    if (replaced) SyncFolder(FolderOf(note));
    return replaced != FALSE;
}

bool WriterRunning(const NoteFields& note)
{
    return note.boot == BootId() && note.pid > 0 && !note.startTime.empty() && StartTime(note.pid) == note.startTime;
}

// Control characters of a name shown as escapes, so a name cannot break the line it is told in.
std::string Shown(const std::string& name)
{
    std::string shown;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') shown += "\\n";
        else if (c == '\t') shown += "\\t";
        else if (c == '\r') shown += "\\r";
        else if (byte < 0x20 || byte == 0x7f) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        } else shown += c;
    }
    return shown;
}

void PassOver(const std::string& path, const char* why)
{
    std::fprintf(stderr, "capture: %s passed over: %s\n", Shown(path).c_str(), why);
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What may stand where a note is expected, read without following a link,
// without blocking and no further than a note can reach.
enum class NoteRead { Read, NotANote };

NoteRead ReadNoteAt(int folder, const std::string& name, const std::string& path, std::string& text,
                    struct stat& identity)
{
    if (::fstatat(folder, name.c_str(), &identity, AT_SYMLINK_NOFOLLOW) != 0) {
        PassOver(path, std::strerror(errno));
        return NoteRead::NotANote;
    }
    // Only a regular file is opened at all: a device may act on its opening.
    if (!S_ISREG(identity.st_mode)) {
        PassOver(path, "not a regular file");
        return NoteRead::NotANote;
    }
    if (identity.st_uid != ::getuid()) {
        PassOver(path, "another user's file");
        return NoteRead::NotANote;
    }
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        PassOver(path, std::strerror(errno));
        return NoteRead::NotANote;
    }
    struct stat st {};
    const char* fault = nullptr;
    if (::fstat(fd, &st) != 0) fault = std::strerror(errno);
    else if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid() || !SameInode(st, identity)) fault = "changed while read";
    else if (st.st_size > static_cast<off_t>(kMaxNoteSize)) fault = "too large for a note";
    text.clear();
    if (fault == nullptr) {
        text.resize(kMaxNoteSize + 1);
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fault = std::strerror(errno);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        text.resize(got);
        if (fault == nullptr && got > kMaxNoteSize) fault = "too large for a note";
    }
    ::close(fd);
    if (fault != nullptr) {
        PassOver(path, fault);
        return NoteRead::NotANote;
    }
    return NoteRead::Read;
}

std::string ExecutableOf(const std::string& process)
{
    char path[4096];
    const ssize_t n = ::readlink(("/proc/" + process + "/exe").c_str(), path, sizeof path);
    return n > 0 && static_cast<size_t>(n) < sizeof path ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// For a note that no longer says who wrote it: a process of that number that
// runs this program may be the writer still.
bool MayBeWriter(long pid)
{
    if (pid <= 0) return false;
    const std::string executable = ExecutableOf(std::to_string(pid));
    return !executable.empty() && executable == ExecutableOf("self");
}

// Where the file a note names stands.
enum class Named {
    Checked,   // the user's own, the one noted, beginning as noted: fd is open on it
    Gone,      // nothing at its path
    NotNoted,  // another file: another user's, not a regular one, another inode, not a recording
    Unsure,    // the noted file but not as noted, or the note does not say enough to tell
};

bool LooksLikeAvi(const std::string& start)
{
    return start.size() >= 12 && start.compare(0, 4, "RIFF") == 0 && start.compare(8, 4, "AVI ") == 0;
}

// A header noted whole that differs from the file's in one byte: a flipped bit
// in the note, not another file, which would differ in its sizes and counts.
bool OneByteApart(const std::string& noted, const std::string& start)
{
    if (start.size() < noted.size()) return false;
    size_t differing = 0;
    for (size_t i = 0; i < noted.size() && differing < 2; ++i) differing += noted[i] != start[i];
    return differing == 1;
}

Named OpenNamedFile(const ParsedNote& parsed, int& fd, struct stat& st)
{
    const NoteFields& note = parsed.fields;
    fd = -1;
    // Looked at before it is opened: the path may name a device or a FIFO.
    if (::lstat(note.file.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Named::Gone;
        return Named::Unsure;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) return Named::NotNoted;
    if (!parsed.hasIdentity) return Named::Unsure;
    if (st.st_dev != note.device || st.st_ino != note.inode) return Named::NotNoted;
    fd = ::open(note.file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Named::Unsure;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::getuid() ||
        !SameInode(opened, st)) {
        ::close(fd);
        fd = -1;
        return Named::NotNoted;
    }
    st = opened;
    std::string start(std::max<size_t>(12, note.header.size()), '\0');
    const ssize_t n = ::pread(fd, start.data(), start.size(), 0);
    start.resize(n > 0 ? static_cast<size_t>(n) : 0);
    bool asNoted;
    if (note.finishing || !parsed.hasHeader) asNoted = LooksLikeAvi(start);
    else if (note.header.empty()) asNoted = st.st_size == 0;
    // Killed before all of the header reached the disk, the file holds a part of it.
    else asNoted = LooksLikeAvi(note.header) && (note.header.compare(0, start.size(), start) == 0 ||
                                                  OneByteApart(note.header, start));
    if (asNoted) return Named::Checked;
    ::close(fd);
    fd = -1;
    // The noted file, or another one at its place: only a damaged note cannot tell.
    return !parsed.whole && LooksLikeAvi(start) ? Named::Unsure : Named::NotNoted;
}

// Removes the file a finishing found empty of pictures, if its path still names it.
bool RemoveFile(const std::string& path, const struct stat& identity)
{
    const std::string folder = FolderOf(path);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const std::string name = path.substr(path.rfind('/') + 1);
    struct stat now {};
    const bool removed = ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(now, identity) &&
                         ::unlinkat(dir, name.c_str(), 0) == 0;
    if (removed) ::fsync(dir);
    ::close(dir);
    return removed;
}

void DropNote(int folder, const std::string& name, const struct stat& identity)
{
    struct stat now {};
    if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(now, identity))
        ::unlinkat(folder, name.c_str(), 0);
}

enum class Step { Done, Left, Cancelled };

// One note of the user's own, read: its file finished, or told, and the note dropped.
Step FinishNoted(int folder, const std::string& name, const std::string& path, struct stat noteIdentity,
                 ParsedNote parsed, long notePid, const std::atomic<bool>* cancel,
                 std::vector<FINISHED_RECORDING>& finished)
{
    NoteFields& note = parsed.fields;
    if (parsed.hasProcess ? WriterRunning(note) : MayBeWriter(notePid)) return Step::Left;
    if (!parsed.hasFile) {
        // Not even its file can be read from it: the user hears of the note.
        PassOver(path, "a note that cannot be read");
        finished.push_back({path, RECORDING_NOTE_UNREADABLE});
        DropNote(folder, name, noteIdentity);
        return Step::Done;
    }
    int fd = -1;
    struct stat file {};
    const Named named = OpenNamedFile(parsed, fd, file);
    if (named != Named::Checked) {
        // A whole note whose file went or was replaced has nothing left to do; any
        // other leaves a recording the user should hear of.
        if (parsed.whole && named != Named::Unsure) {
            PassOver(path, named == Named::Gone ? "its file is gone" : "its file is not the one noted");
        } else {
            PassOver(path, "its file is not as noted");
            finished.push_back({note.file, RECORDING_LEFT_AS_WRITTEN});
        }
        DropNote(folder, name, noteIdentity);
        return Step::Done;
    }
    // Marked first, so that a finishing cut short is taken up again next time.
    if (!note.finishing || !parsed.whole) {
        note.finishing = true;
        note.device = file.st_dev;
        note.inode = file.st_ino;
        if (!parsed.hasProcess) {
            // Damaged: who wrote it is unknown, and not running.
            note.boot = "unknown";
            note.pid = notePid;
            note.startTime = "unknown";
        }
        if (!WriteNote(path, NoteText(note)) ||
            ::fstatat(folder, name.c_str(), &noteIdentity, AT_SYMLINK_NOFOLLOW) != 0) {
            ::close(fd);
            PassOver(path, "the note could not be written");
            return Step::Left;
        }
    }
    const Finished result = FinishCutShortAviFile(fd, cancel);
    ::close(fd);
    switch (result) {
    case Finished::Cancelled: return Step::Cancelled;
    // Finished by an earlier start that ended before it could tell.
    case Finished::AlreadyFinished:
    case Finished::Kept: finished.push_back({note.file, RECORDING_FINISHED}); break;
    case Finished::Removed:
        finished.push_back({note.file, RemoveFile(note.file, file) ? RECORDING_REMOVED : RECORDING_LEFT_AS_WRITTEN});
        break;
    case Finished::LeftAsWritten: finished.push_back({note.file, RECORDING_LEFT_AS_WRITTEN}); break;
    case Finished::TooManyChunks: finished.push_back({note.file, RECORDING_TOO_MANY_CHUNKS}); break;
    }
    DropNote(folder, name, noteIdentity);
    return Step::Done;
}

struct Finishing {
    std::thread thread;
    std::atomic<bool> cancel{false};
    std::vector<FINISHED_RECORDING> finished;
};

std::mutex g_finishingLock;
std::unique_ptr<Finishing> g_finishing;

std::unique_ptr<Finishing> TakeFinishing()
{
    const std::lock_guard<std::mutex> guard(g_finishingLock);
    return std::move(g_finishing);
}

}  // namespace

std::unique_ptr<RecordingNote> RecordingNote::Begin(const std::string& path)
{
    const std::string prefix = NotePrefix();
    if (prefix.empty()) return nullptr;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return nullptr;
    NoteFields note;
    note.boot = BootId();
    note.pid = ::getpid();
    note.startTime = StartTime(note.pid);
    note.device = st.st_dev;
    note.inode = st.st_ino;
    note.file = path;
    const std::string notePath = prefix + std::to_string(note.pid);
    const std::string text = NoteText(note);
    if (!WriteNote(notePath, text)) return nullptr;
    return std::unique_ptr<RecordingNote>(new RecordingNote(notePath, path, text));
}

void RecordingNote::NoteHeader(const std::uint8_t* header, size_t size)
{
    const std::string none = "\nheader none\n";
    const size_t at = m_text.find(none);
    if (at == std::string::npos || size == 0) return;
    WriteNote(m_note, m_text.substr(0, at) + "\nheader " + HexOf(header, size) + "\n" + m_text.substr(at + none.size()));
}

RecordingNote::~RecordingNote()
{
    // A power cut after the note went must not find a file finished only in memory.
    const int fd = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fdatasync(fd);
        ::close(fd);
    }
    ::unlink(m_note.c_str());
}

std::vector<FINISHED_RECORDING> FinishInterruptedRecordings(const std::string& prefix,
                                                            const std::atomic<bool>* cancel)
{
    std::vector<FINISHED_RECORDING> finished;
    if (prefix.empty()) return finished;
    const std::string folder = FolderOf(prefix);
    const std::string stem = prefix.substr(prefix.rfind('/') + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return finished;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 &&
            name.find_first_not_of("0123456789", stem.size()) == std::string::npos)
            names.push_back(name);
    }
    const int folderFd = ::dirfd(dir);
    const long ownPid = ::getpid();
    bool dropped = false;
    for (const std::string& name : names) {
        long notePid = 0;
        const char* digits = name.data() + stem.size();
        std::from_chars(digits, name.data() + name.size(), notePid);
        if (notePid == ownPid) continue;  // this run's own recording
        const std::string path = folder + "/" + name;
        std::string text;
        struct stat identity {};
        if (ReadNoteAt(folderFd, name, path, text, identity) != NoteRead::Read) continue;
        const Step step = FinishNoted(folderFd, name, path, identity, ParseNote(text.data(), text.size()), notePid,
                                      cancel, finished);
        if (step == Step::Cancelled) break;
        dropped = dropped || step == Step::Done;
        if (cancel != nullptr && cancel->load()) break;
    }
    if (dropped) ::fsync(folderFd);
    ::closedir(dir);
    return finished;
}

}  // namespace dshow

void KeepRecordingNotes(LPCTSTR notePrefix)
{
    const std::lock_guard<std::mutex> guard(dshow::g_prefixLock);
    dshow::g_prefix = notePrefix != nullptr ? notePrefix : "";
}

BOOL BeginFinishingInterruptedRecordings(LPCTSTR notePrefix, HWND hWnd, UINT message)
{
    using namespace dshow;
    const std::lock_guard<std::mutex> guard(g_finishingLock);
    if (g_finishing != nullptr || notePrefix == nullptr || notePrefix[0] == '\0') return FALSE;
    auto finishing = std::make_unique<Finishing>();
    Finishing* running = finishing.get();
    running->thread = std::thread([running, prefix = std::string(notePrefix), hWnd, message] {
        running->finished = FinishInterruptedRecordings(prefix, &running->cancel);
        if (!running->cancel.load()) PostMessage(hWnd, message, 0, 0);
    });
    g_finishing = std::move(finishing);
    return TRUE;
}

std::vector<FINISHED_RECORDING> EndFinishingInterruptedRecordings()
{
    std::unique_ptr<dshow::Finishing> finishing = dshow::TakeFinishing();
    if (finishing == nullptr) return {};
    finishing->thread.join();
    return std::move(finishing->finished);
}

void CancelFinishingInterruptedRecordings()
{
    std::unique_ptr<dshow::Finishing> finishing = dshow::TakeFinishing();
    if (finishing == nullptr) return;
    finishing->cancel.store(true);
    finishing->thread.join();
}
