// Folder trees for the input tests, including trees deeper than PATH_MAX, which
// std::filesystem cannot walk: everything goes through descriptors relative to
// the folder above.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace file_tree {

inline void Collect(int folder, const std::string& prefix, std::set<std::string>& into)
{
    DIR* dir = ::fdopendir(folder);
    if (dir == nullptr) {
        ::close(folder);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0) Collect(sub, prefix + name + "/", into);
        } else {
            into.insert(prefix + name);
        }
    }
    ::closedir(dir);
}

// Every file below root (not the folders), relative to it.
inline std::set<std::string> Files(const std::string& root)
{
    std::set<std::string> files;
    const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) Collect(folder, "", files);
    return files;
}

inline void RemoveBelow(int folder)
{
    DIR* dir = ::fdopendir(folder);
    if (dir == nullptr) {
        ::close(folder);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0) RemoveBelow(sub);
            ::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
        }
    }
    ::closedir(dir);
}

// Empties root, however deep its tree.
inline void RemoveContents(const std::string& root)
{
    const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) RemoveBelow(folder);
}

// Makes root/name/name/... until the path is longer than length; returns it.
inline std::string MakeDeepFolder(const std::string& root, const std::string& name, size_t length)
{
    std::string path = root;
    int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (folder >= 0 && path.size() <= length) {
        ::mkdirat(folder, name.c_str(), 0755);
        const int sub = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = sub;
        path += "/" + name;
    }
    if (folder < 0) return std::string();
    ::close(folder);
    return path;
}

}  // namespace file_tree
