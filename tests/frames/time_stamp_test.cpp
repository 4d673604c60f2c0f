/*
 * Checks how the date line and the timer notice are painted into raw picture buffers, and the
 * glyph table behind them. Tests fill a frame with a known byte pattern, let DrawTimeStamp or
 * DrawGlyphText paint into it, and then compare pixel by pixel with g_fontGlyphs. Placement and
 * completeness are checked separately: ExpectLine looks inside the text's cells, while comparing
 * CountChangedPixels with CountSetBits shows paint that landed elsewhere.
 */
#include "frames/time_stamp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frames/font_glyphs.h"

namespace {

// A frame whose every byte differs from red's, so painted pixels stand out.
struct Frame {
    Frame(int w, int h) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 3)
    {
        // The values run from 1 to 97, never 0 or 255, so painting a pixel red changes all three
        // of its bytes. IsUntouched recomputes the same formula, so the two must change together.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<BYTE>(1 + i % 97);
    }
    // t counts picture rows from the top, as a viewer sees them.
    const BYTE* PixelFromTop(int column, int t) const
    {
        // Rows are stored bottom-up without padding. In a 320 x 240 frame, row 15 from the top is
        // stored row 224, so column 16 starts at byte (224 * 320 + 16) * 3 = 215088.
        return &bytes[(static_cast<size_t>(height - 1 - t) * width + column) * 3];
    }
    bool IsRed(int column, int t) const
    {
        const BYTE* p = PixelFromTop(column, t);
        return p[0] == 0 && p[1] == 0 && p[2] == 255;
    }
    bool IsUntouched(int column, int t) const
    {
        const size_t at = PixelFromTop(column, t) - bytes.data();
        for (size_t k = 0; k < 3; ++k)
            if (bytes[at + k] != static_cast<BYTE>(1 + (at + k) % 97))
                return false;
        return true;
    }
    int width, height;
    std::vector<BYTE> bytes;
};

// Checks that exactly the glyphs of text are painted with their tops at picture
// row `top` from column 16 on, upright, and that nothing else changed.
void ExpectLine(const Frame& f, const std::string& text, int top)
{
    // Each character must have a glyph, since the table index is not checked here.
    for (int n = 0; n < static_cast<int>(text.size()); ++n) {
        const int glyph = text[n] - kFirstGlyphCode;
        for (int r = 0; r < kGlyphRows; ++r)
            for (int k = 0; k < kGlyphWidth; ++k) {
                const int column = 16 + 8 * n + k;
                // Bit 0 is the leftmost column: a row of 0x78 has bits 3 to 6 set, which in cell 0
                // are columns 19 to 22.
                if (g_fontGlyphs[glyph][r] >> k & 1)
                    EXPECT_TRUE(f.IsRed(column, top + r)) << "cell " << n << " row " << r << " bit " << k;
                else
                    EXPECT_TRUE(f.IsUntouched(column, top + r)) << "cell " << n << " row " << r << " bit " << k;
            }
    }
}

int CountChangedPixels(const Frame& f)
{
    int changed = 0;
    for (int t = 0; t < f.height; ++t)
        for (int c = 0; c < f.width; ++c)
            changed += f.IsUntouched(c, t) ? 0 : 1;
    return changed;
}

int CountSetBits(const std::string& text)
{
    int bits = 0;
    for (char ch : text)
        for (BYTE row : g_fontGlyphs[ch - kFirstGlyphCode])
            bits += __builtin_popcount(row);
    return bits;
}

// Month, day, minute and second have one digit and the hour is past noon, so the expected text
// shows both zero padding and the 24-hour clock.
const CTime kSeventhOfMarch(2025, 3, 7, 13, 5, 9);

}  // namespace

TEST(FontGlyphs, HoldsTheTableRows)
{
    const struct {
        int glyph, row;
        BYTE bits;
    } samples[] = {{0, 3, 0x78}, {0, 5, 0xEC}, {4, 9, 0xFE}, {10, 5, 0x38}, {11, 7, 0x7E},
                   {15, 6, 0xD6}, {15, 11, 0xC6}, {19, 8, 0x36}, {25, 12, 0x60}, {25, 14, 0x3E}};
    for (const auto& s : samples)
        EXPECT_EQ(g_fontGlyphs[s.glyph][s.row], s.bits) << "glyph " << s.glyph << " row " << s.row;
    for (BYTE row : g_fontGlyphs[12])
        EXPECT_EQ(row, 0) << "the blank glyph paints nothing";
    // The total also catches a lost or extra bit in rows the samples skip.
    EXPECT_EQ(CountSetBits("0123456789:;<=>?@ABCDEFGHI"), 665);
}

TEST(TimeStamp, PaintsTheDateAndTimeAtTheTopLeft)
{
    Frame f(320, 240);
    DrawTimeStamp(true, false, 0.0, kSeventhOfMarch, f.bytes.data(), f.width, f.height);
    const std::string shown = "2025;03;07<13:05:09";
    ExpectLine(f, shown, 15);
    EXPECT_EQ(CountChangedPixels(f), CountSetBits(shown));
}

TEST(TimeStamp, HyphenIsPixelsOneToSixOfRowSeven)
{
    Frame f(320, 240);
    // The y argument is the stored row of the glyph's top: 240 - 16 = 224, which is row 15 from
    // the top.
    DrawGlyphText(f.bytes.data(), ";", 16, f.height - 16, f.width, f.height);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(f.IsRed(16 + k, 15 + 7), k >= 1 && k <= 6) << "bit " << k;
    EXPECT_EQ(CountChangedPixels(f), 6);
}

TEST(TimeStamp, NoticeOnlyWhileLessThanFourSecondsHavePassed)
{
    // The limit itself is excluded: 3.999 still paints and 4.0 does not. The notice keeps row 31
    // even when no date line is drawn.
    const struct {
        bool timerShot;
        double elapsed;
        bool painted;
    } cases[] = {{true, 0.0, true}, {true, 3.999, true}, {true, 4.0, false}, {true, 4.9, false},
                 {false, 0.0, false}};
    for (const auto& c : cases) {
        Frame f(320, 240);
        DrawTimeStamp(false, c.timerShot, c.elapsed, kSeventhOfMarch, f.bytes.data(), f.width, f.height);
        if (c.painted)
            ExpectLine(f, kTimerNotice, 31);
        EXPECT_EQ(CountChangedPixels(f), c.painted ? CountSetBits(kTimerNotice) : 0)
            << "timer " << c.timerShot << " elapsed " << c.elapsed;
    }
}

TEST(TimeStamp, BothLinesKeepTheirPlaceAtEverySize)
{
    for (auto [w, h] : {std::pair{320, 240}, std::pair{1600, 1200}}) {
        Frame f(w, h);
        DrawTimeStamp(true, true, 1.0, kSeventhOfMarch, f.bytes.data(), f.width, f.height);
        ExpectLine(f, "2025;03;07<13:05:09", 15);
        ExpectLine(f, kTimerNotice, 31);
        EXPECT_EQ(CountChangedPixels(f), CountSetBits("2025;03;07<13:05:09") + CountSetBits(kTimerNotice));
    }
}

TEST(GlyphText, SkipsCharactersWithoutAGlyph)
{
    Frame f(320, 240);
    // The literal is split because \xff1 would be read as one hex escape. A skipped character
    // still takes up its cell, so the second 1 lands in cell 3, at column 40; the blank < stands
    // for the two gaps.
    DrawGlyphText(f.bytes.data(), "1/\xff" "1", 16, f.height - 16, f.width, f.height);
    ExpectLine(f, "1<<1", 15);
    EXPECT_EQ(CountChangedPixels(f), 2 * CountSetBits("1"));
}

TEST(GlyphText, PaintsNothingOutsideTheFrame)
{
    // An exact-size frame: the sanitizers catch a stray write.
    const struct {
        int x, y;
    } places[] = {{300, 239}, {16, 5}, {-20, 239}, {320, 100}, {16, 240}, {316, 3}};
    for (const auto& p : places) {
        Frame f(320, 240);
        DrawGlyphText(f.bytes.data(), "8888", p.x, p.y, f.width, f.height);
        for (int t = 0; t < f.height; ++t)
            for (int c = 0; c < f.width; ++c) {
                const int row = f.height - 1 - t, cell = (c - p.x) / 8;
                // The text covers 4 * 8 = 32 columns and 16 stored rows from p.y downwards. At
                // (16, 5) only rows 5 to 0 lie in the frame.
                const bool inGlyph = c >= p.x && c < p.x + 32 && row <= p.y && row > p.y - 16;
                if (!inGlyph) {
                    ASSERT_TRUE(f.IsUntouched(c, t)) << p.x << "," << p.y << " cell " << cell;
                }
            }
        // Paint is demanded only where the top row and some column are inside. With y = 240 the
        // lower rows may be painted or not; both pass.
        if (p.x < 320 && p.y < 240 && p.y >= 0 && p.x > -32) {
            EXPECT_GT(CountChangedPixels(f), 0) << "the visible part is still painted";
        }
    }
}
