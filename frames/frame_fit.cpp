/*
 * Copies a frame of three bytes per pixel into a black picture without scaling, working out the
 * source's size from its length alone.
 */
#include "frames/frame_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void FitFrame(const BYTE* src, size_t srcLen, BYTE* dst, int width, int height)
{
    if (src == nullptr || dst == nullptr || width <= 0 || height <= 0) return;
    const size_t dstRow = static_cast<size_t>(width) * 3;
    const size_t dstLen = dstRow * static_cast<size_t>(height);
    std::memset(dst, 0, dstLen);
    const size_t pixels = srcLen / 3;
    // At 4:3 the pixel count is width * width * 3 / 4, so 307200 pixels give the root of 409600,
    // which is 640, and then a height of 480.
    const auto srcWidth = static_cast<size_t>(std::lround(std::sqrt(static_cast<double>(pixels) * 4.0 / 3.0)));
    const size_t srcHeight = srcWidth * 3 / 4;
    if (srcWidth == 0 || srcWidth * srcHeight != pixels) {
        std::memcpy(dst, src, std::min(srcLen, dstLen));
        return;
    }
    const size_t srcRow = srcWidth * 3;
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    const size_t copyWidth = std::min(srcWidth, w), copyHeight = std::min(srcHeight, h);
    // On each axis at least one offset is zero: 320 columns into 640 give srcX 0 and dstX 160, and
    // the reverse gives srcX 160 and dstX 0.
    const size_t srcX = (srcWidth - copyWidth) / 2, srcY = (srcHeight - copyHeight) / 2;
    const size_t dstX = (w - copyWidth) / 2, dstY = (h - copyHeight) / 2;
    for (size_t row = 0; row < copyHeight; ++row)
        std::memcpy(dst + (dstY + row) * dstRow + dstX * 3, src + (srcY + row) * srcRow + srcX * 3, copyWidth * 3);
}
