/*
 * Expands packed three-byte pixels into opaque 32-bit words, four at a time where an x86 processor
 * reports SSSE3 and one at a time otherwise. CopyBgrToRgb32 picks the path at run time, and the
 * vector path hands its last pixels to the scalar one, so both give the same words.
 */
#include "platform/gdi32/dib_rows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

void CopyScalar(const std::uint8_t* bgr, std::uint32_t* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, bgr += 3)
        out[i] = 0xFF000000u | std::uint32_t(bgr[2]) << 16 | std::uint32_t(bgr[1]) << 8 | bgr[0];
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels a step from a 16-byte load, so the loop stops while 16 bytes remain readable.
__attribute__((target("ssse3"))) void CopySsse3(const std::uint8_t* bgr, std::uint32_t* out, std::size_t count)
{
    // Index -1 makes the shuffle write a zero byte, which the alpha mask then fills with FF.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t i = 0;
    // Five pixels are only 15 bytes, too few for the load; with count 6 one step converts four and
    // leaves two.
    for (; i + 6 <= count; i += 4, bgr += 12) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm_shuffle_epi8(in, spread), alpha));
    }
    CopyScalar(bgr, out + i, count - i);
}
#endif

}  // namespace

void CopyBgrToRgb32(const std::uint8_t* bgr, std::uint32_t* out, std::size_t count)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3") != 0;
    if (ssse3) {
        CopySsse3(bgr, out, count);
        return;
    }
#endif
    CopyScalar(bgr, out, count);
}
