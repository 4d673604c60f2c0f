#include "platform/win32/files.h"
#include "platform/win32/module.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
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
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        char data[300] = {};
        DWORD written = 0;
        const BOOL ok = WriteFile(file, data, sizeof data, &written, nullptr);
        CloseHandle(file);
        _exit(!ok && written == 100 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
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

TEST(Module, FileNameIsCutToTheBuffer)
{
    char full[MAX_PATH];
    const DWORD length = GetModuleFileName(nullptr, full, MAX_PATH);
    ASSERT_GT(length, 4u);
    EXPECT_EQ(std::strlen(full), length);
    char small[5];
    EXPECT_EQ(GetModuleFileName(nullptr, small, sizeof small), 4u);
    EXPECT_EQ(std::string(small), std::string(full, 4));
}
