/*
 * Carries out Win32 file calls on POSIX descriptors, the descriptor number itself travelling
 * inside the HANDLE. A file opened by CreateFile is written and flushed through that handle and
 * must be given back to CloseHandle. WriteReplacementFile builds on these calls: it fills a
 * temporary file beside the target, closes it and renames it over the target, so a reader finds
 * either the old contents or the complete new ones.
 */
#include "platform/win32/files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Descriptor 0 becomes a null handle, so validity is tested against INVALID_HANDLE_VALUE and not
// against null.
int DescriptorOf(HANDLE h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h)); }

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd)); }

// A name no other writer uses, beside path.
std::string TemporaryPathBeside(LPCSTR path)
{
    // The process number keeps processes apart and the counter keeps calls and threads of one
    // process apart. The name stays in the target's folder because rename cannot cross file
    // systems.
    static std::atomic<unsigned> sequence{0};
    const std::string name = ".capture-" + std::to_string(static_cast<long>(::getpid())) + "-" +
                             std::to_string(sequence.fetch_add(1)) + ".part";
    std::string folder;
    return GetPathFolder(path, folder) ? folder + "/" + name : name;
}

}  // namespace

HANDLE CreateFile(LPCSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                  LPSECURITY_ATTRIBUTES /*securityAttributes*/, DWORD creationDisposition,
                  DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/)
{
    if (fileName == nullptr) return INVALID_HANDLE_VALUE;
    const bool read = (desiredAccess & GENERIC_READ) != 0;
    const bool write = (desiredAccess & GENERIC_WRITE) != 0;
    // A request for neither reading nor writing opens the file for reading.
    int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    switch (creationDisposition) {
    // O_EXCL makes the open fail if the name exists, which WriteReplacementFile relies on to
    // notice a name already taken.
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    default: return INVALID_HANDLE_VALUE;
    }
    int fd;
    // A signal can interrupt the open before it completes; that is no failure, so it is tried
    // again.
    do {
        fd = ::open(fileName, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? INVALID_HANDLE_VALUE : HandleOf(fd);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED /*overlapped*/)
{
    if (bytesWritten != nullptr) *bytesWritten = 0;
    if (file == INVALID_HANDLE_VALUE || (buffer == nullptr && bytesToWrite != 0)) return FALSE;
    const auto* bytes = static_cast<const char*>(buffer);
    DWORD done = 0;
    // write() may take only part of the data: if 4 of 10 bytes go, the next round offers the
    // remaining 6 from offset 4. A result of 0 ends the loop, which could otherwise spin forever.
    while (done < bytesToWrite) {
        const ssize_t n = ::write(DescriptorOf(file), bytes + done, bytesToWrite - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<DWORD>(n);
    }
    // The count is reported on failure too, so the caller can tell how much was written.
    if (bytesWritten != nullptr) *bytesWritten = done;
    return done == bytesToWrite ? TRUE : FALSE;
}

BOOL CloseHandle(HANDLE object)
{
    if (object == INVALID_HANDLE_VALUE) return FALSE;
    // A failed close can mean the data never reached the disk (NFS, quota).
    return ::close(DescriptorOf(object)) == 0 ? TRUE : FALSE;
}

BOOL FlushFileBuffers(HANDLE file)
{
    return file != INVALID_HANDLE_VALUE && ::fsync(DescriptorOf(file)) == 0 ? TRUE : FALSE;
}

BOOL MoveFileEx(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags)
{
    if (existingFileName == nullptr || newFileName == nullptr) return FALSE;
    // rename() replaces an existing target without asking, so a call that does not allow
    // replacement is refused.
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) return FALSE;
    return ::rename(existingFileName, newFileName) == 0 ? TRUE : FALSE;
}

BOOL DeleteFile(LPCSTR fileName)
{
    return fileName != nullptr && ::unlink(fileName) == 0 ? TRUE : FALSE;
}

BOOL CreateDirectory(LPCSTR pathName, LPSECURITY_ATTRIBUTES)
{
    return pathName != nullptr && ::mkdir(pathName, 0777) == 0 ? TRUE : FALSE;
}

int _access(LPCSTR path, int mode)
{
    // Mode 6 asks for both writing and reading; mode 0 asks only whether the path exists.
    const int wanted = ((mode & 2) != 0 ? W_OK : 0) | ((mode & 4) != 0 ? R_OK : 0);
    return path != nullptr && ::access(path, wanted != 0 ? wanted : F_OK) == 0 ? 0 : -1;
}

DWORD GetFileAttributes(LPCSTR fileName)
{
    struct stat st {};
    if (fileName == nullptr || ::stat(fileName, &st) != 0) return INVALID_FILE_ATTRIBUTES;
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

// "a/b.bmp" gives "a". "/b.bmp" gives TRUE with an empty folder, meaning the root, while "b.bmp"
// has no slash and gives FALSE; callers must tell these two apart by the result.
BOOL GetPathFolder(LPCSTR path, std::string& folder)
{
    folder.clear();
    const char* slash = path != nullptr ? std::strrchr(path, '/') : nullptr;
    if (slash == nullptr) return FALSE;
    folder.assign(path, static_cast<std::size_t>(slash - path));
    return TRUE;
}

BOOL WriteReplacementFile(LPCSTR path, const std::function<BOOL(HANDLE file)>& write)
{
    if (path == nullptr || path[0] == '\0') return FALSE;
    std::string temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    // A stale file of an earlier process with the same number may hold a name.
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = TemporaryPathBeside(path);
        file = CreateFile(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    // The callback must leave the handle open, as it is closed right after.
    BOOL complete = write(file);
    // CloseHandle stands first so that the file is closed even when the callback failed; the other
    // order would skip it.
    complete = CloseHandle(file) && complete;
    if (complete && MoveFileEx(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING)) return TRUE;
    // After any failure the temporary file goes and the target keeps its old contents.
    DeleteFile(temporary.c_str());
    return FALSE;
}
