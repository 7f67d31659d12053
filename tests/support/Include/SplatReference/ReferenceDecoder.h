#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

// Decodes encoded splat data on the CPU exactly as the GPU kernels are meant to read it.
namespace splatref {

// One model's encoded arrays, as bound to the kernels. Formats are the raw format codes.
struct EncodedModel {
    uint64_t mCount = 0;
    uint32_t mPosFormat = 0;
    uint32_t mScaleFormat = 0;
    uint32_t mSHFormat = 0;
    uint32_t mColorFormat = 0;  // 0 RGBA float, 1 RGBA half, 2 RGBA 8-bit unorm
    std::span<const uint8_t> mPos;
    std::span<const uint8_t> mOther;
    std::span<const uint8_t> mSH;
    std::span<const uint8_t> mColor;  // texture 2048 texels wide
    std::span<const uint8_t> mChunks;  // 64-byte chunk records
    uint32_t mColorYOffset = 0;
};

struct DecodedSplat {
    glm::vec3 mPosition;
    glm::vec4 mRotation;  // (x, y, z, w), w the scalar part
    glm::vec3 mScale;
    glm::vec3 mColor;
    float mAlpha;    // the encoded opacity as stored
    float mOpacity;  // after undoing the square-centred mapping
    std::array<glm::vec3, 15> mSH;
};

float HalfToFloat(uint16_t bits);

// Texel (x, y) of splat i, without the model's row offset.
glm::uvec2 TexelOf(uint64_t i);

// The colour texel at (x, y) of the model's colour texture, as floats.
glm::vec4 ReadColorTexel(const EncodedModel& model, glm::uvec2 texel);

DecodedSplat DecodeSplat(const EncodedModel& model, uint64_t i);
std::vector<DecodedSplat> DecodeAll(const EncodedModel& model);

}  // namespace splatref
