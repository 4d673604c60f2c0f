// The counter file as users and other programs leave it: odd text, odd sizes,
// things that are not files, and files the program may not read.
#include "recording/counter_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "recording/output_names.h"
#include "tests/support/temp_folder.h"

namespace {

// No case expects 17 from a file, so finding 17 after a read means that the counter was left
// alone.
constexpr int kBefore = 17;  // the counter in memory before a read

// NUL and newline are spelled out because they would be lost in a failure message; long contents
// are reduced to their size.
std::string Shown(const std::string& content)
{
    if (content.size() > 40) return "<" + std::to_string(content.size()) + " bytes>";
    std::string shown;
    for (char c : content) {
        if (c == '\0') shown += "\\0";
        else if (c == '\n') shown += "\\n";
        else shown += c;
    }
    return "\"" + shown + "\"";
}

struct Read {
    int counter;
    std::string fileAfter;
};

// ReadCounter may write as well as read, so the file is read back afterwards. Each call uses a new
// folder, so no case sees a file left by another.
Read ReadFrom(const std::string& content)
{
    TempFolder folder;
    const std::string path = folder.File("ruvo.inf");
    WriteWholeFile(path, content);
    int counter = kBefore;
    ReadCounter(&counter, path.c_str());
    return {counter, ReadWholeFile(path)};
}

}  // namespace

// Leading blanks are skipped, one sign may follow, and digits are taken up to the first other
// character: "0x10" gives 0 and "3.9" gives 3. Blank content counts as 0 and the file becomes "0".
// Text without a number, or a number outside int, changes neither counter nor file.
TEST(CounterInput, OddTextIsReadAsTheDecimalReadDoes)
{
    // Built by count, because a string made from a C literal would end at the NUL.
    const std::string nul(1, '\0');
    // The large values would look valid if cut to 32 bits: 4294967296 would turn into 0 and
    // 18446744073709551617, which is 2^64 + 1, into 1. They have to be refused instead.
    const struct {
        std::string content;
        std::optional<int> counter;  // nullopt: not a number, the counter keeps its value
        bool rewrittenAsZero;
    } cases[] = {
        {"", 0, true},
        {"   ", 0, true},
        {"\r\n\t\v\f", 0, true},
        {"  12\n", 12, false},
        {"\v\f\r 9", 9, false},
        {"-1", -1, false},
        {"-0", 0, false},
        {"+5", 5, false},
        {"- 5", std::nullopt, false},
        {"--5", std::nullopt, false},
        {"99999", 99999, false},
        {"100000", 100000, false},
        {"2147483647", INT_MAX, false},
        {"-2147483648", INT_MIN, false},
        {"2147483648", std::nullopt, false},
        {"-2147483649", std::nullopt, false},
        {"4294967296", std::nullopt, false},
        {"18446744073709551617", std::nullopt, false},
        {std::string(1000, '9'), std::nullopt, false},
        {"-" + std::string(1000, '9'), std::nullopt, false},
        {std::string(1000, '0') + "42", 42, false},
        {"abc", std::nullopt, false},
        {"12abc", 12, false},
        {"0x10", 0, false},
        {"1e3", 1, false},
        {"3.9", 3, false},
        {"1 2", 1, false},
        {nul, std::nullopt, false},
        {nul + "5", std::nullopt, false},
        {"5" + nul + "6", 5, false},
        {"\xef\xbb\xbf" "7", std::nullopt, false},  // a byte order mark
        {"\xa0" "7", std::nullopt, false},          // a no-break space is no blank here
        {"\xd9\xa1\xd9\xa2", std::nullopt, false},  // Arabic-Indic digits
    };
    for (const auto& c : cases) {
        const Read got = ReadFrom(c.content);
        EXPECT_EQ(got.counter, c.counter.value_or(kBefore)) << Shown(c.content);
        EXPECT_EQ(got.fileAfter, c.rewrittenAsZero ? std::string("0") : c.content) << Shown(c.content);
    }
}

TEST(CounterInput, MegabyteFilesAreReadOnlyAsFarAsTheNumber)
{
    // 4194304 bytes, enough for a read that slows down sharply with the length to exceed the time
    // limit below.
    constexpr size_t kSize = 4u << 20;
    const struct {
        const char* what;
        std::string content;
        std::optional<int> counter;
        bool rewrittenAsZero;
    } cases[] = {
        {"blanks, then a number", std::string(kSize, ' ') + "7", 7, false},
        {"only blanks", std::string(kSize, '\n'), 0, true},
        {"digits without end", std::string(kSize, '9'), std::nullopt, false},
        {"a number, then junk", "5" + std::string(kSize, 'x'), 5, false},
        {"NUL bytes", std::string(kSize, '\0'), std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const Read got = ReadFrom(c.content);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(got.counter, c.counter.value_or(kBefore)) << c.what;
        if (c.rewrittenAsZero) EXPECT_EQ(got.fileAfter, "0") << c.what;
        else EXPECT_TRUE(got.fileAfter == c.content) << c.what << ": the file is left as it was";
        // The time covers the whole of ReadFrom, so writing the file and reading it back count
        // too.
        EXPECT_LT(took, std::chrono::seconds(2)) << c.what;
    }
}

// A file that cannot be opened sets the counter to 0, unlike unreadable text in a file that can be
// opened, which leaves the counter at its old value.
TEST(CounterInput, WhatIsNotAReadableFileGivesZeroAndIsLeftAlone)
{
    TempFolder folder;

    // A folder where the file should be: nothing can be read or written there.
    const std::string asFolder = folder.File("folder/ruvo.inf");
    std::filesystem::create_directories(asFolder);
    int counter = kBefore;
    ReadCounter(&counter, asFolder.c_str());
    EXPECT_EQ(counter, 0);
    EXPECT_TRUE(std::filesystem::is_directory(asFolder));
    // Writing to a folder has to fail quietly and leave the folder in place.
    WriteCounter(&counter, asFolder.c_str());
    EXPECT_TRUE(std::filesystem::is_directory(asFolder));

    // A file where the folder should be.
    const std::string file = folder.File("plain");
    WriteWholeFile(file, "41");
    const std::string underFile = file + "/ruvo.inf";
    counter = kBefore;
    ReadCounter(&counter, underFile.c_str());
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(ReadWholeFile(file), "41");

    // A path too long for the system.
    const std::string tooLong = folder.Path() + "/" + std::string(5000, 'd') + "/ruvo.inf";
    counter = kBefore;
    ReadCounter(&counter, tooLong.c_str());
    EXPECT_EQ(counter, 0);
    // The two entries are "folder" and "plain", both made by the test itself.
    EXPECT_EQ(folder.EntryCount(), 2u) << "nothing was created";
}

TEST(CounterInput, AFileThatMayNotBeRead)
{
    TempFolder folder;
    const std::string path = folder.File("ruvo.inf");
    WriteWholeFile(path, "41");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    int counter = kBefore;
    ReadCounter(&counter, path.c_str());
    // Permission bits do not bind root, so the outcome depends on who runs the test.
    if (::geteuid() == 0) {
        // Root reads it all the same.
        EXPECT_EQ(counter, 41);
    } else {
        // Neither read nor rewritten: the number in it survives.
        EXPECT_EQ(counter, 0);
    }
    ::chmod(path.c_str(), 0600);
    // The mode is restored just before, since otherwise this read would be refused too.
    EXPECT_EQ(ReadWholeFile(path), "41");
}

TEST(CounterInput, EveryNumberWrittenIsReadBack)
{
    TempFolder folder;
    const std::string path = folder.File("ruvo.inf");
    // INT_MIN is the hard one: its magnitude does not fit an int, so code that negates the value
    // first would overflow.
    for (const int value : {0, 1, -1, 99999, 100000, INT_MAX, INT_MIN, INT_MIN + 1}) {
        WriteCounter(&value, path.c_str());
        EXPECT_EQ(ReadWholeFile(path), std::to_string(value));
        int counter = kBefore;
        ReadCounter(&counter, path.c_str());
        EXPECT_EQ(counter, value);
    }
}

TEST(CounterInput, TheLastNumberIsNotReusedWhenItsFileExists)
{
    TempFolder folder;
    // In an empty folder the number asked for is free and comes back unchanged; only an existing
    // file makes the search move on.
    EXPECT_EQ(FindFreeAviNumber(folder.Path(), INT_MAX), INT_MAX);
    WriteWholeFile(folder.File("ruvo-2147483647.avi"), "the recording of the last number");
    const int n = FindFreeAviNumber(folder.Path(), INT_MAX);
    EXPECT_NE(n, INT_MAX) << "it would be overwritten";
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + std::string(AviFileName(n))));
    EXPECT_EQ(n, INT_MIN) << "the number goes round as the 32-bit counter does";
}
