/*
 * Converts arrays of half-precision values to floats and back. The processor check runs once, and
 * on x86-64 machines that report AVX and F16C the hardware conversion is used. There, blocks of
 * eight go first, then one block of four, and the remainder goes through the scalar loop. Every
 * other machine uses the scalar loop throughout.
 */
#include "mtl/Half.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace mtl {
namespace {

void HalvesToFloatsScalar(const std::uint16_t* halves, float* floats, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) floats[i] = HalfToFloat(halves[i]);
}

void FloatsToHalvesScalar(const float* floats, std::uint16_t* halves, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) halves[i] = FloatToHalf(floats[i]);
}

#if defined(__x86_64__)
// The instructions convert finite values exactly as the functions above (round to nearest even),
// but would quieten signalling NaNs: a block holding an infinity or a NaN goes the scalar way.
__attribute__((target("avx,f16c"))) void HalvesToFloatsF16C(const std::uint16_t* halves, float* floats,
                                                           std::size_t count) {
    // A half whose five exponent bits are all set is an infinity or a NaN; one such lane sends the
    // whole block down the scalar path.
    const __m128i exponent = _mm_set1_epi16(0x7C00);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(halves + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(block, exponent), exponent)) != 0) {
            HalvesToFloatsScalar(halves + i, floats + i, 8);
        } else {
            _mm256_storeu_ps(floats + i, _mm256_cvtph_ps(block));
        }
    }
    if (i + 4 <= count) {  // an RGBA texel
        const __m128i block = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(halves + i));
        // Each 16-bit lane sets two mask bits, so the low eight bits cover the four loaded lanes.
        if ((_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(block, exponent), exponent)) & 0xFF) != 0) {
            HalvesToFloatsScalar(halves + i, floats + i, 4);
        } else {
            _mm_storeu_ps(floats + i, _mm_cvtph_ps(block));
        }
        i += 4;
    }
    // At most three halves remain here; for a count of 15, the loop takes 8, the texel step takes
    // 4 and this call takes the last 3.
    HalvesToFloatsScalar(halves + i, floats + i, count - i);
}

__attribute__((target("avx,f16c"))) void FloatsToHalvesF16C(const float* floats, std::uint16_t* halves,
                                                           std::size_t count) {
    // Masks each float to its exponent bits; a lane equal to the mask is an infinity or a NaN.
    const __m256 infinity = _mm256_castsi256_ps(_mm256_set1_epi32(0x7F800000));
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 block = _mm256_loadu_ps(floats + i);
        const __m256 exponents = _mm256_and_ps(block, infinity);
        // The ordered compare is true only for lanes whose exponent bits are all set, and any such
        // lane sends its block to the scalar conversion.
        if (_mm256_movemask_ps(_mm256_cmp_ps(exponents, infinity, _CMP_EQ_OQ)) != 0) {
            FloatsToHalvesScalar(floats + i, halves + i, 8);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(halves + i),
                             _mm256_cvtps_ph(block, _MM_FROUND_TO_NEAREST_INT));
        }
    }
    if (i + 4 <= count) {  // an RGBA texel
        const __m128 block = _mm_loadu_ps(floats + i);
        const __m128 exponents = _mm_and_ps(block, _mm256_castps256_ps128(infinity));
        if (_mm_movemask_ps(_mm_cmpeq_ps(exponents, _mm256_castps256_ps128(infinity))) != 0) {
            FloatsToHalvesScalar(floats + i, halves + i, 4);
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(halves + i), _mm_cvtps_ph(block, _MM_FROUND_TO_NEAREST_INT));
        }
        i += 4;
    }
    FloatsToHalvesScalar(floats + i, halves + i, count - i);
}

bool HasF16C() {
    // Evaluated once on first use and kept in a function-local static.
    static const bool has = __builtin_cpu_supports("avx") && __builtin_cpu_supports("f16c");
    return has;
}
#endif

}  // namespace

void HalvesToFloats(const std::uint16_t* halves, float* floats, std::size_t count) {
#if defined(__x86_64__)
    if (HasF16C()) return HalvesToFloatsF16C(halves, floats, count);
#endif
    HalvesToFloatsScalar(halves, floats, count);
}

void FloatsToHalves(const float* floats, std::uint16_t* halves, std::size_t count) {
#if defined(__x86_64__)
    if (HasF16C()) return FloatsToHalvesF16C(floats, halves, count);
#endif
    FloatsToHalvesScalar(floats, halves, count);
}

}  // namespace mtl
