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

// Calls visit(folder, name, path, isFolder) for every entry below folder: a file when met,
// a folder after everything in it. Takes the descriptor over.
template <typename Visit>
void Walk(int folder, const std::string& prefix, const Visit& visit)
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
        const bool isFolder = S_ISDIR(st.st_mode);
        if (isFolder) {
            const int sub = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0) Walk(sub, prefix + name + "/", visit);
        }
        visit(::dirfd(dir), name, prefix + name, isFolder);
    }
    ::closedir(dir);
}

template <typename Visit>
void WalkRoot(const std::string& root, const Visit& visit)
{
    const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) Walk(folder, "", visit);
}

// Every file below root (not the folders), relative to it.
inline std::set<std::string> Files(const std::string& root)
{
    std::set<std::string> files;
    WalkRoot(root, [&files](int, const std::string&, const std::string& path, bool isFolder) {
        if (!isFolder) files.insert(path);
    });
    return files;
}

// Empties root, however deep its tree.
inline void RemoveContents(const std::string& root)
{
    WalkRoot(root, [](int folder, const std::string& name, const std::string&, bool isFolder) {
        ::unlinkat(folder, name.c_str(), isFolder ? AT_REMOVEDIR : 0);
    });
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
