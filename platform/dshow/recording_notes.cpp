// The notes of recordings in progress: written before a recording's first
// chunk, removed once its file is finished; a note left behind by a program
// that ended without finishing names a file to finish at the next start.
//
// A note is a few lines of text:
//   capture-recording 1
//   process <boot id> <pid> <start time>   who wrote it, to tell a live writer
//   identity <device> <inode>              the file when it was noted
//   header <hex bytes>|none|finishing     its first bytes once written
//   file <path to the end of the note>
#include "platform/dshow/recording_notes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/dshow/avi_finisher.h"
#include "platform/dshow/recording_note.h"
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

std::string Hex(const std::uint8_t* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

bool FromHex(const std::string& hex, std::string& bytes)
{
    if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return true;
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

struct Note {
    std::string boot, startTime;
    long pid = 0;
    unsigned long long device = 0, inode = 0;
    bool finishing = false;
    std::string header;  // empty until written
    std::string file;
};

std::string NoteText(const Note& note)
{
    char line[160];
    std::string text = "capture-recording 1\n";
    std::snprintf(line, sizeof line, "process %s %ld %s\n", note.boot.c_str(), note.pid, note.startTime.c_str());
    text += line;
    std::snprintf(line, sizeof line, "identity %llu %llu\n", note.device, note.inode);
    text += line;
    text += note.finishing         ? "header finishing\n"
            : note.header.empty() ? "header none\n"
                                  : "header " + Hex(reinterpret_cast<const std::uint8_t*>(note.header.data()),
                                                    note.header.size()) + "\n";
    return text + "file " + note.file;
}

bool ReadNote(const std::string& path, Note& note)
{
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t file = text.find("\nfile ");
    if (file == std::string::npos) return false;
    note.file = text.substr(file + 6);
    std::istringstream lines(text.substr(0, file));
    std::string magic, version, word, header;
    if (!(lines >> magic >> version) || magic != "capture-recording" || version != "1") return false;
    if (!(lines >> word >> note.boot >> note.pid >> note.startTime) || word != "process") return false;
    if (!(lines >> word >> note.device >> note.inode) || word != "identity") return false;
    if (!(lines >> word >> header) || word != "header") return false;
    note.finishing = header == "finishing";
    if (!note.finishing && header != "none" && !FromHex(header, note.header)) return false;
    return !note.file.empty();
}

bool WriterRunning(const Note& note)
{
    return note.boot == BootId() && note.pid > 0 && !note.startTime.empty() && StartTime(note.pid) == note.startTime;
}

// The file is the one noted: the same file, beginning with the bytes it was
// given (as far as they reached it).
bool SameFile(const Note& note)
{
    struct stat st {};
    if (::stat(note.file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_dev != note.device || st.st_ino != note.inode) return false;
    if (note.finishing) return true;
    std::string start(note.header.size(), '\0');
    std::ifstream in(note.file, std::ios::binary);
    in.read(start.data(), std::streamsize(start.size()));
    start.resize(size_t(in.gcount()));
    if (note.header.empty()) return st.st_size == 0;
    return note.header.compare(0, start.size(), start) == 0;
}

}  // namespace

std::unique_ptr<RecordingNote> RecordingNote::Begin(const std::string& path)
{
    const std::string prefix = NotePrefix();
    if (prefix.empty()) return nullptr;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return nullptr;
    Note note;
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
    WriteNote(m_note, m_text.substr(0, at) + "\nheader " + Hex(header, size) + "\n" + m_text.substr(at + none.size()));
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

}  // namespace dshow

void KeepRecordingNotes(LPCTSTR notePrefix)
{
    const std::lock_guard<std::mutex> guard(dshow::g_prefixLock);
    dshow::g_prefix = notePrefix != nullptr ? notePrefix : "";
}

std::vector<FINISHED_RECORDING> FinishInterruptedRecordings(LPCTSTR notePrefix)
{
    using namespace dshow;
    std::vector<FINISHED_RECORDING> finished;
    if (notePrefix == nullptr || notePrefix[0] == '\0') return finished;
    const std::string prefix = notePrefix;
    const std::string folder = FolderOf(prefix);
    const std::string stem = prefix.substr(prefix.rfind('/') + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return finished;
    std::vector<std::string> notes;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > stem.size() && name.compare(0, stem.size(), stem) == 0 &&
            name.find_first_not_of("0123456789", stem.size()) == std::string::npos)
            notes.push_back(folder + "/" + name);
    }
    ::closedir(dir);
    for (const std::string& path : notes) {
        Note note;
        if (!ReadNote(path, note)) {
            ::unlink(path.c_str());
            continue;
        }
        if (WriterRunning(note)) continue;
        if (!SameFile(note)) {
            ::unlink(path.c_str());
            continue;
        }
        // Marked first, so that a finishing cut short is taken up again next time.
        if (!note.finishing) {
            note.finishing = true;
            if (!WriteNote(path, NoteText(note))) continue;
        }
        switch (FinishCutShortAvi(note.file)) {
        // Finished by an earlier start that ended before it could tell.
        case Finished::AlreadyFinished:
        case Finished::Kept: finished.push_back({note.file, false}); break;
        case Finished::Removed: finished.push_back({note.file, true}); break;
        case Finished::LeftAsWritten: break;
        }
        ::unlink(path.c_str());
        SyncFolder(folder);
    }
    return finished;
}
