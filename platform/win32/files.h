// File functions of the Windows API on POSIX files.
#pragma once

#include <functional>
#include <string>

#include "platform/win32/types.h"

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1u;
constexpr DWORD FILE_SHARE_WRITE = 0x2u;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1u;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10u;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80u;

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// Sharing modes are advisory on this platform and not enforced.
HANDLE CreateFile(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                  LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                  DWORD flagsAndAttributes, HANDLE templateFile);
// Writes all bytes or fails; *bytesWritten tells how many reached the file.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);
BOOL CloseHandle(HANDLE object);
// Puts the file's data on the disk before returning.
BOOL FlushFileBuffers(HANDLE file);
// Replaces the target in one step; only MOVEFILE_REPLACE_EXISTING moves are offered.
BOOL MoveFileEx(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags);
BOOL DeleteFile(LPCSTR fileName);
// FALSE when it exists already or cannot be made.
BOOL CreateDirectory(LPCSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes);
// 0 when path is there and allows mode (0 exists, 2 write, 4 read, 6 both), else -1:
// a read-only file system or a folder of someone else's refuses writing.
int _access(LPCSTR path, int mode);
DWORD GetFileAttributes(LPCSTR fileName);

// The folder of a path: the text before its last '/', that '/' left out ("/a/b"
// is in "/a"; "/b" is in "", the root, so that folder + "/" + name names a file
// there again). FALSE, with folder empty, for a path without '/'.
BOOL GetPathFolder(LPCSTR path, std::string& folder);

// Replaces the file path in one step by what write puts into a new file beside
// it (in its folder, so the rename stays on one file system). Only when write,
// the close and the rename all succeed is path replaced; otherwise the new file
// is deleted and path stays as it was. The new file is named
// ".capture-<process>-<n>.part" while it is written.
BOOL WriteReplacementFile(LPCSTR path, const std::function<BOOL(HANDLE file)>& write);
