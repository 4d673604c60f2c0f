// Text output and measurement in a context's font.
#include <cstring>
#include <string>

#include <QFontMetrics>
#include <QPainter>

#include "platform/gdi32/device_context.h"
#include "platform/gdi32/gdi_functions.h"

namespace {

// Draws text whose cell starts at topLeft, in device coordinates. An invalid limit means no limit
// beyond the context's clip.
void PaintText(HDC hDC, QPoint topLeft, const QString& text, COLORREF color, const QRect& limit)
{
    QRect area = DeviceClip(hDC);
    if (limit.isValid()) area &= limit;
    if (area.isEmpty() || text.isEmpty()) return;
    const QFont& font = DeviceFont(hDC);
    const QFontMetrics metrics(font);
    // QPainter places text by its baseline, so the ascent is added to the top of the cell.
    const QPoint baseline = topLeft + QPoint(0, metrics.ascent());
    QPainter painter(hDC->target);
    PreparePainter(painter, hDC);
    // Replaces the clip set by PreparePainter; area already lies within the context's clip.
    painter.setClipRect(area);
    painter.setFont(font);
    painter.setPen(QColor(OpaqueRgb(color)));
    painter.drawText(baseline, text);
    painter.end();
    // Joins the advance cell with the ink box, so glyphs that overhang the cell are reported too.
    const QRect box(topLeft, QSize(metrics.horizontalAdvance(text), metrics.height()));
    SurfaceTouched(hDC, (box | metrics.boundingRect(text).translated(baseline)) & area);
}

}  // namespace

BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int length, LPSIZE size)
{
    if (hdc == nullptr || size == nullptr || length < 0) return FALSE;
    const QSize extent = TextExtent(hdc, DeviceText(text, length));
    size->cx = extent.width();
    size->cy = extent.height();
    return TRUE;
}

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int length)
{
    if (hdc == nullptr) return FALSE;
    const QString shown = DeviceText(text, length);
    const QPoint at = QPoint(x, y) - hdc->windowOrg;
    // The background goes down first, or it would cover the text.
    if (hdc->bkMode == OPAQUE) FillDeviceRect(hdc, QRect(at, TextExtent(hdc, shown)), hdc->bkColor);
    PaintText(hdc, at, shown, hdc->textColor, QRect());
    return TRUE;
}

BOOL DrawState(HDC hdc, int x, int y, int cx, int cy, LPCSTR lpszText, int nTextLen, UINT nFlags, BOOL bPrefixText)
{
    if (hdc == nullptr || lpszText == nullptr) return FALSE;
    const UINT type = nFlags & 0x000Fu;
    if (type != 0 && type != DST_TEXT && type != DST_PREFIXTEXT) return FALSE;
    // Type 0 leaves the choice to bPrefixText; an explicit type overrides it.
    const bool prefix = type == DST_PREFIXTEXT || (type == 0 && bPrefixText);
    // A positive nTextLen is an upper bound in bytes, cut at an earlier zero; zero or less takes
    // the whole string.
    const std::size_t length =
        nTextLen > 0 ? strnlen(lpszText, static_cast<std::size_t>(nTextLen)) : std::strlen(lpszText);
    const std::string raw(lpszText, length);

    std::string shown;
    std::size_t underlined = std::string::npos;
    // Removes prefix marks and notes where the first marked letter lands. "&Save && Go" becomes
    // "Save & Go" with underlined = 0. Later single marks and one at the very end are dropped
    // without effect.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (prefix && raw[i] == '&') {
            if (i + 1 < raw.size() && raw[i + 1] == '&') {
                shown += '&';
                ++i;
            } else if (i + 1 < raw.size() && underlined == std::string::npos) {
                underlined = shown.size();
            }
            continue;
        }
        shown += raw[i];
    }
    const QString text = QString::fromStdString(shown);
    const QFontMetrics metrics(DeviceFont(hdc));
    QRect underline;
    if (underlined != std::string::npos) {
        const QString before = QString::fromStdString(shown.substr(0, underlined));
        // underlined counts bytes, so the letter is taken after conversion, where a multi-byte
        // UTF-8 letter is no longer split.
        const QString letter = QString::fromStdString(shown.substr(underlined)).left(1);
        // Kept at least one pixel below the baseline offset, but no lower than the last row of the
        // cell.
        const int top = std::min(metrics.ascent() + std::max(metrics.underlinePos(), 1), metrics.height() - 1);
        underline = QRect(metrics.horizontalAdvance(before), top, metrics.horizontalAdvance(letter),
                          std::max(metrics.lineWidth(), 1));
    }

    const QPoint at = QPoint(x, y) - hdc->windowOrg;
    auto pass = [&](QPoint offset, COLORREF color) {
        const QPoint topLeft = at + offset;
        // The limit moves with the offset, so the embossed copy gets a full-sized box of its own.
        const QRect limit = cx > 0 && cy > 0 ? QRect(topLeft, QSize(cx, cy)) : QRect();
        PaintText(hdc, topLeft, text, color, limit);
        if (!underline.isNull()) {
            const QRect line = underline.translated(topLeft);
            FillDeviceRect(hdc, limit.isValid() ? line & limit : line, color);
        }
    };
    // Disabled text is embossed: a white copy one pixel down-right under the grey one.
    if ((nFlags & DSS_DISABLED) != 0) {
        // The white copy must come first so that the grey one covers it where they overlap.
        pass(QPoint(1, 1), RGB(255, 255, 255));
        pass(QPoint(0, 0), RGB(128, 128, 128));
    } else {
        pass(QPoint(0, 0), hdc->textColor);
    }
    return TRUE;
}
