/*
 * Widens a binary16 bit pattern to binary32 by moving its sign, exponent and mantissa into float
 * positions.
 */
#pragma once

#include <bit>
#include <cstdint>

namespace mtl::exec {

// IEEE binary16 to binary32, exact for every value.
inline float HalfToFloat(uint16_t half) {
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    // An all-ones exponent is infinity or NaN; the mantissa shifted up keeps a NaN a NaN.
    if (exponent == 0x1F) {
        return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    }
    if (exponent == 0) {
        const float magnitude = float(mantissa) * (1.0f / 16777216.0f);  // mantissa × 2^-24
        return sign ? -magnitude : magnitude;
    }
    // Rebias 15 to 127: half 1.0 (exponent 15) gets float exponent 127.
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

}  // namespace mtl::exec
