// The notes a program that ended in the middle of a recording leaves, written
// here by hand as its file writer writes them.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

inline std::string BootId()
{
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    in >> id;
    return id;
}

// The process's start time since boot, field 22 of its stat line.
inline std::string StartTimeOf(long pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;
    return field;
}

// A process that has ended: its number names no one now.
inline long EndedProcess()
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

inline std::string Hex(const std::string& bytes)
{
    std::string hex;
    for (const unsigned char c : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    return hex;
}

// A note of `file` as it is now (its device and inode), by process `pid`
// started at `startTime`, with the file's first bytes `header`.
inline std::string LeftNoteText(const std::string& file, long pid, const std::string& startTime,
                                const std::string& header)
{
    struct stat st {};
    ::stat(file.c_str(), &st);
    return "capture-recording 1\nprocess " + BootId() + " " + std::to_string(pid) + " " + startTime + "\nidentity " +
           std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\nheader " + Hex(header) + "\nfile " + file;
}
