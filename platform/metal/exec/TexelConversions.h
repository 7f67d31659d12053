#pragma once

// Scalar conversions between float and the stored channel encodings. Rounding is to nearest,
// ties to even, everywhere; NaN stores as 0 in every integer encoding.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "mtl/Half.h"

namespace mtl::exec {

// Round to nearest, ties to even, for |x| <= 2^22 (adding 1.5 × 2^23 leaves no fraction bits).
inline constexpr float kRoundingShifter = 12582912.0f;
inline float RoundHalfEven(float x) { return (x + kRoundingShifter) - kRoundingShifter; }

template <int Bits>
inline std::uint32_t FloatToUnorm(float value) {
    constexpr std::uint32_t kMax = (std::uint32_t{1} << Bits) - 1;
    if constexpr (Bits <= 16) {
        // Selects rather than branches, so that rows of texels vectorise; NaN fails the first test.
        const float positive = value > 0.0f ? value : 0.0f;
        const float clamped = positive < 1.0f ? positive : 1.0f;
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(RoundHalfEven(clamped * static_cast<float>(kMax))));
    } else {
        if (!(value > 0.0f)) return 0;  // negative, zero and NaN
        if (value >= 1.0f) return kMax;
        return static_cast<std::uint32_t>(std::nearbyint(static_cast<double>(value) * kMax));
    }
}

// The quotient rounded to float. Up to 16 bits, single-precision division gives it exactly for
// every stored value (the codec tests check each one) and vectorises.
template <int Bits>
inline float UnormToFloat(std::uint32_t stored) {
    constexpr std::uint32_t kMax = (std::uint32_t{1} << Bits) - 1;
    if constexpr (Bits <= 16) {
        return static_cast<float>(stored) / static_cast<float>(kMax);
    } else {
        return static_cast<float>(static_cast<double>(stored) / kMax);
    }
}

template <int Bits>
inline std::int32_t FloatToSnorm(float value) {
    constexpr std::int32_t kMax = (std::int32_t{1} << (Bits - 1)) - 1;
    if (std::isnan(value)) return 0;
    if (value <= -1.0f) return -kMax;
    if (value >= 1.0f) return kMax;
    return static_cast<std::int32_t>(RoundHalfEven(value * static_cast<float>(kMax)));
}

template <int Bits>
inline float SnormToFloat(std::int32_t stored) {
    constexpr std::int32_t kMax = (std::int32_t{1} << (Bits - 1)) - 1;
    float value = static_cast<float>(stored) / static_cast<float>(kMax);
    return value < -1.0f ? -1.0f : value;
}

// Integer channels convert by value: truncation toward zero, saturated to the type, NaN to 0.
template <typename T>
inline T FloatToInteger(float value) {
    if (std::isnan(value)) return 0;
    const double wide = value;
    if (wide <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (wide >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(wide);
}

// Exact integer access to a narrower channel saturates to the channel's range.
template <typename T>
inline T SaturateInteger(std::int64_t value) {
    if (value < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
    if (value > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

inline std::uint32_t FloatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float BitsToFloat(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Half precision is shared with the programs (mtl/Half.h).
using mtl::FloatToHalf;
using mtl::FloatsToHalves;
using mtl::HalfToFloat;
using mtl::HalvesToFloats;

// The sRGB transfer functions on [0, 1]; the encoder clamps and maps NaN to 0 first.
inline float LinearToSrgb(float linear) {
    if (!(linear > 0.0f)) return 0.0f;
    if (linear >= 1.0f) return 1.0f;
    if (linear <= 0.0031308f) return linear * 12.92f;
    return 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

inline float SrgbToLinear(float encoded) {
    if (encoded <= 0.04045f) return encoded / 12.92f;
    return std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

}  // namespace mtl::exec
