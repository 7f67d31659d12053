#pragma once

#include <cmath>
#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

// Numeric helpers of the splat encoding, all in float32 arithmetic.
namespace GaussianUtils {

inline float Sigmoid(float x) { return 1.0f / (std::exp(-x) + 1.0f); }

// Band-0 SH coefficient to colour; 0.2820948 is 1 / (2 sqrt(pi)).
inline glm::vec3 SH0ToColor(const glm::vec3& v) { return v * 0.2820948f + 0.5f; }

inline glm::vec3 LinearScale(const glm::vec3& v) {
    return {std::abs(std::exp(v.x)), std::abs(std::exp(v.y)), std::abs(std::exp(v.z))};
}

inline float SquareCentered01(float x) {
    const float d = x - 0.5f;
    return 2.0f * d * std::abs(d) + 0.5f;
}

inline float InvSquareCentered01(float x) {
    const float e = (x - 0.5f) * 0.5f;
    const float sign = e > 0.0f ? 1.0f : (e < 0.0f ? -1.0f : 0.0f);
    return sign * std::sqrt(std::abs(e)) + 0.5f;
}

// The file's (rot_0, rot_1, rot_2, rot_3), scalar first, as a unit (x, y, z, w).
inline glm::vec4 NormalizeSwizzleRotation(const glm::vec4& r) {
    const float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    return glm::vec4(r[1], r[2], r[3], r[0]) * (1.0f / length);
}

// Drops the largest component of a unit quaternion (ties keep the lower index) and maps the
// other three into [0, 1]; the fourth value is that component's index / 3.
inline glm::vec4 PackSmallest3Rotation(const glm::vec4& q) {
    int largest = 0;
    float largestMagnitude = std::abs(q[0]);
    for (int index = 1; index < 4; ++index) {
        if (std::abs(q[index]) > largestMagnitude) {
            largest = index;
            largestMagnitude = std::abs(q[index]);
        }
    }
    const float sign = q[largest] >= 0.0f ? 1.0f : -1.0f;
    glm::vec4 packed(0.0f, 0.0f, 0.0f, static_cast<float>(largest) / 3.0f);
    int out = 0;
    for (int index = 0; index < 4; ++index) {
        if (index != largest) {
            packed[out++] = q[index] * sign * 1.4142135f * 0.5f + 0.5f;
        }
    }
    return packed;
}

// Spreads the low 21 bits of v to every third bit.
inline uint64_t MortonPart1By2(uint64_t v) {
    v &= 0x1FFFFF;
    v = (v | (v << 32)) & 0x001F00000000FFFFull;
    v = (v | (v << 16)) & 0x001F0000FF0000FFull;
    v = (v | (v << 8)) & 0x100F00F00F00F00Full;
    v = (v | (v << 4)) & 0x10C30C30C30C30C3ull;
    v = (v | (v << 2)) & 0x1249249249249249ull;
    return v;
}

inline uint64_t MortonEncode3(const glm::uvec3& p) {
    return MortonPart1By2(p.x) | (MortonPart1By2(p.y) << 1) | (MortonPart1By2(p.z) << 2);
}

// Position of index i (low 8 bits) inside a 16 x 16 Morton tile.
inline glm::uvec2 DecodeMorton2D_16x16(uint32_t i) {
    const auto compact = [](uint32_t v) {
        v &= 0x55;
        v = (v | (v >> 1)) & 0x33;
        v = (v | (v >> 2)) & 0x0F;
        return v;
    };
    return {compact(i), compact(i >> 1)};
}

}  // namespace GaussianUtils
