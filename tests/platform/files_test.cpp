/*
 * Exercises Win32-style file calls and the module name lookup with GoogleTest, using real files on
 * a POSIX system. Tests that need the disk build their own TempFolder, so they share no paths and
 * can run in any order. They drive a call, then look at the result from outside: by reading files
 * back, asking for attributes or counting what is left in the folder. The short-write test moves
 * its work into a child process because the limit it needs applies process-wide.
 */
#include "platform/win32/files.h"
#include "platform/win32/module.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_folder.h"

TEST(Files, CreateNewRefusesAnExistingFile)
{
    TempFolder folder;
    const std::string path = folder.File("a");
    HANDLE first = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_EQ(CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
}

TEST(Files, WriteFileReportsAShortWrite)
{
    TempFolder folder;
    const std::string path = folder.File("limited");
    // The size limit and the ignored signal change the whole process, so a child takes them and
    // the test runner keeps its own settings.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Crossing the file size limit raises SIGXFSZ, which kills the process by default.
        // Ignored, it lets the write come back with an error that WriteFile can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // 300 bytes are offered and 100 fit, so WriteFile must return false and still report the
        // 100 that reached the file.
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        char data[300] = {};
        DWORD written = 0;
        const BOOL ok = WriteFile(file, data, sizeof data, &written, nullptr);
        CloseHandle(file);
        // The verdict travels as the exit status, since a failed expectation in the child would
        // not reach the parent. _exit also skips exit handlers and buffered output inherited from
        // the runner.
        _exit(!ok && written == 100 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first; a child
    // killed by a signal fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Files, MoveReplacesTheTargetAndDeleteRemoves)
{
    TempFolder folder;
    WriteWholeFile(folder.File("new"), "new");
    WriteWholeFile(folder.File("old"), "old");
    EXPECT_FALSE(MoveFileEx(folder.File("new").c_str(), folder.File("old").c_str(), 0)) << "only replacing moves";
    EXPECT_TRUE(MoveFileEx(folder.File("new").c_str(), folder.File("old").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadWholeFile(folder.File("old")), "new");
    EXPECT_EQ(GetFileAttributes(folder.File("new").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributes(folder.Path().c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(DeleteFile(folder.File("old").c_str()));
    EXPECT_FALSE(DeleteFile(folder.File("old").c_str()));
}

TEST(Files, PathFolderIsTheTextBeforeTheLastSlash)
{
    const struct {
        const char* path;
        const char* folder;
        BOOL found;
    } cases[] = {
        {"/home/user/TimerCap.bmp", "/home/user", TRUE},
        {"/TimerCap.bmp", "", TRUE},  // the root: folder + "/" + name is the path again
        {"pictures/a.bmp", "pictures", TRUE},
        {"a/b/", "a/b", TRUE},
        {"TimerCap.bmp", "", FALSE},
        {"", "", FALSE},
        {nullptr, "", FALSE},
    };
    for (const auto& c : cases) {
        // Starting from old text shows that the result is overwritten even when no folder is
        // found.
        std::string folder = "left over";
        EXPECT_EQ(GetPathFolder(c.path, folder), c.found) << (c.path ? c.path : "null");
        EXPECT_EQ(folder, c.folder) << (c.path ? c.path : "null");
    }
}

// The replacement is written beside its target and only a complete one takes
// its place; what the writer leaves behind is never the target nor a stray file.
TEST(Files, ReplacementFileReplacesOnlyWhenComplete)
{
    TempFolder folder;
    const std::string target = folder.File("picture.bmp");
    WriteWholeFile(target, "old");
    std::string writtenTo;
    // Builds a writer callback. text and answer are captured by value because these parameters are
    // gone by the time the callback runs; the locals of the test outlive it and go by reference.
    auto write = [&](const char* text, BOOL answer) {
        return [&, text, answer](HANDLE file) {
            // The temporary exists only during the write, so its path is noted from inside the
            // callback for the name checks further down.
            for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
                if (entry.path().filename() != "picture.bmp") writtenTo = entry.path().string();
            EXPECT_EQ(ReadWholeFile(target), "old") << "the target is untouched while written";
            DWORD written = 0;
            EXPECT_TRUE(WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr));
            return answer;
        };
    };

    EXPECT_FALSE(WriteReplacementFile(target.c_str(), write("broken", FALSE)));
    EXPECT_EQ(ReadWholeFile(target), "old") << "a failed write keeps the old file";
    EXPECT_EQ(folder.EntryCount(), 1u) << "and leaves no temporary";

    EXPECT_TRUE(WriteReplacementFile(target.c_str(), write("new", TRUE)));
    EXPECT_EQ(ReadWholeFile(target), "new");
    EXPECT_EQ(folder.EntryCount(), 1u);
    const std::string name = std::filesystem::path(writtenTo).filename().string();
    EXPECT_EQ(std::filesystem::path(writtenTo).parent_path(), std::filesystem::path(folder.Path())) << writtenTo;
    // rfind with start position 0 can match only at the front, which makes this a prefix test: the
    // process id is part of the name.
    EXPECT_EQ(name.rfind(".capture-" + std::to_string(::getpid()) + "-", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 5), ".part") << name;

    const std::string missing = folder.File("no-such-folder/picture.bmp");
    bool called = false;
    EXPECT_FALSE(WriteReplacementFile(missing.c_str(), [&](HANDLE) {
        called = true;
        return TRUE;
    }));
    EXPECT_FALSE(called) << "no file to write in a folder that does not exist";
    EXPECT_EQ(folder.EntryCount(), 1u);
}

TEST(Module, FileNameIsCutToTheBuffer)
{
    char full[MAX_PATH];
    const DWORD length = GetModuleFileName(nullptr, full, MAX_PATH);
    // The path must be longer than four characters, or the small buffer below would not force a
    // cut.
    ASSERT_GT(length, 4u);
    EXPECT_EQ(std::strlen(full), length);
    char small[5];
    // Five bytes hold four characters and the terminator; the return value counts the characters
    // without the terminator.
    EXPECT_EQ(GetModuleFileName(nullptr, small, sizeof small), 4u);
    EXPECT_EQ(std::string(small), std::string(full, 4));
}
