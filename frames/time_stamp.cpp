/*
 * Writes text straight into the bytes of a frame with three bytes per pixel. DrawTimeStamp decides
 * which lines appear, and DrawGlyphText sets their pixels and clips them to the frame.
 */
#include "frames/time_stamp.h"

#include <cstring>

#include "frames/font_glyphs.h"

void DrawGlyphText(BYTE* frame, LPCTSTR text, int x, int y, int width, int height)
{
    if (y >= height || x >= width || text == nullptr || text[0] == '\0')
        return;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int n = 0; text[n] != '\0'; ++n) {
        // The cast wraps codes below the first glyph to large values, so one comparison rejects
        // both ends: a space, 32 - 48, becomes 240. A rejected character still takes up its cell.
        const unsigned glyph = static_cast<unsigned char>(text[n] - kFirstGlyphCode);
        if (glyph >= kGlyphCount)
            continue;
        const long long cellLeft = x + 8LL * n;
        if (cellLeft >= width)
            break;
        for (int r = 0; r < kGlyphRows; ++r) {
            // The glyph's top row gets the highest row number, which suits a frame stored bottom
            // row first: y = 20 fills rows 20 down to 5.
            const int row = y - r;
            if (row < 0)
                break;
            if (row >= height)
                continue;
            const BYTE bits = g_fontGlyphs[glyph][r];
            BYTE* rowStart = frame + static_cast<size_t>(row) * rowBytes;
            for (int k = 0; k < kGlyphWidth; ++k) {
                const long long column = cellLeft + k;
                if ((bits >> k & 1) == 0 || column < 0 || column >= width)
                    continue;
                BYTE* pixel = rowStart + static_cast<size_t>(column) * 3;
                pixel[0] = 0;
                pixel[1] = 0;
                pixel[2] = 255;
            }
        }
    }
}

void DrawTimeStamp(bool showTime, bool timerShot, double timerElapsed, const CTime& now, BYTE* frame,
                   int width, int height)
{
    if (timerShot && timerElapsed < kTimerNoticeSeconds)
        DrawGlyphText(frame, kTimerNotice, 16, height - 32, width, height);
    if (showTime) {
        char text[32] = {};
        const CString formatted = now.Format(kTimeStampFormat);
        // The array starts zeroed and its last byte is not written, so a longer text is cut but
        // still terminated.
        std::strncpy(text, formatted, sizeof text - 1);
        DrawGlyphText(frame, text, 16, height - 16, width, height);
    }
}
