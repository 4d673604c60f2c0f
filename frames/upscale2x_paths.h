// Shared between the portable driver and the x86 kernels of the two-times
// enlarger; nothing outside frames/upscale2x*.cpp includes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "frames/upscale2x.h"

namespace upscale2x_detail {

// A block kernel enlarges whole blocks of blockPixels source pixels of one
// destination row. Block j reads bytes [3 * blockPixels * j, that + readEnd) of
// every source row it uses; the driver runs only blocks whose reads stay inside
// the source and finishes the row pixel by pixel.
struct BlockKernel {
    std::size_t blockPixels;
    std::size_t readEnd;
    // Even destination rows: a is the source row.
    void (*even)(const BYTE* a, std::size_t blocks, BYTE* out);
    // Odd destination rows: a is the source row, b the one after it.
    void (*odd)(const BYTE* a, const BYTE* b, std::size_t blocks, BYTE* out);
};

// The kernel of an x86 vector path, or nullptr for Portable, for a path this
// CPU cannot run and on builds for other processors.
const BlockKernel* X86Kernel(Upscale2xPath path);

// Every output byte is a per-byte average over three streams of source bytes
// taken through the same shuffle pattern: out = fa(X, fa(Y, Z)) with
// fa(p, q) = floor((p + q) / 2). X is the pixel itself (A), Y is A on even
// rows and the pixel below (B) on odd rows, Z is A in the left half of an output
// pixel pair and the next pixel (C) in the right half. Since fa(p, p) = p this
// yields A, (3A+C)>>2, (3A+B)>>2 and (2A+B+C)>>2 exactly.
//
// Output byte n of a block is pixel n / 6, slot n % 6; its X (and Y) source
// byte sits at SourceOfX(n) from the block start and its Z byte at SourceOfZ(n).
constexpr std::size_t SourceOfX(std::size_t n) { return 3 * (n / 6) + n % 6 % 3; }
constexpr std::size_t SourceOfZ(std::size_t n) { return SourceOfX(n) + (n % 6 >= 3 ? 3 : 0); }

// How a block of Chunks output vectors of Lane bytes each (a lane being the
// reach of one byte shuffle) is fed: lane k shuffles one load from
// offset[k] bytes into the block with the indices x and z.
template <std::size_t Lane, std::size_t Chunks>
struct LanePlan {
    static constexpr std::size_t outBytes = Lane * Chunks;
    static_assert(outBytes % 6 == 0, "a block must hold whole pixels");
    static constexpr std::size_t blockPixels = outBytes / 6;

    std::array<std::size_t, Chunks> offset{};
    alignas(64) std::array<std::uint8_t, outBytes> x{};
    alignas(64) std::array<std::uint8_t, outBytes> z{};
    std::size_t readEnd = 0;
    bool fits = true;
};

template <std::size_t Lane, std::size_t Chunks>
constexpr LanePlan<Lane, Chunks> MakeLanePlan()
{
    LanePlan<Lane, Chunks> plan;
    for (std::size_t k = 0; k < Chunks; ++k) {
        const std::size_t first = k * Lane;
        const std::size_t last = first + Lane - 1;
        std::size_t high = 0;
        for (std::size_t n = first; n <= last; ++n) {
            if (SourceOfZ(n) > high) high = SourceOfZ(n);
        }
        // Load as early as still reaches the lane's highest byte, so that the
        // block reads as little as possible past its own pixels.
        const std::size_t low = SourceOfX(first);
        const std::size_t at = high + 1 > Lane ? high + 1 - Lane : 0;
        plan.offset[k] = at;
        if (at > low) plan.fits = false;
        for (std::size_t n = first; n <= last; ++n) {
            if (SourceOfX(n) < at || SourceOfZ(n) >= at + Lane) plan.fits = false;
            plan.x[n] = static_cast<std::uint8_t>(SourceOfX(n) - at);
            plan.z[n] = static_cast<std::uint8_t>(SourceOfZ(n) - at);
        }
        if (at + Lane > plan.readEnd) plan.readEnd = at + Lane;
    }
    return plan;
}

}  // namespace upscale2x_detail
