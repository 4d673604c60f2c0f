#include "controls/mem_dc.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <QRegion>

#include "platform/gdi32/device_context.h"

namespace {

constexpr COLORREF kPaper = RGB(10, 200, 30);
constexpr COLORREF kBackground = RGB(90, 80, 70);
constexpr COLORREF kInk = RGB(200, 0, 0);

// A memory context standing in for a window being painted: paper-coloured,
// with its background colour set, optionally clipped and with a window origin.
class MemDC : public testing::Test {
protected:
    void SetUp() override
    {
        dc.CreateCompatibleDC(nullptr);
        bitmap.CreateCompatibleBitmap(&dc, 40, 30);
        dc.SelectObject(&bitmap);
        Image().fill(QColor(GetRValue(kPaper), GetGValue(kPaper), GetBValue(kPaper)));
        dc.SetBkColor(kBackground);
    }
    QImage& Image() { return dc.m_hDC->bitmap->image; }
    COLORREF At(int x, int y)
    {
        const QRgb p = Image().pixel(x, y);
        return RGB(qRed(p), qGreen(p), qBlue(p));
    }
    // Device pixels expected after buffering: inside the clip the background with
    // ink in the device rectangle, outside untouched paper.
    void ExpectPixels(const QRect& clip, const QRegion& ink)
    {
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const COLORREF inside = ink.contains(QPoint(x, y)) ? kInk : kBackground;
                const COLORREF expected = clip.contains(x, y) ? inside : kPaper;
                ASSERT_EQ(At(x, y), expected) << x << "," << y;
            }
    }

    CBitmap bitmap;
    CDC dc;
};

TEST_F(MemDC, CopiesOnlyTheClipBoxAndOnlyWhenDestroyed)
{
    SetDeviceClip(dc.m_hDC, QRect(10, 5, 20, 15));
    const QImage before = Image().copy();
    {
        CMemDC mem(&dc);
        CPen pen(PS_SOLID, 1, kInk);
        CPen* old = mem.SelectObject(&pen);
        mem.MoveTo(0, 12);
        mem.LineTo(40, 12);  // wider than the clip
        mem.SelectObject(old);
        mem.FillSolidRect(CRect(12, 7, 15, 9), kInk);
        EXPECT_EQ(Image(), before) << "the target is untouched until the copy";
    }
    ExpectPixels(QRect(10, 5, 20, 15), QRegion(QRect(QPoint(10, 12), QPoint(29, 12))) + QRect(12, 7, 3, 2));
}

TEST_F(MemDC, LogicalCoordinatesMatchTheTargetUnderAWindowOrigin)
{
    dc.SetWindowOrg(-7, 4);
    SetDeviceClip(dc.m_hDC, QRect(10, 5, 20, 15));  // logical (3, 9) .. (23, 24)
    CRect box;
    dc.GetClipBox(&box);
    ASSERT_EQ(box, CRect(3, 9, 23, 24));
    {
        CMemDC mem(&dc);
        mem.FillSolidRect(CRect(5, 10, 9, 13), kInk);
        // Also partly outside the clip box: only the inside reaches the target.
        mem.FillSolidRect(CRect(20, 20, 30, 30), kInk);
    }
    ExpectPixels(QRect(10, 5, 20, 15), QRegion(QRect(12, 6, 4, 3)) + QRect(QPoint(27, 16), QPoint(29, 19)));
}

TEST_F(MemDC, DrawsStraightOntoAPrinter)
{
    CDC* printer = CDC::FromHandle(dc.m_hDC);
    printer->m_bPrinting = TRUE;
    SetDeviceClip(dc.m_hDC, QRect(10, 5, 20, 15));
    {
        CMemDC mem(printer);
        EXPECT_EQ(mem.m_hDC, dc.m_hDC);
        EXPECT_TRUE(mem.IsPrinting());
        mem.FillSolidRect(CRect(12, 7, 15, 9), kInk);
        ExpectPixels(QRect(10, 5, 20, 15), QRegion(QRect(12, 7, 3, 2)));
    }
    // The borrowed context lives on.
    dc.FillSolidRect(CRect(20, 15, 22, 17), kInk);
    EXPECT_EQ(At(21, 16), kInk);
}

}  // namespace
