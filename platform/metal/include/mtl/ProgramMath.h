#pragma once

// Maths for programs whose loops over pixels or threads should vectorise: inline, without
// branches or library calls, so that the compiler turns a loop of them into SIMD code.

#include <bit>
#include <cstdint>

namespace mtl {

// e^x, within 2 ulp of the exact value where it is a normal float (x in [−87.33, 88.72]); below,
// subnormal and then 0 (from x < −103.9), above, +infinity; NaN stays NaN.
inline float Exp(float x) {
    constexpr float kLowest = -104.0f;  // e^x rounds to 0 below
    constexpr float kHighest = 89.0f;   // and to +infinity above
    constexpr float kLog2E = 1.44269504f;
    // ln 2 in two parts; the first has few enough bits that n × it is exact for |n| <= 256.
    constexpr float kLn2High = 0.693145751953125f;
    constexpr float kLn2Low = 1.428606765330187e-6f;
    constexpr float kShifter = 12582912.0f;  // 1.5 × 2^23: adding it rounds to an integer
    // Selects between values computed whatever the condition, so that a loop needs no branches.
    float clamped = x < kHighest ? x : kHighest;  // NaN → kHighest
    clamped = clamped > kLowest ? clamped : kLowest;
    const float n = (clamped * kLog2E + kShifter) - kShifter;  // −150 .. 128
    const float r = (clamped - n * kLn2High) - n * kLn2Low;     // |r| <= ln 2 / 2
    // e^r = 1 + r + r²·q(r), q a minimax polynomial of degree 5.
    float q = 1.9875691500e-4f;
    q = q * r + 1.3981999507e-3f;
    q = q * r + 8.3334519073e-3f;
    q = q * r + 4.1665795894e-2f;
    q = q * r + 1.6666665459e-1f;
    q = q * r + 5.0000001201e-1f;
    const float er = 1.0f + (r + r * r * q);
    // 2^n as two normal powers of two, the first within the exponent field's range.
    const int32_t exponent = static_cast<int32_t>(n);
    int32_t first = exponent < 127 ? exponent : 127;
    first = first > -126 ? first : -126;
    const float scale = std::bit_cast<float>(static_cast<uint32_t>(first + 127) << 23);
    const float rest = std::bit_cast<float>(static_cast<uint32_t>(exponent - first + 127) << 23);
    return __builtin_isnan(x) ? x : er * scale * rest;
}

}  // namespace mtl
