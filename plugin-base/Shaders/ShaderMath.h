#pragma once

// The shading language's scalar functions where C++'s differ: min, max and clamp as fmin and
// fmax (a NaN argument gives the other one), sign with sign(0) = 0, fmod with the sign of x, and
// loads of 16- and 32-bit values at any 2-byte offset of a byte buffer. Written as comparisons,
// which compile to min and max instructions where std::fmin and std::fmax stay library calls.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tq::shaders {

// fmax(x, y): a NaN argument gives the other one. Of two zeros either may come back, as on the
// GPU. The comparison is a max instruction and the NaN test of y a select, both branch-free and
// vectorisable; with a constant y the test folds away.
inline float ShaderMax(float x, float y) {
    const float larger = x > y ? x : y;
    return y != y ? x : larger;
}
// fmin(x, y): a NaN argument gives the other one; of two zeros either may come back.
inline float ShaderMin(float x, float y) {
    const float smaller = x < y ? x : y;
    return y != y ? x : smaller;
}

// fmin(fmax(x, lo), hi), so NaN becomes lo.
inline float ShaderClamp(float x, float lo, float hi) { return ShaderMin(ShaderMax(x, lo), hi); }

inline float ShaderSaturate(float x) { return ShaderClamp(x, 0.0f, 1.0f); }

// -1, 0 or 1; NaN gives 0.
inline float ShaderSign(float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

// x - y·trunc(x / y): the result keeps the sign of x.
inline float ShaderFmod(float x, float y) { return std::fmod(x, y); }

inline float ShaderFract(float x) { return x - std::floor(x); }

// A little-endian value at a byte offset: records start on any 2-byte boundary, so 32-bit values
// may straddle two words.
template <typename T>
inline T LoadAt(const uint8_t* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

}  // namespace tq::shaders
