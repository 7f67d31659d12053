#pragma once

// IEEE half precision as the GPU converts it: the texel codecs and the programs (a kernel's
// half(x)) share these.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace mtl {

// IEEE half precision, round to nearest even; overflow gives ±infinity; NaN stays NaN.
inline std::uint16_t FloatToHalf(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t magnitude = bits & 0x7FFFFFFFu;

    if (magnitude >= 0x7F800000u) {  // infinity or NaN
        const std::uint32_t payload = magnitude > 0x7F800000u ? 0x0200u | ((magnitude >> 13) & 0x3FFu) : 0;
        return static_cast<std::uint16_t>(sign | 0x7C00u | payload);
    }
    if (magnitude >= 0x477FF000u) {  // rounds to 65536 or more
        return static_cast<std::uint16_t>(sign | 0x7C00u);
    }
    if (magnitude >= 0x38800000u) {  // normal half
        const std::uint32_t rebased = magnitude - (112u << 23);
        const std::uint32_t roundBit = (rebased >> 13) & 1u;
        return static_cast<std::uint16_t>(sign | ((rebased + 0x0FFFu + roundBit) >> 13));
    }
    if (magnitude < 0x33000000u) {  // below half the smallest subnormal: zero
        return static_cast<std::uint16_t>(sign);
    }
    // Subnormal half: shift the full mantissa into place, rounding to nearest even.
    const std::uint32_t exponent = magnitude >> 23;
    const std::uint32_t mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
    const std::uint32_t shift = 126u - exponent;  // 14 .. 24
    const std::uint32_t truncated = mantissa >> shift;
    const std::uint32_t remainder = mantissa & ((1u << shift) - 1u);
    const std::uint32_t halfway = 1u << (shift - 1);
    const std::uint32_t roundUp = remainder > halfway || (remainder == halfway && (truncated & 1u));
    return static_cast<std::uint16_t>(sign | (truncated + roundUp));
}

inline float HalfToFloat(std::uint16_t half) {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    const std::uint32_t mantissa = half & 0x3FFu;
    if (exponent == 0x1F) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    if (exponent != 0) return std::bit_cast<float>(sign | ((exponent + 112u) << 23) | (mantissa << 13));
    // Zero or subnormal: mantissa × 2^-24, exact in float.
    const float magnitude = static_cast<float>(mantissa) * 5.9604644775390625e-8f;
    return sign ? -magnitude : magnitude;
}

// Rows of values, converted exactly as by the two functions above: blocks of finite values with
// the processor's half-precision instructions where it has them, the rest value by value.
void HalvesToFloats(const std::uint16_t* halves, float* floats, std::size_t count);
void FloatsToHalves(const float* floats, std::uint16_t* halves, std::size_t count);

}  // namespace mtl
