#pragma once

#include <cstddef>
#include <cstdint>

#include <glm/vec4.hpp>

#include "mtl/Enums.h"

namespace mtl::exec {

// Converts texels of one pixel format to and from float4, and, exactly, to and from int4 (the
// lanes of an int4 hold the bits of a uint4 as well).
// - unorm: clamp to [0, 1], × (2^n − 1), round half to even, NaN → 0;
// - snorm: the same on [−1, 1] with 2^(n−1) − 1; decoding gives max(v / (2^(n−1) − 1), −1);
// - half: round half to even, ±infinity on overflow;
// - sRGB: the transfer function on red, green and blue only, alpha stays linear;
// - BGRA formats store blue first; A8Unorm is alpha;
// - channels a format lacks read 0, alpha 1; writes ignore them;
// - integer formats convert floats by value (truncation toward zero, saturated, NaN → 0) and
//   int4 exactly (saturated to narrower channels);
// - Depth24Unorm_Stencil8 keeps depth in bits 0-23 (red) and stencil in bits 24-31 (green);
//   X24_Stencil8 is its stencil (red).
// Each function handles `count` consecutive texels, so callers pay one indirect call per row.
struct TexelCodec {
    PixelFormat format;
    std::uint32_t bytesPerTexel;
    bool isInteger;
    void (*readFloat)(const std::byte* texels, glm::vec4* values, std::size_t count);
    void (*writeFloat)(const glm::vec4* values, std::byte* texels, std::size_t count);
    void (*readInt)(const std::byte* texels, glm::ivec4* values, std::size_t count);
    void (*writeInt)(const glm::ivec4* values, std::byte* texels, std::size_t count);
};

// The codec of a pixel format, or null for a format the stand-in does not support.
const TexelCodec* FindTexelCodec(PixelFormat format) noexcept;

}  // namespace mtl::exec
