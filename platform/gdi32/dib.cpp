// Device-independent bitmaps drawn straight into a context.
#include <algorithm>

#include "platform/gdi32/device_context.h"
#include "platform/gdi32/dib_rows.h"

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* bmi, UINT colorUse)
{
    if (hdc == nullptr || bits == nullptr || bmi == nullptr || colorUse != DIB_RGB_COLORS) return 0;
    const BITMAPINFOHEADER& header = bmi->bmiHeader;
    if (header.biBitCount != 24 || header.biCompression != BI_RGB || header.biWidth <= 0 || header.biHeight == 0)
        return 0;
    const bool bottomUp = header.biHeight > 0;
    const qint64 dibWidth = header.biWidth;
    const qint64 dibHeight = bottomUp ? qint64(header.biHeight) : -qint64(header.biHeight);
    if (scanLines == 0 || qint64(startScan) + scanLines > dibHeight) return 0;
    if (width == 0 || height == 0) return static_cast<int>(scanLines);

    QRect clip = DeviceClip(hdc);
    // A picture drawn outside painting lands only where the window shows (a panel larger
    // than its dialog is cut off there); the next picture covers what comes into view.
    if (!hdc->painting && hdc->hooks != nullptr) clip &= hdc->hooks->shownPart(hdc->hWnd);
    if (clip.isEmpty()) return static_cast<int>(scanLines);
    const QPoint dest = QPoint(xDest, yDest) - hdc->windowOrg;

    // The picture rows the bits hold and the source rectangle, both counted from the picture's top;
    // a bottom-up DIB counts ySrc and the scan lines from its bottom.
    const qint64 bandTop = bottomUp ? dibHeight - startScan - scanLines : startScan;
    const qint64 srcTop = bottomUp ? dibHeight - ySrc - qint64(height) : ySrc;
    const qint64 shownTop = std::max(bandTop, srcTop);
    const qint64 shownBottom = std::min(bandTop + scanLines, srcTop + qint64(height));
    const qint64 shownLeft = std::max<qint64>(xSrc, 0);
    const qint64 shownRight = std::min<qint64>(qint64(xSrc) + width, dibWidth);
    if (shownTop >= shownBottom || shownLeft >= shownRight) return static_cast<int>(scanLines);
    const QRect area = QRect(QPoint(int(dest.x() + shownLeft - xSrc), int(dest.y() + shownTop - srcTop)),
                             QSize(int(shownRight - shownLeft), int(shownBottom - shownTop))) &
                       clip;
    if (area.isEmpty()) return static_cast<int>(scanLines);

    // Straight into the 32-bit target, row by row: device row y shows picture row y - dest.y + srcTop,
    // which a bottom-up band holds counted from its last row.
    const qsizetype stride = (dibWidth * 3 + 3) & ~qint64(3);
    const auto* data = static_cast<const uchar*>(bits);
    QImage& target = *hdc->target;
    if (target.depth() != 32) return 0;  // every surface and bitmap here is 32-bit
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const qint64 k = y - dest.y() + srcTop - bandTop;
        const qint64 row = bottomUp ? qint64(scanLines) - 1 - k : k;
        const uchar* from = data + row * stride + (qint64(area.left()) - dest.x() + xSrc) * 3;
        CopyBgrToRgb32(from, reinterpret_cast<quint32*>(target.scanLine(y)) + area.left(),
                       static_cast<std::size_t>(area.width()));
    }
    SurfaceTouched(hdc, area);
    return static_cast<int>(scanLines);
}
