// The compressor trials' result kept between starts: each start is a process of its own
// (compressor_lists_probe), the user's cache folder a temporary one.
#include <fcntl.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dshow/compressor_cache.h"
#include "platform/dshow/graph.h"
#include "platform/dshow/sources.h"
#include "tests/support/temp_folder.h"

// AddressSanitizer's runtime looks this function up by its plain C name at start-up, before main,
// to read its options.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

namespace {

namespace fs = std::filesystem;

// What one run of the probe printed, gathered by Run.
struct Start {
    // Kept in the order printed, so comparing two starts compares the order of the compressors
    // too.
    std::string lists;  // "video F\n...audio F\n"
    int loaded = 0;     // listed compressors whose plugin a trial loaded
    int unloaded = 0;
    std::vector<std::string> plugins;  // of the listed compressors
};

// The user's GStreamer registry, found before the tests move the cache folder: a copy
// spares every start a new scan of all plugins.
std::string UsersRegistry()
{
    // A registry named in the environment wins over the search in the cache folder.
    if (const char* set = std::getenv("GST_REGISTRY")) return set;
    const fs::path folder = fs::path(g_get_user_cache_dir()) / "gstreamer-1.0";
    std::error_code error;
    // With the error code a missing folder yields an empty loop instead of an exception, and the
    // result is then an empty string.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("registry.", 0) == 0 && entry.path().extension() == ".bin") return entry.path().string();
    }
    return "";
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    // Only the first occurrence is replaced. Text that is not found fails the test, since the case
    // would otherwise run on an unchanged file.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The whole line of `text` that begins with `start`, its newline included.
std::string LineStarting(const std::string& text, const std::string& start)
{
    // The search includes the newline before the line, so the very first line of a text is never
    // found. In "a\nvideo x\nend\n" the match for "video " is at 1 and the next newline at 9, so 8
    // characters from 2 are returned: "video x\n".
    const std::size_t at = text.find("\n" + start);
    if (at == std::string::npos) return "";
    return text.substr(at + 1, text.find('\n', at + 1) - at);
}

ino_t Inode(const std::string& path)
{
    // lstat looks at a link itself, not at its target. A missing file gives 0, so a file that
    // appears later also counts as changed.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The probe is a child process and inherits the environment, so the variables set here lead it to
// the temporary folder. A test calls Tried first, which fills the cache and `kept`, and then
// changes something and starts the probe again.
class CompressorCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string registry = UsersRegistry();
        std::error_code ignored;
        // A failed copy is no error: GStreamer then builds the registry itself, which only takes
        // longer.
        if (!registry.empty()) fs::copy_file(registry, folder.File("registry.bin"), ignored);
        ::setenv("GST_REGISTRY", folder.File("registry.bin").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", folder.Path().c_str(), 1);
        // The folder bears the probe's name, not this test program's, because the probe is the one
        // that writes the file.
        cache = folder.File("compressor_lists_probe/compressors");
    }

    static Start Run()
    {
        Start start;
        FILE* out = ::popen(PROBE, "r");
        EXPECT_NE(out, nullptr);
        if (out == nullptr) return start;
        char line[512];
        while (std::fgets(line, sizeof line, out) != nullptr) {
            char kind[8], factory[128], plugin[128], state[16];
            // Lines without all four fields are skipped. The widths are one less than the arrays
            // to leave room for the NUL. A line "video jpegenc jpeg unloaded" adds "video jpegenc"
            // to the lists, "jpeg" to the plugins and one to `unloaded`.
            if (std::sscanf(line, "%7s %127s %127s %15s", kind, factory, plugin, state) != 4) continue;
            start.lists += std::string(kind) + " " + factory + "\n";
            start.plugins.push_back(plugin);
            (std::string(state) == "loaded" ? start.loaded : start.unloaded)++;
        }
        // Waits for the probe to end; anything but a normal exit with status 0 fails the test.
        EXPECT_EQ(::pclose(out), 0);
        return start;
    }

    // The trials' lists, from a start that had nothing kept; the file it left.
    Start Tried()
    {
        const Start tried = Run();
        EXPECT_NE(tried.lists.find("video "), std::string::npos);
        EXPECT_NE(tried.lists.find("audio "), std::string::npos);
        EXPECT_EQ(tried.unloaded, 0) << "every listed compressor passed a trial";
        kept = ReadWholeFile(cache);
        // The file holds the lists in the very form Run builds them, closed by an "end" line. The
        // tests that edit the file rely on this.
        EXPECT_NE(kept.find(tried.lists + "end\n"), std::string::npos) << kept;
        return tried;
    }

    // A start that found `text` in place of the kept file tried everything again,
    // came to the trials' lists and kept them anew.
    void ExpectTriedAgain(const Start& tried, const std::function<void()>& place)
    {
        place();
        // Taken after the file was put in place, so the comparison is with the placed file and not
        // with the one Tried left.
        const ino_t before = Inode(cache);
        const Start start = Run();
        EXPECT_EQ(start.lists, tried.lists);
        EXPECT_EQ(start.unloaded, 0) << "the trials ran";
        EXPECT_NE(Inode(cache), before) << "the result was written anew";
        // The trials give the same bytes each time as long as nothing they depend on has changed.
        EXPECT_EQ(ReadWholeFile(cache), kept);
    }

    TempFolder folder;
    std::string cache;
    // The file's text as Tried read it. It is empty until then, so Tried must come before
    // ExpectTriedAgain.
    std::string kept;
};

TEST_F(CompressorCache, AStartAfterTheTrialsTakesTheKeptListsAndLoadsNoEncoder)
{
    const Start tried = Tried();
    const ino_t file = Inode(cache);

    const Start again = Run();
    EXPECT_EQ(again.lists, tried.lists);
    EXPECT_EQ(again.loaded, 0) << again.lists;
    EXPECT_EQ(Inode(cache), file) << "a kept result is not written again";

    // What is kept is what is answered: a compressor left out stays out.
    const std::string first = LineStarting(kept, "video ");
    // The key lines stay as they were, so the file still counts as valid. The shorter list can
    // only come from the file, as new trials would bring the compressor back.
    WriteWholeFile(cache, Replaced(kept, first, ""));
    const Start fewer = Run();
    EXPECT_EQ(fewer.lists, Replaced(tried.lists, first, ""));
    EXPECT_EQ(fewer.loaded, 0);
}

TEST_F(CompressorCache, AnyChangeOfTheKeyRunsTheTrialsAgain)
{
    const Start tried = Tried();
    const std::string version = LineStarting(kept, "gstreamer ");
    const std::string candidate = LineStarting(kept, "candidate video ");
    // The name of the first listed compressor, without the 6 characters of "video ". In "video
    // jpegenc\n" the newline is at 13, so 13 - 6 = 7 characters are taken. The " /" is the start
    // of the absolute path of its plugin file.
    const std::string element = LineStarting(kept, "element " + tried.lists.substr(6, tried.lists.find('\n') - 6) + " /");
    ASSERT_FALSE(version.empty() || candidate.empty() || element.empty()) << kept;
    // The plugin's size is the second field from the end.
    const std::size_t sizeEnd = element.rfind(' ');
    // Counting fields from the end still works if the path has spaces in it. In "element jpegenc
    // /p/x.so 4096 77\n" the field found is 4096, which then becomes 1.
    const std::size_t sizeStart = element.rfind(' ', sizeEnd - 1) + 1;
    std::string resized = element;
    resized.replace(sizeStart, sizeEnd - sizeStart, "1");
    // Each case changes one line of the key and leaves the lists intact, so only the comparison of
    // the key can reject the file.
    const struct {
        const char* what;
        std::string from, to;
    } cases[] = {
        {"another GStreamer", version, "gstreamer 1.20.3.0\n"},
        {"a candidate set otherwise", candidate, candidate.substr(0, candidate.size() - 1) + " x=1\n"},
        {"another plugin file", element, resized},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectTriedAgain(tried, [&] { WriteWholeFile(cache, Replaced(kept, c.from, c.to)); });
    }
}

TEST_F(CompressorCache, APluginFileChangedOnDiskRunsTheTrialsAgain)
{
    const Start tried = Tried();
    ASSERT_FALSE(tried.plugins.empty());
    // The first listed compressor's plugin, from a folder of the test's own.
    gst_init(nullptr, nullptr);
    GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), tried.plugins.front().c_str());
    ASSERT_NE(plugin, nullptr);
    // The file name belongs to the plugin object, so it is copied into a path before the reference
    // is given up.
    const fs::path original = gst_plugin_get_filename(plugin);
    gst_object_unref(plugin);
    fs::create_directory(folder.File("plugins"));
    const fs::path copy = fs::path(folder.File("plugins")) / original.filename();
    // GStreamer searches GST_PLUGIN_PATH ahead of the system's folders, so the copy takes the
    // place of the installed plugin although both hold the same bytes.
    fs::copy_file(original, copy);
    ::setenv("GST_PLUGIN_PATH", folder.File("plugins").c_str(), 1);

    const ino_t before = Inode(cache);
    EXPECT_EQ(Run().lists, tried.lists);
    EXPECT_NE(Inode(cache), before) << "a plugin in another place is another key";
    const std::string moved = ReadWholeFile(cache);
    EXPECT_NE(moved.find(copy.string() + " "), std::string::npos) << moved;
    // The file written for the new place is itself good for the next start.
    EXPECT_EQ(Run().loaded, 0);

    // Content, size and path stay the same, so the time of last change is all that can set off the
    // new trials.
    fs::last_write_time(copy, fs::last_write_time(copy) + std::chrono::seconds(100));
    const ino_t unchanged = Inode(cache);
    const Start touched = Run();
    EXPECT_EQ(touched.lists, tried.lists);
    EXPECT_EQ(touched.unloaded, 0);
    EXPECT_NE(Inode(cache), unchanged);
    // The lists are equal, so the difference must lie in the key lines.
    EXPECT_NE(ReadWholeFile(cache), moved);
}

TEST_F(CompressorCache, AFileNotAsWrittenRunsTheTrialsAgain)
{
    const Start tried = Tried();
    const std::string firstVideo = LineStarting(kept, "video ");
    // The search starts one character into the first video line, which hides that line and finds
    // the one after it.
    const std::string secondVideo = LineStarting(kept.substr(kept.find(firstVideo) + 1), "video ");
    ASSERT_FALSE(secondVideo.empty()) << kept;
    // In these cases the key lines are whole, or missing along with the rest, and it is the form
    // of the file that is wrong. The cut of 6 characters takes more than the 4 of "end\n", so it
    // reaches into the line before.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"cut short", kept.substr(0, kept.size() - 6)},
        {"without its last newline", kept.substr(0, kept.size() - 1)},
        {"a compressor that is no candidate", Replaced(kept, "end\n", "video nosuchenc\nend\n")},
        {"out of order", Replaced(kept, firstVideo + secondVideo, secondVideo + firstVideo)},
        {"a line after the end", kept + firstVideo},
        {"a line of no kind", Replaced(kept, "end\n", "picture jpegenc\nend\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectTriedAgain(tried, [&] { WriteWholeFile(cache, c.text); });
    }
    // A link is replaced, never written through.
    const std::string elsewhere = folder.File("elsewhere");
    SCOPED_TRACE("a link");
    ExpectTriedAgain(tried, [&] {
        // The target holds the good text, so being a link is the only ground for refusing it. The
        // old file has to go first, because a link cannot be created over an existing name.
        WriteWholeFile(elsewhere, kept);
        fs::remove(cache);
        fs::create_symlink(elsewhere, cache);
    });
    EXPECT_FALSE(fs::is_symlink(cache));
    EXPECT_EQ(ReadWholeFile(elsewhere), kept);
}

// The reader and the writer themselves, in this process.
class CacheFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_CACHE_HOME", folder.Path().c_str(), 1);
        // The path follows XDG_CACHE_HOME, so the variable has to be set before this call.
        path = dshow::CompressorCachePath();
        // Most tests here place a file by hand, without the writer, and need the folder to be
        // there.
        fs::create_directories(fs::path(path).parent_path());
    }
    TempFolder folder;
    std::string path;
};

TEST_F(CacheFile, LiesInAFolderOfTheProgramsNameInTheUsersCacheFolder)
{
    const std::string home = folder.File("home");
    // The table below holds a bare pointer into this string, so it must outlive the loop.
    const std::string absolute = folder.Path();
    ::setenv("HOME", home.c_str(), 1);
    // A relative XDG_CACHE_HOME is treated like an unset one, as the XDG rules ask: both fall back
    // to .cache under HOME.
    const struct {
        const char* xdg;  // null: unset
        std::string expected;
    } cases[] = {
        {absolute.c_str(), folder.File("compressor_cache_tests/compressors")},
        {"relative/cache", home + "/.cache/compressor_cache_tests/compressors"},
        {nullptr, home + "/.cache/compressor_cache_tests/compressors"},
    };
    // The unset case is the last, and its setting outlasts the loop: the write after it goes to
    // the folder under HOME, which does not exist yet.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg != nullptr ? c.xdg : "unset");
        if (c.xdg != nullptr) ::setenv("XDG_CACHE_HOME", c.xdg, 1);
        else ::unsetenv("XDG_CACHE_HOME");
        EXPECT_EQ(dshow::CompressorCachePath(), c.expected);
    }
    // Written where there was no folder yet, for this user alone.
    EXPECT_TRUE(dshow::WriteCompressorCache("text"));
    EXPECT_EQ(ReadWholeFile(home + "/.cache/compressor_cache_tests/compressors"), "text");
    // The mask drops the set-id and sticky bits, leaving the permissions proper, which must be
    // 0700.
    EXPECT_EQ(fs::status(home + "/.cache/compressor_cache_tests").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(CacheFile, IsReadOnlyWhenItIsThisUsersOwnRegularFileOfItsSize)
{
    const std::string text = "capture compressor trials 1\n";
    const std::string target = folder.File("target");
    // The limit is 64 * 1024 = 65536 bytes inclusive: a file of that size is read, one of 65537 is
    // not.
    const struct {
        const char* what;
        std::function<bool()> place;  // false: cannot be set up here
        bool trusted;
    } cases[] = {
        {"its own file", [&] { WriteWholeFile(path, text); return true; }, true},
        {"as large as it may be", [&] { WriteWholeFile(path, std::string(64 * 1024, 'x')); return true; }, true},
        {"larger", [&] { WriteWholeFile(path, std::string(64 * 1024 + 1, 'x')); return true; }, false},
        {"a link to a good file",
         [&] {
             WriteWholeFile(target, text);
             fs::create_symlink(target, path);
             return true;
         },
         false},
        {"another user's",
         [&] {
             WriteWholeFile(path, text);
             // Needs root. For other users chown fails, place returns false and the loop passes
             // over the case.
             return ::chown(path.c_str(), 65534, 65534) == 0;
         },
         false},
        {"a FIFO", [&] { return ::mkfifo(path.c_str(), 0600) == 0; }, false},
        {"a folder", [&] { return fs::create_directory(path); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        // The case before may have left a file, link, FIFO or folder. Of a link only the link
        // itself is removed, not its target.
        fs::remove_all(path, ignored);
        if (!c.place()) {
            // Root can set up all the cases, so for root a failed set-up is an error and not a
            // reason to skip.
            ASSERT_NE(::geteuid(), 0u) << "could not be set up";
            continue;  // only root can give a file away
        }
        // With a FIFO and no writer, a plain blocking open would wait here for ever, so the reader
        // has to turn it down without waiting.
        const std::optional<std::string> read = dshow::ReadCompressorCache();
        EXPECT_EQ(read.has_value(), c.trusted);
    }
}

TEST_F(CacheFile, IsReplacedWholeAndLeavesNoTemporaryBehind)
{
    WriteWholeFile(path, "old");
    ASSERT_TRUE(dshow::WriteCompressorCache("new text"));
    EXPECT_EQ(dshow::ReadCompressorCache(), std::optional<std::string>("new text"));
    // Mode 0600: the user may read and write, nobody else anything.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> names;
    // Lists the whole folder, so a leftover temporary file would show under whatever name it has.
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"compressors"});
    // The writer has the reader's limit: one byte more than 65536 is refused, and the file already
    // there stays as it was.
    EXPECT_FALSE(dshow::WriteCompressorCache(std::string(64 * 1024 + 1, 'x')));
    EXPECT_EQ(ReadWholeFile(path), "new text");
}

// A recording's compressor that fails drops the kept result; other failures leave it.
TEST_F(CacheFile, IsDroppedWhenARecordingsCompressorFails)
{
    gst_init(nullptr, nullptr);
    {
        WriteWholeFile(path, "kept");
        // No pipeline is needed for this case: asking for a compressor that does not exist returns
        // null and drops the file at once.
        EXPECT_EQ(dshow::NewCompressor({"nosuchenc", "", false}), nullptr);
        EXPECT_FALSE(fs::exists(path)) << "a listed compressor that cannot be made";
    }
    // Both failing cases end in an error on the bus. They differ only in which element raised it,
    // and only the compressor's own failure may cost the kept file.
    const struct {
        const char* what;
        const char* settings;  // of the compressor: identity stands in for an encoder
        const char* after;     // settings of an identity behind it
        bool dropped;
    } cases[] = {
        {"runs to its end", "", "", false},
        {"the compressor fails", "error-after=2", "", true},
        {"something behind it fails", "", "error-after=2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteWholeFile(path, "kept");
        IBaseFilter* filter = dshow::NewCompressor({"identity", c.settings, false});
        ASSERT_NE(filter, nullptr);
        GstElement* pipeline = gst_pipeline_new(nullptr);
        GstElement* source = gst_element_factory_make("audiotestsrc", nullptr);
        // Five buffers are enough for an identity set to fail after two, so its error comes before
        // the stream can end.
        g_object_set(source, "num-buffers", 5, nullptr);
        GstElement* after = gst_element_factory_make("identity", nullptr);
        dshow::SetProperties(after, c.after);
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        GstElement* compressor = dshow::AsFilter(filter)->Element();
        gst_bin_add_many(GST_BIN(pipeline), source, compressor, after, sink, nullptr);
        ASSERT_TRUE(gst_element_link_many(source, compressor, after, sink, nullptr));
        ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
        // Waits for the end or an error, whichever is first. After 30 seconds it returns null,
        // which fails the test instead of hanging it.
        GstMessage* ended = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                       static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        ASSERT_NE(ended, nullptr);
        // An error is expected where either identity was told to fail, the end of the stream where
        // neither was.
        EXPECT_EQ(GST_MESSAGE_TYPE(ended) == GST_MESSAGE_ERROR, c.dropped || *c.after != '\0');
        gst_message_unref(ended);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        // Taken out once the pipeline has stopped, so the bin gives up its hold on the element
        // before the filter that supplied it is released.
        gst_bin_remove(GST_BIN(pipeline), compressor);
        gst_object_unref(pipeline);
        filter->Release();
        // Checked only after the teardown, so stopping the pipeline or releasing the filter must
        // not drop the file either.
        EXPECT_EQ(fs::exists(path), !c.dropped);
    }
}

}  // namespace
