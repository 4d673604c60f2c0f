/*
 * Checks how recording paths are put together: the numbered file name, the folder cut from a path,
 * the program's own folder and the search for an unused number. The searches run on real files in
 * a temporary folder.
 */
#include "recording/output_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/executable_folder.h"
#include "tests/support/temp_folder.h"

TEST(OutputNames, AviFileNameForANumber)
{
    const struct {
        // The number is zero-padded to five characters with the sign counted, so -5 gives "-0005";
        // a longer one such as 123456 is widened, not cut.
        int n;
        const char* name;
    } cases[] = {{0, "/ruvo-00000.avi"}, {7, "/ruvo-00007.avi"}, {41, "/ruvo-00041.avi"},
                 {-5, "/ruvo--0005.avi"}, {123456, "/ruvo-123456.avi"}};
    for (const auto& c : cases)
        EXPECT_STREQ(AviFileName(c.n), c.name) << c.n;
}

TEST(OutputNames, FolderOfAPath)
{
    const struct {
        const char *path, *folder;
    } cases[] = {{"/home/user/videos/ruvo-00001.avi", "/home/user/videos"},
                 {"/ruvo.avi", ""},
                 {"ruvo.avi", ""},
                 {"", ""},
                 {"a/b/", "a/b"}};
    for (const auto& c : cases)
        EXPECT_STREQ(FolderOfPath(c.path), c.folder) << c.path;
    // The file name brings its own slash, so the folder must come without one; an empty folder
    // therefore gives a path at the root.
    EXPECT_STREQ(FolderOfPath("no-separator") + AviFileName(41), "/ruvo-00041.avi");
}

TEST(OutputNames, ExecutableFolderHoldsTheRunningProgram)
{
    // The kernel's link to the running executable gives an expected value that does not depend on
    // the working directory.
    const auto program = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(ExecutableFolder(), program.parent_path().string());
}

TEST(OutputNames, FreeNumberSkipsExistingFiles)
{
    TempFolder folder;
    EXPECT_EQ(FindFreeAviNumber(folder.Path(), 7), 7);
    WriteWholeFile(folder.File("ruvo-00007.avi"), "x");
    WriteWholeFile(folder.File("ruvo-00008.avi"), "x");
    // Leaves a gap at 9: a search from 7 passes 7 and 8 and stops there, not one past the highest
    // number. The start itself counts as a candidate.
    WriteWholeFile(folder.File("ruvo-00010.avi"), "x");
    EXPECT_EQ(FindFreeAviNumber(folder.Path(), 7), 9);
    EXPECT_EQ(FindFreeAviNumber(folder.Path(), 10), 11);
    EXPECT_EQ(FindFreeAviNumber(folder.Path() + "/missing", 7), 7);
}
