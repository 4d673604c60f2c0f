/*
 * Checks an enlarger that doubles a frame of 3-byte pixels in both directions, on every
 * implementation path the CPU can run. Parameterized suites call one path at a time and compare
 * its output with values worked out by hand or with a slow byte-by-byte reference. Sources lie in
 * vectors or in mapped buffers bordered by inaccessible pages, so that an overread crashes the
 * test. Destinations are mostly prefilled with a known pattern, because the last two destination
 * rows are never written and have to keep what they held.
 */
#include "frames/upscale2x.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The parameterized suites and the fallback test take their paths from this array, so a new path
// needs an entry here and a case in PathName before it is tested by name.
constexpr Upscale2xPath kAllPaths[] = {Upscale2xPath::Portable, Upscale2xPath::Ssse3, Upscale2xPath::Avx2};

// The text becomes part of googletest parameter names, which may hold only letters, digits and
// underscores and must differ within a suite.
std::string PathName(Upscale2xPath path)
{
    switch (path) {
    case Upscale2xPath::Portable: return "Portable";
    case Upscale2xPath::Ssse3: return "Ssse3";
    case Upscale2xPath::Avx2: return "Avx2";
    }
    return "Unknown";
}

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function only the helper would end and the test would run on. The do/while makes it one
// statement.
#define SKIP_UNLESS_AVAILABLE(path)                                                                          \
    do {                                                                                                     \
        if (!Upscale2xPathAvailable(path))                                                                   \
            GTEST_SKIP() << PathName(path) << " is not supported by this CPU";                               \
    } while (false)

// The enlarger as the formula states it, one destination byte at a time:
// D = ((4 - bi - bj) * A + bi * B + bj * C) / 4 for rows 0 .. 2H-3, with the
// rows a short source cannot feed set to black.
void ReferenceUpscale(const BYTE* src, size_t srcLen, int width, int height, BYTE* dst)
{
    // Signed arithmetic matters for the loop bound below: h = 1 gives 2 * h - 3 = -1 and no row is
    // written, where an unsigned type would wrap to a huge bound.
    const long long w = width;
    const long long h = height;
    // Whole source rows present, at most h; a partial row counts for nothing. With w = 67 a row
    // takes 201 bytes, so srcLen = 301 holds one row.
    const long long held = std::min<long long>(h, static_cast<long long>(srcLen / (3 * w)));
    for (long long i = 0; i <= 2 * h - 3; ++i) {
        for (long long j = 0; j < 2 * w; ++j) {
            // (x, y) is the source pixel and bi, bj tell which half of it is meant. Destination
            // row 3, column 5 comes from y = 1, x = 2 with bi = bj = 1, so A weighs 2 and B and C
            // weigh 1 each.
            const long long y = i / 2, x = j / 2, bi = i % 2, bj = j % 2;
            for (long long k = 0; k < 3; ++k) {
                BYTE& d = dst[3 * (i * 2 * w + j) + k];
                // Source row y is enlarged only when row y + 1 is held too. With held = 2, rows 0
                // and 1 are computed and row 2 onward is black; with held = 0 or 1 the bound is
                // negative and all rows are black. The test comes before the reads, so they stay
                // within the held rows.
                if (i > 2 * held - 3) {
                    d = 0;
                    continue;
                }
                const int A = src[3 * (y * w + x) + k];
                const int B = src[3 * ((y + 1) * w + x) + k];
                // The right neighbour is simply the next three bytes, with no clamping at the row
                // end: in the last column it is the first pixel of row y + 1.
                const int C = src[3 * (y * w + x) + 3 + k];
                // The weights add up to 4, so the sum is at most 4 * 255 = 1020 and the quotient
                // fits a byte. The division truncates: (3 * 255 + 0) / 4 = 191.
                d = static_cast<BYTE>(((4 - bi - bj) * A + bi * B + bj * C) / 4);
            }
        }
    }
}

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// Bytes with an inaccessible page right after the last one (or right before
// the first), so that reading one byte too far faults.
class GuardedBytes {
public:
    // Only the named side is tight. The size is seldom a whole number of pages, so the slack bytes
    // on the other side stay readable and an overread there goes unnoticed.
    enum class Guard { After, Before };

    // Layout: one guard page, the data pages, one guard page. ASSERT macros cannot be used in a
    // constructor, so a failed mapping is recorded and data() stays null; callers check for that
    // before they use it.
    GuardedBytes(size_t size, Guard guard)
    {
        const size_t page = PageSize();
        // Rounds up to whole pages. Size 0 gives no data pages, and data_ then points at the
        // second guard page: not null, but any read through it faults.
        const size_t dataPages = (size + page - 1) / page;
        length_ = (dataPages + 2) * page;
        void* base = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) {
            ADD_FAILURE() << "mmap failed";
            return;
        }
        base_ = static_cast<BYTE*>(base);
        const bool guarded =
            mprotect(base_, page, PROT_NONE) == 0 && mprotect(base_ + length_ - page, page, PROT_NONE) == 0;
        EXPECT_TRUE(guarded) << "mprotect failed";
        // With 4096-byte pages and 10 bytes guarded After, length_ is 12288 and the data starts at
        // offset 8182; its last byte is at 8191 and the guard page begins at 8192.
        data_ = guard == Guard::After ? base_ + length_ - page - size : base_ + page;
    }
    ~GuardedBytes()
    {
        if (base_ != nullptr) munmap(base_, length_);
    }
    // A copy would unmap the same range a second time.
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    BYTE* data() { return data_; }

private:
    BYTE* base_ = nullptr;
    size_t length_ = 0;
    BYTE* data_ = nullptr;
};

// The same seed gives the same bytes on each run, so a failure can be repeated. With low = 1 no
// byte is 0, which lets a test read 0 in the output as black or not written.
std::vector<BYTE> RandomBytes(size_t n, unsigned seed, int low = 0, int high = 255)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(low, high);
    std::vector<BYTE> v(n);
    for (BYTE& b : v)
        b = static_cast<BYTE>(dist(rng));
    return v;
}

size_t SrcBytes(int w, int h) { return 3 * static_cast<size_t>(w) * static_cast<size_t>(h); }
// Four times the source: 2W by 2H pixels of 3 bytes, without row padding. It includes the two rows
// that are never written, so 640x480 needs 3686400 bytes.
size_t DstBytes(int w, int h) { return 12 * static_cast<size_t>(w) * static_cast<size_t>(h); }

// Destination rows first..last (6W bytes each) hold nothing but value.
::testing::AssertionResult RowsAre(const std::vector<BYTE>& dst, int w, int first, int last, BYTE value)
{
    const size_t row = 6 * static_cast<size_t>(w);
    // A range whose last row lies before its first is empty and passes; the source length test
    // relies on this when no row is black.
    for (int i = first; i <= last; ++i) {
        for (size_t n = 0; n < row; ++n) {
            if (dst[i * row + n] != value) {
                return ::testing::AssertionFailure() << "row " << i << " byte " << n << " is "
                                                     << int(dst[i * row + n]) << ", expected " << int(value);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

class Upscale2xPathTest : public ::testing::TestWithParam<Upscale2xPath> { };

TEST_P(Upscale2xPathTest, EnlargesTheWorkedExample)
{
    SKIP_UNLESS_AVAILABLE(GetParam());
    // Each pixel's three bytes are alike: 0 100 / 200 40.
    const BYTE values[] = {0, 100, 200, 40};
    std::vector<BYTE> src;
    for (BYTE v : values)
        src.insert(src.end(), 3, v);
    std::vector<BYTE> dst(DstBytes(2, 2), 0xAB);

    Upscale2xWith(GetParam(), src.data(), src.size(), 2, 2, dst.data());

    // Row 0: (3*0 + 100)/4 = 25, and at the right edge (3*100 + 200)/4 = 125, where 200 is the
    // first pixel of the next row. Row 1: (3*0 + 200)/4 = 50, (2*0 + 200 + 100)/4 = 75, (3*100 +
    // 40)/4 = 85, (2*100 + 40 + 200)/4 = 110.
    const BYTE expected[2][4] = {{0, 25, 100, 125}, {50, 75, 85, 110}};
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(dst[3 * (i * 4 + j) + k], expected[i][j])
                    << "row " << i << " column " << j << " byte " << k;
            }
        }
    }
    EXPECT_TRUE(RowsAre(dst, 2, 2, 3, 0xAB));
}

// Row 0 alternates pixels a and c, row 1 is all b, so every phase of every
// pixel in the vector-wide middle of the frame has a known value.
struct PhaseCase {
    BYTE a, b, c;
    // Right half of the even row at an a pixel and at a c pixel; left and right
    // halves of the odd row at an a pixel, then at a c pixel.
    BYTE evenA, evenC, oddALeft, oddARight, oddCLeft, oddCRight;
};

// The expected values are written out in the table, so this test does not depend on
// ReferenceUpscale.
TEST_P(Upscale2xPathTest, TruncatesEveryPhase)
{
    SKIP_UNLESS_AVAILABLE(GetParam());
    // For a = 255, b = c = 0: an a pixel gives 765/4 = 191 on the right of the even row and on the
    // left of the odd row, and 510/4 = 127 on the right of the odd row. A c pixel takes its right
    // neighbour a at weight 1, 255/4 = 63, in both rows.
    const PhaseCase cases[] = {
        // (3*1+2)/4 = 1.25, (3*2+1)/4 = 1.75: both truncate.
        {1, 2, 2, 1, 1, 1, 1, 2, 1},           {255, 255, 255, 255, 255, 255, 255, 255, 255},
        {255, 0, 0, 191, 63, 191, 127, 0, 63}, {0, 255, 255, 63, 191, 63, 127, 255, 191},
        {3, 0, 0, 2, 0, 2, 1, 0, 0},
    };
    // A row is 210 bytes, which leaves a remainder after whole blocks of 16 or 32 bytes, so the
    // end of a row is checked along with its middle.
    constexpr int w = 70;
    for (const PhaseCase& t : cases) {
        SCOPED_TRACE(testing::Message() << "a=" << int(t.a) << " b=" << int(t.b) << " c=" << int(t.c));
        std::vector<BYTE> src(SrcBytes(w, 2));
        for (int x = 0; x < w; ++x) {
            std::fill_n(src.begin() + 3 * x, 3, x % 2 == 0 ? t.a : t.c);
            std::fill_n(src.begin() + 3 * (w + x), 3, t.b);
        }
        std::vector<BYTE> dst(DstBytes(w, 2), 0xAB);

        Upscale2xWith(GetParam(), src.data(), src.size(), w, 2, dst.data());

        // The last source column borrows the next row's first pixel; it is left out.
        for (int x = 0; x < w - 1; ++x) {
            const bool underA = x % 2 == 0;
            const BYTE even[2] = {underA ? t.a : t.c, underA ? t.evenA : t.evenC};
            const BYTE odd[2] = {underA ? t.oddALeft : t.oddCLeft, underA ? t.oddARight : t.oddCRight};
            for (int half = 0; half < 2; ++half) {
                for (int k = 0; k < 3; ++k) {
                    const size_t n = 3 * static_cast<size_t>(2 * x + half) + k;
                    ASSERT_EQ(dst[n], even[half]) << "even row, pixel " << x << " half " << half;
                    // 6 * w bytes make one destination row, so this is the same column one row
                    // down.
                    ASSERT_EQ(dst[6 * w + n], odd[half]) << "odd row, pixel " << x << " half " << half;
                }
            }
        }
    }
}

// The weights always add up to 4, so equal inputs give 4v / 4 = v in each phase, also at the right
// edge where the next row is borrowed.
TEST_P(Upscale2xPathTest, KeepsAUniformSourceUniform)
{
    SKIP_UNLESS_AVAILABLE(GetParam());
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{7, 3}, std::pair{33, 2}}) {
        for (BYTE v : {BYTE{0}, BYTE{77}, BYTE{255}}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " value " << int(v));
            const std::vector<BYTE> src(SrcBytes(w, h), v);
            // XOR with a nonzero constant differs from v for every v (77 becomes 23), so an
            // unwritten byte cannot pass for a written one.
            std::vector<BYTE> dst(DstBytes(w, h), static_cast<BYTE>(v ^ 0x5A));
            Upscale2xWith(GetParam(), src.data(), src.size(), w, h, dst.data());
            EXPECT_TRUE(RowsAre(dst, w, 0, 2 * h - 3, v));
            EXPECT_TRUE(RowsAre(dst, w, 2 * h - 2, 2 * h - 1, static_cast<BYTE>(v ^ 0x5A)));
        }
    }
}

// The source avoids 0 and so does every average of it: a byte still 0
// afterwards was not written.
TEST_P(Upscale2xPathTest, WritesAllButTheLastTwoRows)
{
    SKIP_UNLESS_AVAILABLE(GetParam());
    struct Case {
        int w, h;
        // Rows expected to be written, 2h - 2: 958 for h = 480 and none for h = 1.
        size_t rows;
    };
    for (const Case& c :
         {Case{640, 480, 958}, Case{800, 600, 1198}, Case{5, 1, 0}, Case{1, 2, 2}, Case{3, 3, 4}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const std::vector<BYTE> src = RandomBytes(SrcBytes(c.w, c.h), 7, 1, 255);
        std::vector<BYTE> dst(DstBytes(c.w, c.h), 0);
        Upscale2xWith(GetParam(), src.data(), src.size(), c.w, c.h, dst.data());

        const size_t row = 6 * static_cast<size_t>(c.w);
        const size_t changed = dst.size() - static_cast<size_t>(std::count(dst.begin(), dst.end(), BYTE{0}));
        // The count of nonzero bytes and the check below work together: the first rows hold no 0,
        // and a stray write after them would push the count above c.rows * row.
        EXPECT_EQ(changed, c.rows * row);
        EXPECT_EQ(std::count(dst.begin(), dst.begin() + static_cast<std::ptrdiff_t>(c.rows * row), BYTE{0}),
                  0);
    }
}

TEST_P(Upscale2xPathTest, IgnoresBadArguments)
{
    SKIP_UNLESS_AVAILABLE(GetParam());
    const std::vector<BYTE> src(SrcBytes(4, 4), 9);
    std::vector<BYTE> dst(DstBytes(4, 4), 0xAB);
    struct Case {
        const BYTE* src;
        BYTE* dst;
        int w, h;
    };
    for (const Case& c : {Case{nullptr, dst.data(), 4, 4}, Case{src.data(), nullptr, 4, 4},
                          Case{src.data(), dst.data(), 0, 4}, Case{src.data(), dst.data(), 4, 0},
                          Case{src.data(), dst.data(), -4, 4}, Case{src.data(), dst.data(), 4, -4}}) {
        // The length passed is that of a full 4x4 source even when the pointer is null, so the
        // null pointer has to be noticed by itself.
        Upscale2xWith(GetParam(), c.src, src.size(), c.w, c.h, c.dst);
    }
    EXPECT_TRUE(RowsAre(dst, 4, 0, 7, 0xAB));
}

// Every (A, B, C) byte triple goes through the frame: row 0 alternates a with
// c values, row 1 holds b under each a, one call per a.
TEST_P(Upscale2xPathTest, MatchesTheFormulaForEveryByteTriple)
{
    SKIP_UNLESS_AVAILABLE(GetParam());
    // Each of a pixel's three bytes carries its own (b, c) pair, so 65536 pairs need 21846 pixel
    // pairs. That makes 65538 slots; the last two wrap round to pairs 0 and 1.
    constexpr int pairsPerRow = (65536 + 2) / 3;
    constexpr int w = 2 * pairsPerRow;
    std::vector<BYTE> src(SrcBytes(w, 2));
    std::vector<BYTE> dst(DstBytes(w, 2));
    std::vector<BYTE> expected(DstBytes(w, 2));
    for (int a = 0; a < 256; ++a) {
        for (int m = 0; m < pairsPerRow; ++m) {
            for (int k = 0; k < 3; ++k) {
                // The low byte is c and the high byte is b. For m = 100, k = 1 the value is 301,
                // so c = 45 and b = 1.
                const int bc = (3 * m + k) & 0xFFFF;
                src[3 * (2 * m) + k] = static_cast<BYTE>(a);
                src[3 * (2 * m + 1) + k] = static_cast<BYTE>(bc & 0xFF);
                src[3 * (w + 2 * m) + k] = static_cast<BYTE>(bc >> 8);
                src[3 * (w + 2 * m + 1) + k] = static_cast<BYTE>(~bc);
            }
        }
        ReferenceUpscale(src.data(), src.size(), w, 2, expected.data());
        Upscale2xWith(GetParam(), src.data(), src.size(), w, 2, dst.data());
        // 12 * w bytes are the two rows that a source of height 2 produces.
        ASSERT_TRUE(std::equal(dst.begin(), dst.begin() + 12 * w, expected.begin())) << "a = " << a;
    }
}

// The lambda's argument is googletest's description of the parameter; its member param is the
// value itself.
INSTANTIATE_TEST_SUITE_P(AllPaths, Upscale2xPathTest, ::testing::ValuesIn(kAllPaths),
                         [](const auto& param) { return PathName(param.param); });

// Random frames of awkward sizes against the formula, the source flush against
// an inaccessible page at either end.
struct FrameSize {
    int w, h;
};

class Upscale2xRandomTest
    : public ::testing::TestWithParam<std::tuple<Upscale2xPath, FrameSize, GuardedBytes::Guard>> { };

TEST_P(Upscale2xRandomTest, MatchesTheFormula)
{
    const auto [path, size, guard] = GetParam();
    SKIP_UNLESS_AVAILABLE(path);
    const size_t srcLen = SrcBytes(size.w, size.h);
    GuardedBytes src(srcLen, guard);
    ASSERT_NE(src.data(), nullptr);
    // The seed depends on the size alone (7x3 gives 7003), so every path and both guard sides get
    // the same frame.
    const std::vector<BYTE> bytes = RandomBytes(srcLen, static_cast<unsigned>(size.w * 1000 + size.h));
    std::copy(bytes.begin(), bytes.end(), src.data());
    std::vector<BYTE> dst = RandomBytes(DstBytes(size.w, size.h), 99);
    // Copied before either enlarger runs, so the comparison also covers the last two rows: they
    // match only if both leave the random bytes alone.
    std::vector<BYTE> expected = dst;

    ReferenceUpscale(src.data(), srcLen, size.w, size.h, expected.data());
    Upscale2xWith(path, src.data(), srcLen, size.w, size.h, dst.data());

    const auto diff = std::mismatch(dst.begin(), dst.end(), expected.begin());
    ASSERT_TRUE(diff.first == dst.end())
        << "first difference at destination byte " << (diff.first - dst.begin()) << " (row "
        << (diff.first - dst.begin()) / (6 * size.w) << ")";
}

// Widths sit on and beside multiples of 16 and 32 (31, 32, 33, 64, 65, 96, 97), and the frames of
// height 1 must leave the destination untouched.
constexpr FrameSize kSizes[] = {{1, 1},  {1, 2},  {2, 2},  {3, 3},   {5, 2},   {7, 3},     {8, 1},
                                {13, 3}, {16, 2}, {31, 3}, {32, 2},  {33, 3},  {47, 2},    {64, 2},
                                {65, 3}, {96, 3}, {97, 5}, {200, 7}, {641, 3}, {639, 481}, {640, 480}};

INSTANTIATE_TEST_SUITE_P(
    Sizes, Upscale2xRandomTest,
    ::testing::Combine(::testing::ValuesIn(kAllPaths), ::testing::ValuesIn(kSizes),
                       ::testing::Values(GuardedBytes::Guard::After, GuardedBytes::Guard::Before)),
    [](const auto& param) {
        const FrameSize s = std::get<1>(param.param);
        return PathName(std::get<0>(param.param)) + "_" + std::to_string(s.w) + "x" + std::to_string(s.h) +
               (std::get<2>(param.param) == GuardedBytes::Guard::After ? "_GuardAfter" : "_GuardBefore");
    });

// A source shorter than the frame: the rows it holds completely are enlarged,
// the rest of the written rows turn black, and nothing past srcLen is read.
// Width 64 is whole vector blocks for every path, so there the blocks that
// reach a few bytes into the next row are what the length cuts off. Bytes
// beyond a whole frame change nothing.
struct ShortSource {
    int w;
    int rows;  // whole rows held...
    // Signed: {67, 1, -1} is 200 bytes, one short of a row, so no whole row is held although rows
    // says 1.
    int extra;  // ...plus (or minus) this many bytes
};

constexpr int kShortH = 9;

class Upscale2xSourceLengthTest : public ::testing::TestWithParam<std::tuple<Upscale2xPath, ShortSource>> { };

TEST_P(Upscale2xSourceLengthTest, EnlargesTheHeldRowsAndBlanksTheRest)
{
    const auto [path, c] = GetParam();
    SKIP_UNLESS_AVAILABLE(path);
    const size_t row = 3 * static_cast<size_t>(c.w);
    // The sum is taken in a signed type so that a negative extra subtracts. {67, 0, 0} gives an
    // empty source, where data() points at a guard page and any read at all faults.
    const size_t srcLen = static_cast<size_t>(static_cast<long long>(c.rows * row) + c.extra);
    GuardedBytes src(srcLen, GuardedBytes::Guard::After);
    ASSERT_NE(src.data(), nullptr);
    const std::vector<BYTE> bytes = RandomBytes(srcLen, static_cast<unsigned>(srcLen), 1, 255);
    std::copy(bytes.begin(), bytes.end(), src.data());
    std::vector<BYTE> dst(DstBytes(c.w, kShortH), 0xAB);
    std::vector<BYTE> expected = dst;

    Upscale2xWith(path, src.data(), srcLen, c.w, kShortH, dst.data());

    const int held = static_cast<int>(std::min<size_t>(kShortH, srcLen / row));
    // With 2 held rows, rows 0 and 1 are enlarged, 2 to 15 are black and 16 and 17 are untouched.
    // With 9 held rows the black range is 16 to 15, which is empty.
    const int firstBlack = std::max(0, 2 * held - 2);
    EXPECT_TRUE(RowsAre(dst, c.w, firstBlack, 2 * kShortH - 3, 0));
    EXPECT_TRUE(RowsAre(dst, c.w, 2 * kShortH - 2, 2 * kShortH - 1, 0xAB));
    ReferenceUpscale(src.data(), srcLen, c.w, kShortH, expected.data());
    EXPECT_TRUE(dst == expected);
}

// {64, 2, 3} is the close case: the three extra bytes are the very pixel that the last column of
// destination row 2 would borrow, yet row 2 has to be black because source row 2 is not held
// whole.
constexpr ShortSource kShortSources[] = {
    {67, 0, 0}, {67, 0, 1},   {67, 1, -1}, {67, 1, 0}, {67, 1, 100}, {67, 2, 0},   {67, 2, 3},
    {67, 5, 0}, {67, 5, 150}, {67, 9, -1}, {64, 2, 0}, {64, 2, 1},   {64, 2, 2},   {64, 2, 3},
    {64, 6, 1}, {64, 6, 2},   {64, 9, -1}, {64, 9, 2}, {64, 9, 3},   {67, 9, 500},
};

INSTANTIATE_TEST_SUITE_P(Lengths, Upscale2xSourceLengthTest,
                         ::testing::Combine(::testing::ValuesIn(kAllPaths),
                                            ::testing::ValuesIn(kShortSources)),
                         [](const auto& param) {
                             // A minus sign is not allowed in a test name, so the sign is spelled
                             // out: {67, 1, -1} on the portable path becomes
                             // Portable_w67_1rows_less1.
                             const ShortSource c = std::get<1>(param.param);
                             return PathName(std::get<0>(param.param)) + "_w" + std::to_string(c.w) + "_" +
                                    std::to_string(c.rows) + "rows" + (c.extra < 0 ? "_less" : "_plus") +
                                    std::to_string(c.extra < 0 ? -c.extra : c.extra);
                         });

TEST(Upscale2x, DefaultPathMatchesTheFormula)
{
    constexpr int w = 333, h = 17;
    const std::vector<BYTE> src = RandomBytes(SrcBytes(w, h), 5);
    std::vector<BYTE> dst(DstBytes(w, h), 0xAB);
    std::vector<BYTE> expected = dst;
    ReferenceUpscale(src.data(), src.size(), w, h, expected.data());
    Upscale2x(src.data(), src.size(), w, h, dst.data());
    EXPECT_TRUE(dst == expected);
}

// The reverse of SKIP_UNLESS_AVAILABLE: only paths this CPU lacks are requested, and each must
// still deliver the right frame.
TEST(Upscale2x, UnavailablePathFallsBackToCorrectOutput)
{
    constexpr int w = 200, h = 7;
    const std::vector<BYTE> src = RandomBytes(SrcBytes(w, h), 11);
    std::vector<BYTE> expected(DstBytes(w, h), 0xAB);
    ReferenceUpscale(src.data(), src.size(), w, h, expected.data());
    bool anyMissing = false;
    for (Upscale2xPath path : kAllPaths) {
        if (Upscale2xPathAvailable(path)) continue;
        anyMissing = true;
        std::vector<BYTE> dst(DstBytes(w, h), 0xAB);
        Upscale2xWith(path, src.data(), src.size(), w, h, dst.data());
        EXPECT_TRUE(dst == expected) << PathName(path);
    }
    // Without a missing path nothing was compared, so the test reports a skip and not a pass.
    if (!anyMissing) GTEST_SKIP() << "this CPU runs every path";
}

// The guard the no-overread tests lean on really faults.
TEST(Upscale2xDeathTest, GuardPageFaults)
{
    // In this style the child process runs the test program afresh instead of going on from a
    // fork, which matters if threads are already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GuardedBytes bytes(10, GuardedBytes::Guard::After);
    ASSERT_NE(bytes.data(), nullptr);
    // Offset 10 is the first byte of the guard page. The volatile pointer keeps the read from
    // being optimized away, and the fault ends only the child process.
    EXPECT_DEATH(
        {
            volatile const BYTE* p = bytes.data() + 10;
            static_cast<void>(*p);
        },
        "");
}

}  // namespace
