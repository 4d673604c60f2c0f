// The vector kernels of the two-times enlarger. Each function carries its own
// target attribute, so the file builds without -m flags and the CPU is checked
// at run time before any of them is called.
#include "frames/upscale2x.h"
#include "frames/upscale2x_paths.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace {

using upscale2x_detail::BlockKernel;
using upscale2x_detail::LanePlan;
using upscale2x_detail::MakeLanePlan;

// The per-block chunk loops are unrolled so that the shuffle indices stay in
// registers and the load offsets become constants.
//
// fa(p, q) is computed as ~avg(~p, ~q): pavgb rounds up, so on complements it
// rounds down. The sources are complemented once per load, the shuffles and
// averages run on complements, and the result is complemented back.

// SSSE3: 8 pixels, three 16-byte outputs.
constexpr LanePlan<16, 3> kPlan128 = MakeLanePlan<16, 3>();
// The lanes load from offsets 0, 2 and 11, so a block reads 27 bytes but advances 24. Indices must
// stay within 0 to 15: pshufb looks only at the low four bits and the top bit, so 16 would
// silently pick byte 0.
static_assert(kPlan128.fits);

// Has to round exactly as EvenRowScalar does, since that finishes the same row from the first
// pixel not covered by a block. With blocks at 0 nothing is written here.
__attribute__((target("ssse3"))) void EvenRowSsse3(const BYTE* a, std::size_t blocks, BYTE* out)
{
    const __m128i ones = _mm_set1_epi8(-1);
    __m128i x[3];
    __m128i z[3];
    for (int k = 0; k < 3; ++k) {
        // The aligned load relies on the alignas(64) of the plan's tables; frame pointers carry no
        // such promise.
        x[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(kPlan128.x.data() + 16 * k));
        z[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(kPlan128.z.data() + 16 * k));
    }
    for (std::size_t j = 0; j < blocks; ++j) {
        const BYTE* s = a + 24 * j;
        BYTE* d = out + 48 * j;
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const __m128i na = _mm_xor_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + kPlan128.offset[k])), ones);
            // In lane 0 the first six x indices are 0 1 2 0 1 2 and the z indices 0 1 2 3 4 5, so
            // output bytes 3 to 5 blend the first pixel with its right neighbour.
            const __m128i px = _mm_shuffle_epi8(na, x[k]);
            const __m128i pz = _mm_shuffle_epi8(na, z[k]);
            // For A = 10 and C = 13 the complements 245 and 242 average to 244, then with 245 to
            // 245, which turns back into 10, as (30 + 13) >> 2 gives. Averaging the plain bytes
            // would end at 11.
            const __m128i r = _mm_xor_si128(_mm_avg_epu8(px, _mm_avg_epu8(px, pz)), ones);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k), r);
        }
    }
}

__attribute__((target("ssse3"))) void OddRowSsse3(const BYTE* a, const BYTE* b, std::size_t blocks, BYTE* out)
{
    const __m128i ones = _mm_set1_epi8(-1);
    __m128i x[3];
    __m128i z[3];
    for (int k = 0; k < 3; ++k) {
        x[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(kPlan128.x.data() + 16 * k));
        z[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(kPlan128.z.data() + 16 * k));
    }
    for (std::size_t j = 0; j < blocks; ++j) {
        const BYTE* s = a + 24 * j;
        const BYTE* t = b + 24 * j;
        BYTE* d = out + 48 * j;
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const std::size_t at = kPlan128.offset[k];
            const __m128i na = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at)), ones);
            // Row b is read as far as row a, which is why the driver counts odd-row blocks from
            // the bytes left at b.
            const __m128i nb = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at)), ones);
            const __m128i px = _mm_shuffle_epi8(na, x[k]);
            const __m128i py = _mm_shuffle_epi8(nb, x[k]);
            const __m128i pz = _mm_shuffle_epi8(na, z[k]);
            // B and C are averaged first so that A keeps half the weight. For A = 10, B = 13, C =
            // 12 the inner step gives 12 and the outer 11, as (20 + 13 + 12) >> 2 does.
            const __m128i r = _mm_xor_si128(_mm_avg_epu8(px, _mm_avg_epu8(py, pz)), ones);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k), r);
        }
    }
}

// AVX2: 16 pixels, three 32-byte outputs of two 16-byte lanes each. vpshufb
// cannot cross lanes, so each lane gets its own 16-byte load.
constexpr LanePlan<16, 6> kPlan256 = MakeLanePlan<16, 6>();
// The offsets are 0, 2, 11, 18, 26 and 35; a block advances 48 bytes and reads 51.
static_assert(kPlan256.fits);

__attribute__((target("avx2"))) inline __m256i LoadLanes(const BYTE* s, int m)
{
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + kPlan256.offset[2 * m]));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + kPlan256.offset[2 * m + 1]));
    // The cast leaves the upper half undefined until this insert fills it. For m = 0 the two loads
    // start at bytes 0 and 2 and overlap.
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

__attribute__((target("avx2"))) void EvenRowAvx2(const BYTE* a, std::size_t blocks, BYTE* out)
{
    const __m256i ones = _mm256_set1_epi8(-1);
    __m256i x[3];
    __m256i z[3];
    for (int m = 0; m < 3; ++m) {
        // Each 32-byte step takes the indices of lanes 2m and 2m + 1, the same pair LoadLanes
        // joins.
        x[m] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPlan256.x.data() + 32 * m));
        z[m] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPlan256.z.data() + 32 * m));
    }
    for (std::size_t j = 0; j < blocks; ++j) {
        const BYTE* s = a + 48 * j;
        BYTE* d = out + 96 * j;
#pragma GCC unroll 3
        for (int m = 0; m < 3; ++m) {
            const __m256i na = _mm256_xor_si256(LoadLanes(s, m), ones);
            const __m256i px = _mm256_shuffle_epi8(na, x[m]);
            const __m256i pz = _mm256_shuffle_epi8(na, z[m]);
            const __m256i r = _mm256_xor_si256(_mm256_avg_epu8(px, _mm256_avg_epu8(px, pz)), ones);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32 * m), r);
        }
    }
}

__attribute__((target("avx2"))) void OddRowAvx2(const BYTE* a, const BYTE* b, std::size_t blocks, BYTE* out)
{
    const __m256i ones = _mm256_set1_epi8(-1);
    __m256i x[3];
    __m256i z[3];
    for (int m = 0; m < 3; ++m) {
        x[m] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPlan256.x.data() + 32 * m));
        z[m] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPlan256.z.data() + 32 * m));
    }
    for (std::size_t j = 0; j < blocks; ++j) {
        const BYTE* s = a + 48 * j;
        const BYTE* t = b + 48 * j;
        BYTE* d = out + 96 * j;
#pragma GCC unroll 3
        for (int m = 0; m < 3; ++m) {
            const __m256i na = _mm256_xor_si256(LoadLanes(s, m), ones);
            const __m256i nb = _mm256_xor_si256(LoadLanes(t, m), ones);
            const __m256i px = _mm256_shuffle_epi8(na, x[m]);
            const __m256i py = _mm256_shuffle_epi8(nb, x[m]);
            const __m256i pz = _mm256_shuffle_epi8(na, z[m]);
            const __m256i r = _mm256_xor_si256(_mm256_avg_epu8(px, _mm256_avg_epu8(py, pz)), ones);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32 * m), r);
        }
    }
}

// The driver uses readEnd to stop short of the end of the source: with 16 pixels and 48 readable
// bytes, this kernel runs one block and the AVX2 one none.
constexpr BlockKernel kSsse3{kPlan128.blockPixels, kPlan128.readEnd, EvenRowSsse3, OddRowSsse3};
constexpr BlockKernel kAvx2{kPlan256.blockPixels, kPlan256.readEnd, EvenRowAvx2, OddRowAvx2};

struct CpuPaths {
    bool ssse3;
    bool avx2;
};

const CpuPaths& Cpu()
{
    // The static is initialised once, even with several threads calling, so later calls only read
    // the stored answers.
    static const CpuPaths paths = [] {
        __builtin_cpu_init();
        return CpuPaths{
            __builtin_cpu_supports("ssse3") != 0,
            __builtin_cpu_supports("avx2") != 0,
        };
    }();
    return paths;
}

}  // namespace

bool Upscale2xPathAvailable(Upscale2xPath path)
{
    switch (path) {
    case Upscale2xPath::Portable: return true;
    case Upscale2xPath::Ssse3: return Cpu().ssse3;
    case Upscale2xPath::Avx2: return Cpu().avx2;
    }
    // Reached only by a value outside the enumerators; X86Kernel then returns nullptr and the
    // driver takes the portable kernel.
    return false;
}

const upscale2x_detail::BlockKernel* upscale2x_detail::X86Kernel(Upscale2xPath path)
{
    // Must come before the kernels are handed out, because running one on a CPU without its
    // instructions would fault.
    if (!Upscale2xPathAvailable(path)) return nullptr;
    switch (path) {
    case Upscale2xPath::Portable: return nullptr;
    case Upscale2xPath::Ssse3: return &kSsse3;
    case Upscale2xPath::Avx2: return &kAvx2;
    }
    return nullptr;
}

#else

// On other processors both functions leave the driver with its portable kernel alone.
bool Upscale2xPathAvailable(Upscale2xPath path) { return path == Upscale2xPath::Portable; }

const upscale2x_detail::BlockKernel* upscale2x_detail::X86Kernel(Upscale2xPath) { return nullptr; }

#endif
