/*
 * Checks that pictures are saved as 24-bit BMP files and that a save replaces its target whole or
 * leaves it alone. Generated pixels go through SaveBitmap and the file is read back byte by byte,
 * and once by Pillow. Forked children stand in for writers that fail, still run or have ended,
 * because a file size limit or an early exit would otherwise hit the test process itself. Their
 * leftovers are then given to RemoveStaleTemporaryFiles, which goes by the process id in the file
 * name.
 */
#include "stills/bitmap_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/win32/files.h"
#include "tests/support/temp_folder.h"

namespace {

// The rows carry no padding: every width used here is a multiple of 4, so width * 3 already meets
// BMP's four-byte row alignment. Pictures of one size with seeds 1 and 2 differ in every byte.
std::vector<BYTE> Picture(int width, int height, BYTE seed)
{
    std::vector<BYTE> bits(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < bits.size(); ++i)
        bits[i] = static_cast<BYTE>(i * 7 + seed);
    return bits;
}

// Reads a little-endian value of at most four bytes: 0x42 followed by 0x4D gives 0x4D42. The cast
// to BYTE comes first so that a char above 0x7F is not sign-extended into the higher bits.
unsigned Field(const std::string& file, size_t offset, size_t size)
{
    unsigned value = 0;
    for (size_t k = 0; k < size; ++k)
        value |= static_cast<unsigned>(static_cast<BYTE>(file[offset + k])) << (8 * k);
    return value;
}

}  // namespace

TEST(SaveBitmap, WritesHeaderAndPixelsForEveryPictureSize)
{
    const struct {
        int width, height;
        // 54 header bytes plus width * height * 3: 320 x 240 gives 54 + 230400 = 230454.
        size_t fileSize;
    } sizes[] = {{320, 240, 230454}, {640, 480, 921654}, {800, 600, 1440054},
                 {1280, 960, 3686454}, {1600, 1200, 5760054}};
    TempFolder folder;
    for (const auto& s : sizes) {
        const std::vector<BYTE> bits = Picture(s.width, s.height, 3);
        // The same name in every pass, so from the second size on the save also replaces a smaller
        // picture.
        const std::string path = folder.File("picture.bmp");
        ASSERT_TRUE(SaveBitmap(bits.data(), path.c_str(), s.width, s.height));
        const std::string file = ReadWholeFile(path);
        ASSERT_EQ(file.size(), s.fileSize) << s.width << "x" << s.height;
        // The 14-byte file header and the 40-byte info header, field by field; the pixels start at
        // 54. A positive height marks the rows as stored bottom-up.
        const struct {
            size_t offset, size;
            unsigned value;
        } fields[] = {{0, 2, 0x4D42},       {2, 4, unsigned(s.fileSize)}, {6, 2, 0},  {8, 2, 0},
                      {10, 4, 54},          {14, 4, 40},  {18, 4, unsigned(s.width)}, {22, 4, unsigned(s.height)},
                      {26, 2, 1},           {28, 2, 24},  {30, 4, 0},                 {34, 4, 0},
                      {38, 4, 0},           {42, 4, 0},   {46, 4, 0},                 {50, 4, 0}};
        for (const auto& f : fields)
            EXPECT_EQ(Field(file, f.offset, f.size), f.value) << "offset " << f.offset;
        EXPECT_EQ(0, std::memcmp(file.data() + 54, bits.data(), bits.size())) << "pixels unchanged";
        EXPECT_EQ(folder.EntryCount(), 1u) << "no temporary file left";
    }
}

TEST(SaveBitmap, SecondSaveReplacesTheFirst)
{
    TempFolder folder;
    const std::string path = folder.File("twice.bmp");
    // Equal sizes mean the length cannot tell the two saves apart; only the pixel comparison can.
    const std::vector<BYTE> first = Picture(320, 240, 1), second = Picture(320, 240, 2);
    ASSERT_TRUE(SaveBitmap(first.data(), path.c_str(), 320, 240));
    ASSERT_TRUE(SaveBitmap(second.data(), path.c_str(), 320, 240));
    const std::string file = ReadWholeFile(path);
    ASSERT_EQ(file.size(), 54 + second.size());
    EXPECT_EQ(0, std::memcmp(file.data() + 54, second.data(), second.size()));
    EXPECT_EQ(folder.EntryCount(), 1u);
}

TEST(SaveBitmap, MissingFolderGivesNoFileAndFalse)
{
    TempFolder folder;
    const std::vector<BYTE> bits = Picture(320, 240, 0);
    EXPECT_FALSE(SaveBitmap(bits.data(), folder.File("no/such/folder.bmp").c_str(), 320, 240));
    EXPECT_EQ(folder.EntryCount(), 0u);
}

TEST(SaveBitmap, FailedWriteKeepsTheOldFile)
{
    TempFolder folder;
    const std::string path = folder.File("kept.bmp");
    // The old picture's 230454 bytes fit under the limit set below, the big one's 5760054 do not.
    const std::vector<BYTE> old = Picture(320, 240, 5), big = Picture(1600, 1200, 6);
    ASSERT_TRUE(SaveBitmap(old.data(), path.c_str(), 320, 240));
    const std::string before = ReadWholeFile(path);

    // The file size limit holds for the whole process, so the failing save runs in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills a process that writes past its limit. Ignored, the write
        // fails with an error instead, which SaveBitmap can report.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000000, 1000000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The code is 0 when the save returned false, as it should here. _exit ends the child at
        // once, without destructors or exit handlers, so it does not run on as a second copy of
        // the test program.
        _exit(SaveBitmap(big.data(), path.c_str(), 1600, 1200) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to judge, so that case fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a shortened write must report failure";
    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_EQ(folder.EntryCount(), 1u) << "the temporary file is removed";
}

TEST(SaveBitmap, FirstPixelIsBottomLeftForAnIndependentReader)
{
    // Bottom row blue, the rest green: a reader that shows the picture upright
    // must find blue at the bottom-left corner and green at the top-left.
    const int width = 320, height = 240;
    std::vector<BYTE> bits(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Pixels are stored blue, green, red, and y = 0 is the first row in memory, which is
            // the bottom one.
            BYTE* p = &bits[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = y == 0 ? 255 : 0;
            p[1] = y == 0 ? 0 : 255;
            p[2] = 0;
        }
    TempFolder folder;
    const std::string path = folder.File("upright.bmp");
    ASSERT_TRUE(SaveBitmap(bits.data(), path.c_str(), width, height));
    // The length is given because the expected bytes contain zeros, which would end a plain C
    // string after the first byte.
    EXPECT_EQ(ReadWholeFile(path).substr(54, 3), std::string("\xff\x00\x00", 3));

    // Pillow counts rows from the top and returns red, green, blue: (0, 239) is the bottom-left
    // corner, and blue reads as (0, 0, 255).
    const std::string command =
        "/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + path +
        "'); print(im.format, im.size, im.getpixel((0, 239)), im.getpixel((0, 0)))\"";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const bool gotLine = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = ::pclose(pipe);
    ASSERT_TRUE(gotLine && status == 0) << "python3-pil is needed (tools/test installs it)";
    EXPECT_STREQ(line, "BMP (320, 240) (0, 0, 255) (0, 255, 0)\n");
}

// A still's temporary file outlives its writer only when that was killed: the
// next start removes those whose writer has gone, and nothing else.
TEST(SaveBitmap, TemporaryFilesOfEndedWritersAreRemoved)
{
    // The child must be waited for as well as ended: until then it stays a zombie and its process
    // id remains in use.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    // Sleeps until it is killed after the cleanup; killed any earlier, its file would count as
    // left by an ended writer.
    const pid_t running = ::fork();
    if (running == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::string gone = std::to_string(ended), alive = std::to_string(running), mine = std::to_string(::getpid());
    // Only a full match with an ended writer's id may go. The near misses have a letter for the
    // final number, a longer suffix or no leading dot.
    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {".capture-" + gone + "-0.part", true},
        {".capture-snap-" + gone + "-15.part", true},
        {".capture-" + alive + "-2.part", false},  // being written now
        {".capture-" + mine + "-3.part", false},
        {".capture-" + gone + "-x.part", false},
        {".capture-" + gone + "-1.partial", false},
        {"capture-" + gone + "-1.part", false},
        {"TimerCap.bmp", false},
    };
    TempFolder folder;
    for (const Case& c : cases) WriteWholeFile(folder.File(c.name), "picture");
    RemoveStaleTemporaryFiles(folder.Path().c_str());
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(folder.File(c.name)), !c.removed) << c.name;
}

// A writer ended while its picture was being written leaves the layer's
// temporary file beside the target; the next start finds and removes it.
TEST(SaveBitmap, ReplacementCutShortByItsWritersEndIsRemovedAtTheNextStart)
{
    TempFolder folder;
    const std::string target = folder.File("TimerCap.bmp");
    WriteWholeFile(target, "old picture");
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // The child exits inside the callback, so WriteReplacementFile never gets to finish: the
        // two bytes stay in the temporary file and the target keeps its old content.
        WriteReplacementFile(target.c_str(), [](HANDLE file) {
            DWORD written = 0;
            WriteFile(file, "BM", 2, &written, nullptr);
            ::_exit(0);  // killed part way
            return TRUE;
        });
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_EQ(folder.EntryCount(), 2u) << "the cut-short temporary is left";
    // The writer has been waited for by now, so its process id no longer names a live process.
    RemoveStaleTemporaryFiles(folder.Path().c_str());
    EXPECT_EQ(folder.EntryCount(), 1u);
    EXPECT_EQ(ReadWholeFile(target), "old picture");
}
