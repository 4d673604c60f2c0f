/*
 * Checks how a counter is kept as decimal text in a file. A table drives ReadCounter over missing,
 * blank, malformed and out-of-range contents, comparing both the counter it leaves and the file
 * afterwards. WriteCounter is then run over a longer old text and against a folder that does not
 * exist.
 */
#include "recording/counter_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/temp_folder.h"

TEST(CounterFile, ReadsAsTheDecimalReadDoes)
{
    const int before = 17;
    const struct {
        std::optional<std::string> content;  // nullopt: no file
        int counter;
        // Reading can write: a missing or blank file becomes "0", while other contents stay byte
        // for byte, even "  7\n" and text that gives no number.
        std::string fileAfter;
    } cases[] = {
        {std::nullopt, 0, "0"},
        {"41", 41, "41"},
        {"123456", 123456, "123456"},
        {"-3", -3, "-3"},
        {"abc", before, "abc"},
        {"", 0, "0"},
        {" \t\n", 0, "0"},
        {"  7\n", 7, "  7\n"},
        {"12abc", 12, "12abc"},
        {"-", before, "-"},
        {"2147483647", 2147483647, "2147483647"},
        {"-2147483648", -2147483647 - 1, "-2147483648"},
        {"2147483648", before, "2147483648"},
        {"99999999999", before, "99999999999"},
        {"-99999999999999999999999", before, "-99999999999999999999999"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const std::string path = folder.File("ruvo.inf");
        if (c.content)
            WriteWholeFile(path, *c.content);
        // Starts at 17, which no case stores, so an untouched counter differs from one set to 0.
        // "2147483648", one past the int range, leaves 17.
        int counter = before;
        ReadCounter(&counter, path.c_str());
        const std::string shown = c.content ? "\"" + *c.content + "\"" : "missing";
        EXPECT_EQ(counter, c.counter) << shown;
        EXPECT_EQ(ReadWholeFile(path), c.fileAfter) << shown;
    }
}

TEST(CounterFile, WriteReplacesTheWholeContent)
{
    TempFolder folder;
    const std::string path = folder.File("ruvo.inf");
    WriteWholeFile(path, "123456789");
    // Shorter than the old text on purpose: overwriting without truncation would leave
    // "-23456789".
    const int counter = -2;
    WriteCounter(&counter, path.c_str());
    EXPECT_EQ(ReadWholeFile(path), "-2");
}

TEST(CounterFile, UnwritableFileIsSkippedQuietly)
{
    TempFolder folder;
    const std::string path = folder.File("missing-folder/ruvo.inf");
    // Not 0, so the 0 expected below must come from the read, even though no file can be created
    // there.
    int counter = 9;
    WriteCounter(&counter, path.c_str());
    ReadCounter(&counter, path.c_str());
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(folder.EntryCount(), 0u);
}
