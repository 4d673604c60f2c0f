/*
 * Keeps one small text per user and executable on disk, so that a later start can reuse the
 * compressor trials' result. Reading, writing and forgetting each work out the path afresh through
 * the same two helpers, and an empty path turns them into a miss or a no-op. FactoryIdentity
 * serves the text's key: its answer changes with a plugin's file, so text kept under the old key
 * no longer matches.
 */
#include "platform/dshow/compressor_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dshow/gst_support.h"
#include "platform/win32/home_folder.h"
#include "platform/win32/module.h"

namespace dshow {

namespace {

// The trials' result with its key is a few kilobytes.
constexpr std::size_t kLargestCache = 64 * 1024;

std::string CacheHome()
{
    // The base directory rules: a relative value is to be ignored.
    const char* set = std::getenv("XDG_CACHE_HOME");
    if (set != nullptr && set[0] == '/') return set;
    const std::string home = HomeFolder();
    if (home.empty() || home[0] != '/') return "";
    return home + "/.cache";
}

std::string CacheFolder()
{
    const std::string home = CacheHome();
    if (home.empty()) return "";
    char executable[MAX_PATH];
    const char* name = "/capture";
    if (GetModuleFileName(nullptr, executable, MAX_PATH) != 0) {
        const char* slash = std::strrchr(executable, '/');
        // The slash stays in the name: "/usr/bin/foo" gives "/foo", and with "/home/u/.cache" the
        // folder "/home/u/.cache/foo". A path that is unavailable or ends in a slash leaves
        // "/capture".
        if (slash != nullptr && slash[1] != '\0') name = slash;
    }
    return home + name;
}

}  // namespace

std::string CompressorCachePath()
{
    const std::string folder = CacheFolder();
    return folder.empty() ? "" : folder + "/compressors";
}

std::optional<std::string> ReadCompressorCache()
{
    const std::string path = CompressorCachePath();
    if (path.empty()) return std::nullopt;
    // Non-blocking: whatever sits there, a FIFO included, must not hold up the start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text;
    struct stat st {};
    // Asked of the open descriptor, not the path, so the answers describe the very file read below
    // even if the name is replaced meanwhile.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        static_cast<std::size_t>(st.st_size) <= kLargestCache) {
        // One byte over the limit: 65536 bytes read are still accepted, while a full buffer of
        // 65537 shows the file is too large.
        std::string read(kLargestCache + 1, '\0');
        std::size_t have = 0;
        for (;;) {
            const ssize_t n = ::read(fd, read.data() + have, read.size() - have);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                have = read.size();  // unreadable counts as too large: no answer from it
                break;
            }
            if (n == 0 || (have += static_cast<std::size_t>(n)) == read.size()) break;
        }
        // It may have grown since fstat.
        if (have <= kLargestCache) {
            read.resize(have);
            text = std::move(read);
        }
    }
    ::close(fd);
    return text;
}

bool WriteCompressorCache(const std::string& text)
{
    const std::string folder = CacheFolder();
    if (folder.empty() || text.size() > kLargestCache || !MakeFolders(folder, 0700)) return false;
    // In the same folder, since rename cannot cross file systems; mkostemp overwrites the X's in
    // this string with the name it chose.
    std::string temporary = folder + "/compressors.XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // The order matters: close always runs, and rename only after a clean close and a complete
    // write. Any failure leaves the earlier file in place and removes the temporary one.
    const bool ok = ::close(fd) == 0 && written == text.size() &&
                    ::rename(temporary.c_str(), (folder + "/compressors").c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

void ForgetCompressorCache()
{
    const std::string path = CompressorCachePath();
    if (!path.empty()) ::unlink(path.c_str());
}

std::string FactoryIdentity(const char* factory)
{
    EnsureGstreamer();
    GstRegistry* registry = gst_registry_get();
    GstPluginFeature* feature = gst_registry_lookup_feature(registry, factory);
    if (feature == nullptr) return "none";
    // Stays when the feature names no plugin or the registry does not find it.
    std::string identity = "static";
    if (const gchar* pluginName = gst_plugin_feature_get_plugin_name(feature)) {
        if (GstPlugin* plugin = gst_registry_find_plugin(registry, pluginName)) {
            const gchar* file = gst_plugin_get_filename(plugin);
            struct stat st {};
            if (file != nullptr && ::stat(file, &st) == 0)
                identity = std::string(file) + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
                           "." + std::to_string(st.st_mtim.tv_nsec);
            else
                identity = std::string("unreadable ") + pluginName;
            gst_object_unref(plugin);
        }
    }
    gst_object_unref(feature);
    return identity;
}

}  // namespace dshow
