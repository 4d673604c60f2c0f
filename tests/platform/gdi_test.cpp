/*
 * Draws through the CDC classes and the plain GDI functions into memory bitmaps, then compares the
 * resulting pixels with exact expectations. A Canvas pairs a context with a selected bitmap of
 * known colour; At and PixelsOf read that bitmap directly, so they work in device coordinates
 * whatever window origin or clip the context has. Fixtures give each test a new Canvas, and tests
 * that loop over cases make another for each case so that earlier drawing cannot count. Later
 * tests cover text, object selection and lifetime, context ownership, and icons from a resource
 * table registered here.
 */
#include "platform/mfc/dc.h"
#include "platform/user32/resources.h"
#include "platform/mfc/window.h"
#include "platform/win32/gdi.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <set>
#include <utility>
#include <vector>

#include "platform/gdi32/device_context.h"

namespace {

// Three different colours let a single pixel tell whether it was left alone, outlined or filled.
// None is black or white, which the default pen and brush use.
constexpr COLORREF kPaper = RGB(10, 200, 30);
constexpr COLORREF kInk = RGB(200, 0, 0);
constexpr COLORREF kFill = RGB(0, 0, 255);

using Pixels = std::set<std::pair<int, int>>;

// The image of the bitmap selected into a memory context.
QImage& Image(const CDC& dc)
{
    // This is a reference to the live image, so writing through it changes what the context shows.
    // It needs a selected bitmap and must be fetched again after another one is selected.
    return dc.m_hDC->bitmap->image;
}

COLORREF At(const CDC& dc, int x, int y)
{
    // QRgb and COLORREF store red and blue in opposite order, so the channels are taken apart and
    // packed again; alpha is dropped.
    const QRgb p = Image(dc).pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

// Scans the whole image for exact matches, so a blended edge pixel would be missing from the set
// and break a comparison.
Pixels PixelsOf(const CDC& dc, COLORREF color)
{
    Pixels found;
    const QImage& image = Image(dc);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (At(dc, x, y) == color) found.insert({x, y});
    return found;
}

std::size_t Area(const CDC& dc)
{
    return static_cast<std::size_t>(Image(dc).width() * Image(dc).height());
}

// QRect's right() and bottom() are the last pixels inside, hence <=. A default QRect has right()
// at -1 and yields an empty set, which stands for "nothing drawn".
Pixels RectPixels(const QRect& rect)
{
    Pixels pixels;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) pixels.insert({x, y});
    return pixels;
}

// A memory context with a bitmap of paper colour selected.
class Canvas {
public:
    explicit Canvas(int width = 40, int height = 30)
    {
        // The order matters: the bitmap is made to match an existing context, and Image works on
        // the canvas bitmap only once that is selected.
        dc.CreateCompatibleDC(nullptr);
        bitmap.CreateCompatibleBitmap(&dc, width, height);
        dc.SelectObject(&bitmap);
        Image(dc).fill(QColor(GetRValue(kPaper), GetGValue(kPaper), GetBValue(kPaper)));
    }
    // Declared before dc so that it is destroyed after it: the context goes first, while its
    // selected bitmap still exists.
    CBitmap bitmap;
    CDC dc;
};

class Gdi : public testing::Test {
protected:
    Canvas canvas;
    // Bound to a member of canvas, which therefore has to be declared first.
    CDC& dc = canvas.dc;
};

struct LineCase {
    POINT from, to;
    int width;
    QRect expected;  // device pixels drawn
};

// A line covers its start but not its end, in either direction: from 15 to 5 it paints 15 down to
// 6. A wide pen starts width / 2 before the line, so width 4 at x = 10 covers 8 to 11 and width 3
// at y = 10 covers 9 to 11. Width 0 draws one pixel, and the last case is cut to the 40-pixel
// bitmap.
TEST_F(Gdi, AxisLinesLeaveOutTheEndPointAndCenterWidePens)
{
    const LineCase cases[] = {
        {{5, 5}, {15, 5}, 1, QRect(QPoint(5, 5), QPoint(14, 5))},
        {{15, 5}, {5, 5}, 1, QRect(QPoint(6, 5), QPoint(15, 5))},
        {{5, 5}, {5, 12}, 0, QRect(QPoint(5, 5), QPoint(5, 11))},
        {{10, 10}, {20, 10}, 2, QRect(QPoint(10, 9), QPoint(19, 10))},
        {{10, 10}, {20, 10}, 3, QRect(QPoint(10, 9), QPoint(19, 11))},
        {{10, 10}, {10, 20}, 4, QRect(QPoint(8, 10), QPoint(11, 19))},
        {{20, 20}, {10, 20}, 3, QRect(QPoint(11, 19), QPoint(20, 21))},
        {{-5, 3}, {100, 3}, 1, QRect(QPoint(0, 3), QPoint(39, 3))},
    };
    for (const LineCase& c : cases) {
        Canvas fresh;
        // Destroyed before the canvas that still has it selected;
        // ObjectsDeletedWhileSelectedStayUsableUntilDeselected checks that this is allowed.
        CPen pen(PS_SOLID, c.width, kInk);
        fresh.dc.SelectObject(&pen);
        fresh.dc.MoveTo(c.from);
        fresh.dc.LineTo(c.to);
        EXPECT_EQ(PixelsOf(fresh.dc, kInk), RectPixels(c.expected))
            << "from " << c.from.x << "," << c.from.y << " to " << c.to.x << "," << c.to.y << " width " << c.width;
    }
}

TEST_F(Gdi, ThinDiagonalIsOnePixelPerStepWithoutTheEnd)
{
    CPen pen(PS_SOLID, 1, kInk);
    dc.SelectObject(&pen);
    dc.MoveTo(2, 2);
    dc.LineTo(8, 5);
    const Pixels drawn = PixelsOf(dc, kInk);
    // The line runs 6 across and 3 down, so x is the leading axis and columns 2 to 7 get one pixel
    // each.
    ASSERT_EQ(drawn.size(), 6u);
    EXPECT_TRUE(drawn.count({2, 2}));
    EXPECT_FALSE(drawn.count({8, 5}));
    for (int x = 2; x < 8; ++x) {
        int inColumn = 0;
        // Each match adds 1, and rows outside 2 to 5 do not count, so a stray pixel leaves its
        // column short.
        for (const auto& [px, py] : drawn) inColumn += px == x && py >= 2 && py <= 5;
        EXPECT_EQ(inColumn, 1) << "column " << x;
    }

    Canvas steep;
    steep.dc.SelectObject(&pen);
    steep.dc.MoveTo(0, 0);
    steep.dc.LineTo(5, 5);
    EXPECT_EQ(PixelsOf(steep.dc, kInk), (Pixels{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}));
}

TEST_F(Gdi, LineToContinuesFromItsEndAndMoveToReturnsThePosition)
{
    CPen pen(PS_SOLID, 1, kInk);
    dc.SelectObject(&pen);
    // MoveTo returns the position it replaces, and a new context starts at the origin.
    EXPECT_EQ(dc.MoveTo(5, 5), CPoint(0, 0));
    dc.LineTo(15, 5);
    dc.LineTo(15, 15);
    Pixels expected = RectPixels(QRect(QPoint(5, 5), QPoint(14, 5)));
    // The corner (15, 5) is left out by the first line and painted as the start of the second, so
    // joined lines have no gap.
    for (const auto& p : RectPixels(QRect(QPoint(15, 5), QPoint(15, 14)))) expected.insert(p);
    EXPECT_EQ(PixelsOf(dc, kInk), expected);
    EXPECT_EQ(dc.MoveTo(0, 0), CPoint(15, 15));
}

// ew and eh are the full width and height of the corner ellipse, as RoundRect takes them.
struct RoundCase {
    int style, ew, eh;
    bool roundedCorners;
};

TEST_F(Gdi, RoundRectIsSymmetricClosedAndStaysInsideItsRect)
{
    // RoundRect's right and bottom lie outside the shape, so 30 and 21 make column 29 and row 20
    // the last ones painted.
    const QRect rect(QPoint(4, 3), QPoint(29, 20));  // RoundRect(4, 3, 30, 21, ...)
    const RoundCase cases[] = {
        {PS_INSIDEFRAME, 10, 8, true},
        {PS_SOLID, 7, 5, true},
        {PS_SOLID, 0, 0, false},
        {PS_INSIDEFRAME, 80, 80, true},  // larger than the rectangle: clamped
    };
    for (const RoundCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "corner " << c.ew << "x" << c.eh);
        Canvas fresh;
        CDC& d = fresh.dc;
        CPen pen(c.style, 1, kInk);
        CBrush brush(kFill);
        d.SelectObject(&pen);
        d.SelectObject(&brush);
        d.RoundRect(4, 3, 30, 21, c.ew, c.eh);

        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const COLORREF p = At(d, x, y);
                if (!rect.contains(x, y)) {
                    ASSERT_EQ(p, kPaper) << x << "," << y;
                    continue;
                }
                ASSERT_TRUE(p == kPaper || p == kInk || p == kFill) << x << "," << y;
                // Opposite columns add up to 4 + 29 = 33 and opposite rows to 3 + 20 = 23, which
                // gives the mirrored position.
                ASSERT_EQ(p, At(d, 33 - x, 23 - y)) << "point symmetry at " << x << "," << y;
                ASSERT_EQ(p, At(d, 33 - x, y)) << "mirror at " << x << "," << y;
                // The outline encloses the fill.
                if (p != kFill) continue;
                // A fill pixel may touch fill or outline but not paper. The rectangle keeps clear
                // of the bitmap's edges, so these neighbours can be read without a range check.
                const std::pair<int, int> neighbours[] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
                for (const auto& [nx, ny] : neighbours) {
                    ASSERT_NE(At(d, nx, ny), kPaper) << "fill leaks at " << x << "," << y;
                }
            }
        // The middle of each side has to be outline even where clamped corners meet, with fill in
        // the centre.
        EXPECT_EQ(At(d, 16, 3), kInk);
        EXPECT_EQ(At(d, 16, 20), kInk);
        EXPECT_EQ(At(d, 4, 12), kInk);
        EXPECT_EQ(At(d, 29, 12), kInk);
        EXPECT_EQ(At(d, 16, 12), kFill);
        // The outermost corner pixel separates the shapes: rounding leaves it as paper, while a
        // 0x0 ellipse gives a square corner.
        EXPECT_EQ(At(d, 4, 3), c.roundedCorners ? kPaper : kInk);
    }
}

TEST_F(Gdi, RoundRectCornerRowsFollowTheEllipse)
{
    CPen pen(PS_INSIDEFRAME, 1, kInk);
    CBrush brush(kFill);
    dc.SelectObject(&pen);
    dc.SelectObject(&brush);
    // The ellipse is given by its diameters, so 8 by 8 means a radius of 4.
    dc.RoundRect(0, 0, 20, 20, 8, 8);
    // A radius-4 corner: the top row starts 2 in, the next 1 in, then the side.
    EXPECT_EQ(At(dc, 1, 0), kPaper);
    EXPECT_EQ(At(dc, 2, 0), kInk);
    EXPECT_EQ(At(dc, 0, 1), kPaper);
    EXPECT_EQ(At(dc, 1, 1), kInk);
    EXPECT_EQ(At(dc, 2, 1), kFill);
    EXPECT_EQ(At(dc, 0, 2), kInk);
}

struct FillCase {
    CRect rect;
    QRect clip;  // device
    QRect expected;
};

TEST_F(Gdi, FillRectExcludesRightAndBottomAndKeepsToTheClip)
{
    // The second rectangle spans columns 15 to 29 and rows 5 to 19; a clip of 20 by 10 leaves
    // columns 15 to 19 and rows 5 to 9. The third exceeds the bitmap on each side, so the clip
    // alone decides.
    const FillCase cases[] = {
        {CRect(5, 5, 10, 8), QRect(0, 0, 40, 30), QRect(QPoint(5, 5), QPoint(9, 7))},
        {CRect(15, 5, 30, 20), QRect(0, 0, 20, 10), QRect(QPoint(15, 5), QPoint(19, 9))},
        {CRect(-10, -10, 100, 100), QRect(3, 4, 2, 2), QRect(3, 4, 2, 2)},
        {CRect(10, 10, 5, 20), QRect(0, 0, 40, 30), QRect()},  // inverted
    };
    for (const FillCase& c : cases) {
        // The same fill goes through the member with a brush, the member with a colour, and the
        // plain function; the three must agree pixel for pixel.
        for (int way = 0; way < 3; ++way) {
            Canvas fresh;
            SetDeviceClip(fresh.dc.m_hDC, c.clip);
            CBrush brush(kFill);
            HBRUSH raw = CreateSolidBrush(kFill);
            if (way == 0) fresh.dc.FillRect(c.rect, &brush);
            if (way == 1) fresh.dc.FillSolidRect(c.rect, kFill);
            if (way == 2) {
                // Success is reported even when nothing is painted, as with the inverted
                // rectangle.
                EXPECT_NE(FillRect(fresh.dc.m_hDC, &c.rect, raw), 0);
            }
            EXPECT_TRUE(DeleteObject(raw));
            EXPECT_EQ(PixelsOf(fresh.dc, kFill), RectPixels(c.expected))
                << "way " << way << " rect " << c.rect.left << "," << c.rect.top << "," << c.rect.right << ","
                << c.rect.bottom;
        }
    }
}

TEST_F(Gdi, WindowOriginShiftsLogicalCoordinates)
{
    // The old origin is returned, so a caller can restore it. Device position is logical position
    // minus origin.
    EXPECT_EQ(dc.SetWindowOrg(10, 5), CPoint(0, 0));
    EXPECT_EQ(dc.SetWindowOrg(10, 5), CPoint(10, 5));
    EXPECT_EQ(dc.GetWindowOrg(), CPoint(10, 5));

    CRect box;
    EXPECT_EQ(dc.GetClipBox(&box), SIMPLEREGION);
    // The clip box comes back in logical units: the 40x30 bitmap moved by (10, 5) ends at (50,
    // 35).
    EXPECT_EQ(box, CRect(10, 5, 50, 35));

    POINT points[2] = {{12, 7}, {10, 5}};
    // Subtracts the origin: (12, 7) becomes (2, 2). DPtoLP below adds it back.
    dc.LPtoDP(points, 2);
    EXPECT_EQ(CPoint(points[0]), CPoint(2, 2));
    EXPECT_EQ(CPoint(points[1]), CPoint(0, 0));
    CRect rect(0, 0, 4, 4);
    dc.DPtoLP(&rect);
    EXPECT_EQ(rect, CRect(10, 5, 14, 9));
    dc.LPtoDP(&rect);
    EXPECT_EQ(rect, CRect(0, 0, 4, 4));

    dc.FillSolidRect(CRect(10, 5, 12, 7), kFill);
    EXPECT_EQ(PixelsOf(dc, kFill), RectPixels(QRect(0, 0, 2, 2)));

    SetDeviceClip(dc.m_hDC, QRect(4, 3, 6, 2));
    EXPECT_EQ(dc.GetClipBox(&box), SIMPLEREGION);
    // Device columns 4 to 9 and rows 3 to 4, moved by the origin, give left 14, top 8, right 20
    // and bottom 10.
    EXPECT_EQ(box, CRect(14, 8, 20, 10));
    SetDeviceClip(dc.m_hDC, QRect());
    EXPECT_EQ(dc.GetClipBox(&box), NULLREGION);
}

TEST_F(Gdi, MapModeIsStoredAndAMemoryContextStartsWithOnePixel)
{
    // With no bitmap selected by the caller, the context has a 1x1 drawing area, so drawing needs
    // a bitmap first.
    CDC bare;
    ASSERT_TRUE(bare.CreateCompatibleDC(nullptr));
    CRect box;
    EXPECT_EQ(bare.GetClipBox(&box), SIMPLEREGION);
    EXPECT_EQ(box, CRect(0, 0, 1, 1));
    EXPECT_EQ(bare.GetMapMode(), MM_TEXT);
    EXPECT_EQ(bare.SetMapMode(MM_TEXT), MM_TEXT);
}

// Source pixel (x, y) gets a colour of its own.
COLORREF Pattern(int x, int y)
{
    // Blue 77 keeps the pattern apart from kPaper, whose blue is 30. Red and green fit a byte for
    // coordinates up to 25.
    return RGB(x * 10, y * 10, 77);
}

TEST_F(Gdi, BitBltCopiesTheRegionBetweenLogicalPositions)
{
    Canvas source(20, 20);
    QImage& pixels = Image(source.dc);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) pixels.setPixel(x, y, OpaqueRgb(Pattern(x, y)));
    source.dc.SetWindowOrg(-2, 1);  // logical (1, 3) is device (3, 2)
    dc.SetWindowOrg(3, 0);          // logical (8, 6) is device (5, 6)
    SetDeviceClip(dc.m_hDC, QRect(0, 0, 11, 30));

    EXPECT_TRUE(dc.BitBlt(8, 6, 8, 4, &source.dc, 1, 3, SRCCOPY));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // The copy is 8 wide from device column 5 and would reach column 12; the clip ends it
            // after column 10. Target (5, 6) shows source (3, 2).
            const bool copied = x >= 5 && x < 11 && y >= 6 && y < 10;
            ASSERT_EQ(At(dc, x, y), copied ? Pattern(x - 5 + 3, y - 6 + 2) : kPaper) << x << "," << y;
        }
    EXPECT_FALSE(dc.BitBlt(0, 0, 2, 2, &source.dc, 0, 0, 0x00EE0086u)) << "only SRCCOPY";
}

TEST_F(Gdi, BitBltWithinOneBitmapCopiesTheOriginalPixels)
{
    QImage& pixels = Image(dc);
    for (int x = 0; x < 10; ++x) pixels.setPixel(x, 0, OpaqueRgb(Pattern(x, 0)));
    // Source and target overlap. Copying left to right in place would overwrite pixel 2 before it
    // is read for pixel 4, which would then show Pattern(0, 0) instead of Pattern(2, 0).
    dc.BitBlt(2, 0, 8, 1, &dc, 0, 0, SRCCOPY);
    for (int x = 2; x < 10; ++x) EXPECT_EQ(At(dc, x, 0), Pattern(x - 2, 0)) << x;
}

// A 24-bit DIB of width x height, rows padded to four bytes; picture pixel (x, y),
// y from the top, is Pattern(x, y).
std::vector<BYTE> DibBits(int width, int height, bool bottomUp)
{
    // Rounds the row size up to a multiple of four: width 5 needs 15 bytes and takes 16.
    const int stride = (width * 3 + 3) & ~3;
    // Padding keeps this filler value, so a reader that ignores the stride picks up wrong colours.
    std::vector<BYTE> bits(static_cast<std::size_t>(stride * height), 0xEE);
    for (int y = 0; y < height; ++y) {
        // Bottom-up storage puts the lowest picture row first: with height 4, y = 0 lands in row
        // 3.
        const int row = bottomUp ? height - 1 - y : y;
        for (int x = 0; x < width; ++x) {
            BYTE* p = &bits[static_cast<std::size_t>(row * stride + x * 3)];
            const COLORREF c = Pattern(x, y);
            // A 24-bit DIB stores blue first and red last.
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
        }
    }
    return bits;
}

// A negative height marks the rows as stored top-down. Fields not set here stay zero.
BITMAPINFO DibInfo(int width, int height, WORD bitCount = 24)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bitCount;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

TEST_F(Gdi, SetDIBitsToDeviceDrawsBottomUpAndTopDownFramesUpright)
{
    for (const bool bottomUp : {true, false}) {
        SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
        Canvas fresh;
        fresh.dc.SetWindowOrg(1, 1);
        SetDeviceClip(fresh.dc.m_hDC, QRect(0, 0, 7, 30));
        const std::vector<BYTE> bits = DibBits(5, 4, bottomUp);
        const BITMAPINFO info = DibInfo(5, bottomUp ? 4 : -4);
        // Logical (4, 3) with origin (1, 1) is device (3, 2). The result is the number of scan
        // lines handled, which the clip does not reduce.
        EXPECT_EQ(SetDIBitsToDevice(fresh.dc.m_hDC, 4, 3, 5, 4, 0, 0, 0, 4, bits.data(), &info, DIB_RGB_COLORS), 4);
        // Device (3, 2) on: columns past the clip's 7 stay untouched.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool drawn = x >= 3 && x < 7 && y >= 2 && y < 6;
                ASSERT_EQ(At(fresh.dc, x, y), drawn ? Pattern(x - 3, y - 2) : kPaper) << x << "," << y;
            }
    }
}

TEST_F(Gdi, SetDIBitsToDeviceRefusesWhatItCannotDraw)
{
    const std::vector<BYTE> bits = DibBits(5, 4, true);
    const BITMAPINFO info = DibInfo(5, 4);
    const BITMAPINFO wrongDepth = DibInfo(5, 4, 32);
    HDC h = dc.m_hDC;
    EXPECT_EQ(SetDIBitsToDevice(h, 0, 0, 5, 4, 0, 0, 0, 4, nullptr, &info, DIB_RGB_COLORS), 0);
    // The header claims four bytes per pixel while the buffer holds three, so accepting it would
    // read beyond the data.
    EXPECT_EQ(SetDIBitsToDevice(h, 0, 0, 5, 4, 0, 0, 0, 4, bits.data(), &wrongDepth, DIB_RGB_COLORS), 0);
    // Five scan lines are asked for but the bitmap has four; the whole call is refused rather than
    // shortened.
    EXPECT_EQ(SetDIBitsToDevice(h, 0, 0, 5, 4, 0, 0, 0, 5, bits.data(), &info, DIB_RGB_COLORS), 0);
    // A refusal must also leave the bitmap untouched.
    EXPECT_EQ(PixelsOf(dc, kPaper).size(), 40u * 30u);
}

constexpr int kTextWidth = 90;
constexpr int kTextHeight = 30;

class GdiText : public testing::Test {
protected:
    Canvas canvas{kTextWidth, kTextHeight};
    CDC& dc = canvas.dc;

    // The pixels of a text drawn in kInk with a transparent background on a fresh canvas.
    static Pixels Drawn(void (*draw)(CDC&))
    {
        // draw is a plain function pointer, so lambdas passed here cannot capture anything. Each
        // call starts on clean paper, which makes two results directly comparable.
        Canvas fresh(kTextWidth, kTextHeight);
        fresh.dc.SetTextColor(kInk);
        fresh.dc.SetBkMode(TRANSPARENT);
        draw(fresh.dc);
        return PixelsOf(fresh.dc, kInk);
    }
};

TEST_F(GdiText, OpaqueModeFillsOnlyTheExtentBox)
{
    Canvas clear(kTextWidth, kTextHeight);
    clear.dc.SetTextColor(kInk);
    // The setters return the previous value, which here pins the defaults: opaque mode, and
    // further down a white background colour.
    EXPECT_EQ(clear.dc.SetBkMode(TRANSPARENT), OPAQUE);
    clear.dc.TextOut(4, 5, "Hig");

    Canvas opaque(kTextWidth, kTextHeight);
    opaque.dc.SetTextColor(kInk);
    EXPECT_EQ(opaque.dc.SetBkColor(kFill), RGB(255, 255, 255));
    opaque.dc.TextOut(4, 5, "Hig");

    const CSize extent = opaque.dc.GetTextExtent("Hig");
    ASSERT_GT(extent.cx, 0);
    ASSERT_GT(extent.cy, 0);
    const QRect box(4, 5, extent.cx, extent.cy);
    const Pixels ink = PixelsOf(clear.dc, kInk);
    // Guards the comparisons below against passing because no text was drawn.
    EXPECT_GT(ink.size(), 20u);
    // Ink and paper together must account for the whole canvas; smoothed glyph edges would add
    // other colours and break the sum.
    EXPECT_EQ(ink.size() + PixelsOf(clear.dc, kPaper).size(), Area(dc)) << "text pixels are the text colour exactly";
    EXPECT_EQ(PixelsOf(opaque.dc, kInk), ink);
    for (int y = 0; y < kTextHeight; ++y)
        for (int x = 0; x < kTextWidth; ++x) {
            // The background must fill the extent box around the glyphs and nothing beyond it.
            if (ink.count({x, y})) continue;
            ASSERT_EQ(At(opaque.dc, x, y), box.contains(x, y) ? kFill : kPaper) << x << "," << y;
        }
}

TEST_F(GdiText, ExtentMeasuresTheGivenLength)
{
    SIZE part{};
    // The length argument limits the measurement, so 3 characters of "Hello" measure the same as
    // "Hel".
    EXPECT_TRUE(GetTextExtentPoint32(dc.m_hDC, "Hello", 3, &part));
    EXPECT_EQ(CSize(part), dc.GetTextExtent("Hel"));
    EXPECT_LT(dc.GetTextExtent("Hel").cx, dc.GetTextExtent("Hello").cx);
}

TEST_F(GdiText, DisabledStateEmbossesWhiteUnderGrey)
{
    const Pixels glyphs = Drawn([](CDC& d) { d.DrawState(CPoint(4, 5), CSize(0, 0), "Hello", DST_PREFIXTEXT); });
    ASSERT_FALSE(glyphs.empty());

    dc.DrawState(CPoint(4, 5), CSize(0, 0), "Hello", DST_PREFIXTEXT | DSS_DISABLED);
    // The white copy shows where the grey one leaves it visible; no black, no background.
    Pixels visibleWhite;
    // The white copy sits one pixel right and down and grey is painted over it, so a shifted pixel
    // shows only where no grey glyph pixel covers it.
    for (const auto& [x, y] : glyphs)
        if (!glyphs.count({x + 1, y + 1})) visibleWhite.insert({x + 1, y + 1});
    EXPECT_EQ(PixelsOf(dc, RGB(128, 128, 128)), glyphs);
    EXPECT_EQ(PixelsOf(dc, RGB(255, 255, 255)), visibleWhite);
    // Grey, white and paper add up to the full area, which rules out any further colour.
    EXPECT_EQ(PixelsOf(dc, kPaper).size() + glyphs.size() + visibleWhite.size(), Area(dc));
}

TEST_F(GdiText, DrawStateTurnsThePrefixIntoAnUnderlineAndTextOutPrintsIt)
{
    // Measuring does not interpret the prefix: the ampersand counts as a character, as it does in
    // TextOut.
    EXPECT_GT(dc.GetTextExtent("&File").cx, dc.GetTextExtent("File").cx);

    const Pixels plain = Drawn([](CDC& d) { d.TextOut(4, 5, "File"); });
    const Pixels printed = Drawn([](CDC& d) { d.TextOut(4, 5, "&File"); });
    const Pixels prefixed = Drawn([](CDC& d) { d.DrawState(CPoint(4, 5), CSize(0, 0), "&File", DST_PREFIXTEXT); });
    EXPECT_NE(printed, plain);

    // Prefixed: the plain text plus a line under the F only.
    const int fWidth = dc.GetTextExtent("F").cx;
    int underline = 0;
    // The prefix must not move the letters, so each plain pixel appears again. What remains is the
    // underline, checked to stay within the width of the F.
    for (const auto& p : plain) EXPECT_TRUE(prefixed.count(p));
    for (const auto& [x, y] : prefixed) {
        if (plain.count({x, y})) continue;
        ++underline;
        EXPECT_GE(x, 4);
        EXPECT_LT(x, 4 + fWidth);
    }
    EXPECT_GE(underline, fWidth / 2);

    // A doubled ampersand stands for one literal ampersand and underlines nothing.
    const Pixels doubled = Drawn([](CDC& d) { d.DrawState(CPoint(4, 5), CSize(0, 0), "A&&B", DST_PREFIXTEXT); });
    const Pixels literal = Drawn([](CDC& d) { d.TextOut(4, 5, "A&B"); });
    EXPECT_EQ(doubled, literal);
    // A count of 4 covers "A&&B" with both ampersands; counting after the prefix is resolved would
    // let the C through.
    const Pixels counted =
        Drawn([](CDC& d) { d.DrawState(CPoint(4, 5), CSize(0, 0), "A&&BCD", DST_PREFIXTEXT, TRUE, 4); });
    EXPECT_EQ(counted, literal) << "nTextLen counts the raw text";
}

TEST_F(Gdi, SelectObjectReturnsThePreviousObjectAndRestoresDefaults)
{
    CPen red(PS_SOLID, 1, kInk);
    // The first selection hands back the context's own default pen, which is kept so it can be
    // selected again.
    CPen* defaultPen = dc.SelectObject(&red);
    ASSERT_NE(defaultPen, nullptr);
    EXPECT_NE(defaultPen, &red);
    CPen blue(PS_SOLID, 1, kFill);
    EXPECT_EQ(dc.SelectObject(&blue), &red);
    EXPECT_EQ(dc.SelectObject(defaultPen), &blue);
    dc.MoveTo(0, 0);
    dc.LineTo(5, 0);
    EXPECT_EQ(PixelsOf(dc, RGB(0, 0, 0)), RectPixels(QRect(0, 0, 5, 1))) << "the default pen is black";

    CBrush brush(kFill);
    CBrush* defaultBrush = dc.SelectObject(&brush);
    ASSERT_NE(defaultBrush, nullptr);
    EXPECT_EQ(dc.SelectObject(defaultBrush), &brush);
    // The rectangle covers pixels 10 to 14, so (12, 12) lies inside the outline and shows the
    // brush.
    dc.RoundRect(10, 10, 15, 15, 0, 0);
    EXPECT_EQ(At(dc, 12, 12), RGB(255, 255, 255)) << "the default brush is white";

    // The bitmap the canvas selected goes back, and is then free for another context.
    CDC other;
    other.CreateCompatibleDC(nullptr);
    EXPECT_EQ(other.SelectObject(&canvas.bitmap), nullptr) << "a bitmap sits in one context at a time";
    CBitmap second;
    second.CreateCompatibleBitmap(&dc, 3, 3);
    // Selecting another bitmap into dc releases the canvas bitmap, so the context that refused it
    // above now takes it.
    CBitmap* first = dc.SelectObject(&second);
    EXPECT_EQ(first, &canvas.bitmap);
    CBitmap* defaultBitmap = other.SelectObject(first);
    ASSERT_NE(defaultBitmap, nullptr);
    EXPECT_EQ(other.SelectObject(defaultBitmap), first);
    CRect box;
    other.GetClipBox(&box);
    // Putting the default bitmap back shrinks the drawing area to its initial single pixel.
    EXPECT_EQ(box, CRect(0, 0, 1, 1));
}

TEST_F(Gdi, ObjectsDeletedWhileSelectedStayUsableUntilDeselected)
{
    CPen* defaultPen = nullptr;
    {
        // The wrapper ends with this block while the context still has the pen selected; the line
        // drawn afterwards must still use it.
        CPen pen(PS_SOLID, 1, kInk);
        defaultPen = dc.SelectObject(&pen);
    }
    dc.MoveTo(0, 0);
    dc.LineTo(3, 0);
    EXPECT_EQ(PixelsOf(dc, kInk).size(), 3u);
    EXPECT_EQ(dc.SelectObject(defaultPen), nullptr) << "the deleted pen is gone once deselected";

    CDC memory;
    memory.CreateCompatibleDC(nullptr);
    {
        // The same rule for a bitmap: its pixels and size stay with the context after the wrapper
        // is gone.
        CBitmap bitmap;
        bitmap.CreateCompatibleBitmap(&memory, 4, 4);
        memory.SelectObject(&bitmap);
    }
    memory.FillSolidRect(CRect(0, 0, 4, 4), kFill);
    CRect box;
    memory.GetClipBox(&box);
    EXPECT_EQ(box, CRect(0, 0, 4, 4));
}

TEST_F(Gdi, ContextsAreDeletedOnlyByTheirOwner)
{
    CDC* wrapper = CDC::FromHandle(dc.m_hDC);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(CDC::FromHandle(dc.m_hDC), wrapper);
    EXPECT_EQ(wrapper->m_hDC, dc.m_hDC);
    // A wrapper from FromHandle only refers to the context, so it may not delete it; the fill that
    // follows shows dc still works.
    EXPECT_FALSE(wrapper->DeleteDC());
    dc.FillSolidRect(CRect(0, 0, 1, 1), kFill);
    EXPECT_EQ(At(dc, 0, 0), kFill);

    HDC window = GetDC(nullptr);
    ASSERT_NE(window, nullptr);
    {
        CDC attached;
        attached.Attach(window);
        // Attaching a context obtained from GetDC does not make it deletable. It must also survive
        // the end of this block, since ReleaseDC still has to succeed.
        EXPECT_FALSE(attached.DeleteDC());
    }
    EXPECT_EQ(ReleaseDC(nullptr, window), 1);  // still alive: released once

    CDC owner;
    owner.CreateCompatibleDC(nullptr);
    // Detach hands over the memory context without deleting it, so the adopter can take it and
    // delete it.
    HDC detached = owner.Detach();
    CDC adopter;
    adopter.Attach(detached);
    EXPECT_TRUE(adopter.DeleteDC());
}

// A 2x2 icon whose top-right pixel is transparent.
const BYTE kPalette[][3] = {{255, 0, 0}, {0, 255, 0}};
// Palette indices row by row: red and green on top, green and red below. In the mask that follows,
// 1 marks the transparent pixel.
const BYTE kIndices[] = {0, 1, 1, 0};
const BYTE kTransparent[] = {0, 1, 0, 0};
const IconResource kIcon{9001, 2, 2, kPalette, kIndices, kTransparent};
const IconResource* const kIcons[] = {&kIcon};
const ResourceTable kTable{nullptr, 0, kIcons, 1, nullptr, 0};
// Constructed before the tests run, which makes icon 9001 available to LoadIconResource.
const ResourceRegistration kResources(kTable);

TEST_F(Gdi, DrawIconLeavesTransparentPixelsAlone)
{
    const HICON icon = LoadIconResource(9001);
    ASSERT_NE(icon, nullptr);
    // Loading the same id again gives the same handle, and an unknown id gives null.
    EXPECT_EQ(LoadIconResource(9001), icon);
    EXPECT_EQ(LoadIconResource(9002), nullptr);

    // Logical (4, 3) becomes device (3, 3), so the transparent top-right pixel falls on (4, 3).
    dc.SetWindowOrg(1, 0);
    EXPECT_TRUE(dc.DrawIcon(4, 3, icon));
    EXPECT_EQ(At(dc, 3, 3), RGB(255, 0, 0));
    EXPECT_EQ(At(dc, 4, 3), kPaper);
    EXPECT_EQ(At(dc, 3, 4), RGB(0, 255, 0));
    EXPECT_EQ(At(dc, 4, 4), RGB(255, 0, 0));
    // Three of the four icon pixels are opaque, so exactly three paper pixels may disappear.
    EXPECT_EQ(PixelsOf(dc, kPaper).size(), 40u * 30u - 3u);
}

}  // namespace
