#include "frames/upscale2x.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frames/upscale2x_paths.h"

namespace {

using upscale2x_detail::BlockKernel;

// Pixels [x0, w) of an even destination row. C of the last pixel is the first
// pixel of the next source row, which the caller guarantees is held.
void EvenRowScalar(const BYTE* a, std::size_t x0, std::size_t w, BYTE* out)
{
    for (std::size_t x = x0; x < w; ++x) {
        const BYTE* p = a + 3 * x;
        BYTE* d = out + 6 * x;
        for (int k = 0; k < 3; ++k) {
            const unsigned pa = p[k];
            const unsigned pc = p[k + 3];
            d[k] = p[k];
            d[k + 3] = static_cast<BYTE>((3 * pa + pc) >> 2);
        }
    }
}

// Pixels [x0, w) of an odd destination row; b is the source row below a.
void OddRowScalar(const BYTE* a, const BYTE* b, std::size_t x0, std::size_t w, BYTE* out)
{
    for (std::size_t x = x0; x < w; ++x) {
        const BYTE* p = a + 3 * x;
        const BYTE* q = b + 3 * x;
        BYTE* d = out + 6 * x;
        for (int k = 0; k < 3; ++k) {
            const unsigned pa = p[k];
            const unsigned pb = q[k];
            const unsigned pc = p[k + 3];
            d[k] = static_cast<BYTE>((3 * pa + pb) >> 2);
            d[k + 3] = static_cast<BYTE>((2 * pa + pb + pc) >> 2);
        }
    }
}

// Portable blocks of 8 pixels: the averages are taken 8 bytes at a time in
// 64-bit words (Fa is the floor of the per-byte mean, with no carry from byte
// to byte), then 3-byte groups are interleaved into the output. Byte order
// does not matter: words go back to memory before they are split.
std::uint64_t Load64(const BYTE* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::uint64_t Fa(std::uint64_t p, std::uint64_t q)
{
    return (p & q) + (((p ^ q) >> 1) & 0x7F7F7F7F7F7F7F7FULL);
}

void Interleave8(const BYTE* left, const BYTE* right, BYTE* out)
{
    for (int p = 0; p < 8; ++p) {
        std::memcpy(out + 6 * p, left + 3 * p, 3);
        std::memcpy(out + 6 * p + 3, right + 3 * p, 3);
    }
}

void EvenBlocksSwar(const BYTE* a, std::size_t blocks, BYTE* out)
{
    for (std::size_t j = 0; j < blocks; ++j) {
        const BYTE* s = a + 24 * j;
        BYTE e[24];
        for (int n = 0; n < 24; n += 8) {
            const std::uint64_t pa = Load64(s + n);
            const std::uint64_t v = Fa(pa, Fa(pa, Load64(s + n + 3)));
            std::memcpy(e + n, &v, sizeof v);
        }
        Interleave8(s, e, out + 48 * j);
    }
}

void OddBlocksSwar(const BYTE* a, const BYTE* b, std::size_t blocks, BYTE* out)
{
    for (std::size_t j = 0; j < blocks; ++j) {
        const BYTE* s = a + 24 * j;
        const BYTE* t = b + 24 * j;
        BYTE left[24];
        BYTE right[24];
        for (int n = 0; n < 24; n += 8) {
            const std::uint64_t pa = Load64(s + n);
            const std::uint64_t pb = Load64(t + n);
            const std::uint64_t l = Fa(pa, Fa(pa, pb));
            const std::uint64_t r = Fa(pa, Fa(pb, Load64(s + n + 3)));
            std::memcpy(left + n, &l, sizeof l);
            std::memcpy(right + n, &r, sizeof r);
        }
        Interleave8(left, right, out + 48 * j);
    }
}

// The last word of a block reaches 3 bytes into the next block.
constexpr BlockKernel kPortable{8, 27, EvenBlocksSwar, OddBlocksSwar};

// How many whole blocks of a row the kernel may run when avail bytes can be
// read from the start of the source row it reads furthest in.
std::size_t BlocksInReach(const BlockKernel& kernel, std::size_t avail, std::size_t w)
{
    const std::size_t inRow = w / kernel.blockPixels;
    if (avail < kernel.readEnd) return 0;
    const std::size_t inSource = (avail - kernel.readEnd) / (3 * kernel.blockPixels) + 1;
    return std::min(inRow, inSource);
}

void Enlarge(const BlockKernel& kernel, const BYTE* src, std::size_t srcLen, int width, int height, BYTE* dst)
{
    if (src == nullptr || dst == nullptr || width <= 0 || height <= 0) return;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    if (h < 2) return;
    // No such destination can exist; refusing it keeps the sizes below exact.
    if (w > SIZE_MAX / 12 / h) return;

    const std::size_t srcRow = 3 * w;
    const std::size_t dstRow = 6 * w;
    const std::size_t heldRows = std::min(h, srcLen / srcRow);
    // Destination rows 2y and 2y+1 need source rows y and y+1.
    const std::size_t enlargedRows = heldRows >= 2 ? 2 * heldRows - 2 : 0;
    const std::size_t writtenRows = 2 * h - 2;

    for (std::size_t i = 0; i < enlargedRows; ++i) {
        const std::size_t y = i / 2;
        const BYTE* a = src + y * srcRow;
        const std::size_t avail = srcLen - y * srcRow;
        BYTE* out = dst + i * dstRow;
        if (i % 2 == 0) {
            const std::size_t blocks = BlocksInReach(kernel, avail, w);
            kernel.even(a, blocks, out);
            EvenRowScalar(a, blocks * kernel.blockPixels, w, out);
        } else {
            const BYTE* b = a + srcRow;
            const std::size_t blocks = BlocksInReach(kernel, avail - srcRow, w);
            kernel.odd(a, b, blocks, out);
            OddRowScalar(a, b, blocks * kernel.blockPixels, w, out);
        }
    }
    if (writtenRows > enlargedRows) {
        std::memset(dst + enlargedRows * dstRow, 0, (writtenRows - enlargedRows) * dstRow);
    }
}

const BlockKernel& KernelFor(Upscale2xPath path)
{
    const BlockKernel* vector = upscale2x_detail::X86Kernel(path);
    return vector != nullptr ? *vector : kPortable;
}

Upscale2xPath WidestPath()
{
    for (Upscale2xPath path : {Upscale2xPath::Avx2, Upscale2xPath::Ssse3}) {
        if (Upscale2xPathAvailable(path)) return path;
    }
    return Upscale2xPath::Portable;
}

}  // namespace

void Upscale2x(const BYTE* src, size_t srcLen, int width, int height, BYTE* dst)
{
    static const BlockKernel& kernel = KernelFor(WidestPath());
    Enlarge(kernel, src, srcLen, width, height, dst);
}

// A path this CPU cannot run falls back to the portable code rather than fault.
void Upscale2xWith(Upscale2xPath path, const BYTE* src, size_t srcLen, int width, int height, BYTE* dst)
{
    Enlarge(KernelFor(path), src, srcLen, width, height, dst);
}
