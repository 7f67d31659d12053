/*
 * Reads splats one at a time from their encoded arrays. Each group of 256 splats has a chunk
 * record holding per-channel (minimum, maximum) ranges, and Lerp maps the values read from the
 * position, other, colour and SH arrays into those ranges. DecodeSplat takes the position from
 * mPos and a packed rotation and scale from mOther. It takes the colour from the texel TexelOf
 * gives, shifted down by mColorYOffset, and the coefficients through DecodeSH. DecodeAll repeats
 * this for every index below mCount. The spans must hold every offset the formats imply.
 */
#include "SplatReference/ReferenceDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace splatref {
namespace {

// Copies sizeof(T) bytes with memcpy, so the offset need not be aligned for T; the bytes are read
// in the host's order.
template <typename T>
T Load(std::span<const uint8_t> bytes, uint64_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Bytes per packed 3-vector: three floats, three 16-bit unorms, one 32-bit word or one 16-bit
// word. Any other format gives 0, so every splat would read from offset 0.
uint64_t VectorStride(uint32_t format) {
    switch (format) {
        case 0: return 12;
        case 1: return 6;
        case 2: return 4;
        case 3: return 2;
        default: return 0;
    }
}

// Format 0 returns the floats as stored; the other formats return values in [0, 1] that callers
// then map into a chunk range.
glm::vec3 ReadVector(std::span<const uint8_t> bytes, uint64_t offset, uint32_t format) {
    switch (format) {
        case 0:
            return {Load<float>(bytes, offset), Load<float>(bytes, offset + 4), Load<float>(bytes, offset + 8)};
        case 1:
            return {Load<uint16_t>(bytes, offset) / 65535.0f, Load<uint16_t>(bytes, offset + 2) / 65535.0f,
                    Load<uint16_t>(bytes, offset + 4) / 65535.0f};
        case 2: {
            const auto w = Load<uint32_t>(bytes, offset);
            // Splits the word 11-10-11 bits from bit 0 upward: for w = 2047 | (512 << 11) this
            // gives x = 1, y = 512/1023 ≈ 0.5005 and z = 0.
            return {(w & 2047u) / 2047.0f, ((w >> 11) & 1023u) / 1023.0f, (w >> 21) / 2047.0f};
        }
        case 3: {
            const auto w = Load<uint16_t>(bytes, offset);
            // Splits the word 6-5-5 bits from the low end: 6 bits for x, then 5 for y, then 5 for
            // z.
            return {(w & 63u) / 63.0f, ((w >> 6) & 31u) / 31.0f, (w >> 11) / 31.0f};
        }
        default:
            return glm::vec3(0.0f);
    }
}

// (minimum, maximum) of a half pair: minimum in bits 0-15, maximum in bits 16-31.
glm::vec2 HalfPair(uint32_t pair) {
    return {HalfToFloat(static_cast<uint16_t>(pair & 0xFFFFu)), HalfToFloat(static_cast<uint16_t>(pair >> 16))};
}

// Maps t in [0, 1] onto [range.x, range.y]; range (2, 6) with t = 0.25 gives 3.
float Lerp(glm::vec2 range, float t) { return range.x + (range.y - range.x) * t; }

// Per-channel (minimum, maximum) ranges from one 64-byte chunk record.
struct Chunk {
    glm::vec2 mColor[4];
    glm::vec2 mPosition[3];
    glm::vec2 mScale[3];
    glm::vec2 mSH[3];
};

Chunk ReadChunk(std::span<const uint8_t> chunks, uint64_t index) {
    // Record layout from base: colour half pairs at bytes 0-15, position float pairs at 16-39,
    // scale half pairs at 40-51 and SH half pairs at 52-63.
    const uint64_t base = index * 64;
    Chunk chunk;
    for (int c = 0; c < 4; ++c) chunk.mColor[c] = HalfPair(Load<uint32_t>(chunks, base + 4 * c));
    for (int a = 0; a < 3; ++a) {
        chunk.mPosition[a] = {Load<float>(chunks, base + 16 + 8 * a), Load<float>(chunks, base + 20 + 8 * a)};
        chunk.mScale[a] = HalfPair(Load<uint32_t>(chunks, base + 40 + 4 * a));
        chunk.mSH[a] = HalfPair(Load<uint32_t>(chunks, base + 52 + 4 * a));
    }
    return chunk;
}

uint64_t OtherStride(const EncodedModel& model) {
    // An mOther entry is a 4-byte rotation word, then the scale vector when the scale format is
    // 0-3, then a 2-byte SH index when the SH format is above 3. Scale format 2 with SH format 4
    // gives 4 + 4 + 2 = 10 bytes.
    const uint64_t base = model.mScaleFormat <= 3 ? 4 + VectorStride(model.mScaleFormat) : 4;
    return base + (model.mSHFormat > 3 ? 2 : 0);
}

// Spacing between SH entries. Only 15 coefficients are read from the start of each entry, which
// uses 180, 60, 30 or 90 of these bytes.
uint64_t SHEntrySize(uint32_t format) {
    switch (format) {
        case 0: return 192;
        case 2: return 60;
        case 3: return 32;
        default: return 96;
    }
}

// The top two bits pick which component is rebuilt, and three 10-bit fields hold the other three.
glm::vec4 DecodeRotation(uint32_t w) {
    const uint32_t k = w >> 30;
    const auto field = [&](int shift) {
        // Maps 0..1023 onto about [-0.7071, 0.7071]: 0 gives -0.7071 and 1023 gives 1.4142 -
        // 0.7071 = 0.7071.
        return static_cast<float>((w >> shift) & 1023u) / 1023.0f * 1.41421354f - 0.707106769f;
    };
    const float a = field(0), b = field(10), c = field(20);
    // The rebuilt component keeps the quaternion at unit length. Clamping the sum to [0, 1] stops
    // rounding from taking the root of a negative number.
    const float d = std::sqrt(1.0f - std::clamp(a * a + b * b + c * c, 0.0f, 1.0f));
    // k is the slot of d in (x, y, z, w): 0 puts it in x and 3 in w, and a, b, c fill the
    // remaining slots in order.
    switch (k) {
        case 0: return {d, a, b, c};
        case 1: return {a, d, b, c};
        case 2: return {a, b, d, c};
        default: return {a, b, c, d};
    }
}

std::array<glm::vec3, 15> DecodeSH(const EncodedModel& model, uint64_t i, const Chunk& chunk) {
    uint64_t entry = i;
    // With an SH format above 3, the entry is the 16-bit index in the last two bytes of the
    // splat's mOther entry, so several splats can point at one entry. Otherwise splat i reads
    // entry i.
    if (model.mSHFormat > 3) {
        entry = Load<uint16_t>(model.mOther, i * OtherStride(model) + OtherStride(model) - 2);
    }
    const uint64_t base = entry * SHEntrySize(model.mSHFormat);
    std::array<glm::vec3, 15> sh{};
    for (uint64_t k = 0; k < 15; ++k) {
        glm::vec3 v;
        switch (model.mSHFormat) {
            case 0:
                for (int c = 0; c < 3; ++c) v[c] = Load<float>(model.mSH, base + 12 * k + 4 * c);
                break;
            case 2:
                v = ReadVector(model.mSH, base + 4 * k, 2);
                break;
            case 3: {
                const auto w = Load<uint16_t>(model.mSH, base + 2 * k);
                // This SH word splits 5-6-5 bits from the low end, unlike the 6-5-5 word
                // ReadVector decodes.
                v = {(w & 31u) / 31.0f, ((w >> 5) & 63u) / 63.0f, (w >> 11) / 31.0f};
                break;
            }
            default:
                for (int c = 0; c < 3; ++c) v[c] = HalfToFloat(Load<uint16_t>(model.mSH, base + 6 * k + 2 * c));
                break;
        }
        // Formats 1 to 3 are mapped through the chunk's per-channel SH range. Format 0 and the
        // formats above 3 keep the values as read.
        if (model.mSHFormat >= 1 && model.mSHFormat <= 3) {
            for (int c = 0; c < 3; ++c) v[c] = Lerp(chunk.mSH[c], v[c]);
        }
        sh[k] = v;
    }
    return sh;
}

}  // namespace

glm::vec4 ReadColorTexel(const EncodedModel& model, glm::uvec2 texel) {
    // The texture is 2048 texels wide, so texel (5, 2) is element 2 × 2048 + 5 = 4101. A texel
    // takes 16, 8 or 4 bytes by format.
    const uint64_t index = static_cast<uint64_t>(texel.y) * 2048 + texel.x;
    switch (model.mColorFormat) {
        case 0: {
            glm::vec4 v;
            for (int c = 0; c < 4; ++c) v[c] = Load<float>(model.mColor, index * 16 + 4 * c);
            return v;
        }
        case 1: {
            glm::vec4 v;
            for (int c = 0; c < 4; ++c) v[c] = HalfToFloat(Load<uint16_t>(model.mColor, index * 8 + 2 * c));
            return v;
        }
        // Format 2 and any unknown code are read as 8-bit unorm RGBA.
        default: {
            glm::vec4 v;
            for (int c = 0; c < 4; ++c) v[c] = model.mColor[index * 4 + c] / 255.0f;
            return v;
        }
    }
}

// Exponent 0 gives subnormals, mantissa × 2^-24, and exponent 31 gives infinity or NaN. Any other
// exponent gives (1024 + mantissa) × 2^(exponent - 25), so 0x3C00 gives 1024 × 2^-10 = 1.
float HalfToFloat(uint16_t bits) {
    const float sign = (bits & 0x8000u) ? -1.0f : 1.0f;
    const int exponent = (bits >> 10) & 31;
    const int mantissa = bits & 1023;
    if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
    if (exponent == 31) return mantissa ? std::nanf("") : sign * INFINITY;
    return sign * std::ldexp(static_cast<float>(1024 + mantissa), exponent - 25);
}

// Lays splats out in 16 × 16 tiles of 256. The low 8 bits of i are de-interleaved, even bits to x
// and odd bits to y. Bits 8-14 pick one of 128 tiles across the row, and the higher bits pick the
// tile row. For i = 259, t = 3 gives (1, 1) in tile 1, so the texel is (17, 1).
glm::uvec2 TexelOf(uint64_t i) {
    const uint32_t t = static_cast<uint32_t>(i & 255);
    uint32_t mx = 0, my = 0;
    for (uint32_t bit = 0; bit < 4; ++bit) {
        mx |= ((t >> (2 * bit)) & 1u) << bit;
        my |= ((t >> (2 * bit + 1)) & 1u) << bit;
    }
    return {static_cast<uint32_t>(((i >> 8) & 127) * 16 + mx), static_cast<uint32_t>((i >> 15) * 16 + my)};
}

DecodedSplat DecodeSplat(const EncodedModel& model, uint64_t i) {
    // Each chunk covers 256 consecutive splats, so splat 300 reads chunk 1.
    const Chunk chunk = ReadChunk(model.mChunks, i / 256);
    DecodedSplat splat;
    const glm::vec3 pos = ReadVector(model.mPos, i * VectorStride(model.mPosFormat), model.mPosFormat);
    const uint64_t other = i * OtherStride(model);
    splat.mRotation = DecodeRotation(Load<uint32_t>(model.mOther, other));
    const glm::vec3 scale = ReadVector(model.mOther, other + 4, model.mScaleFormat);
    glm::uvec2 texel = TexelOf(i);
    texel.y += model.mColorYOffset;
    const glm::vec4 color = ReadColorTexel(model, texel);
    for (int a = 0; a < 3; ++a) {
        splat.mPosition[a] = Lerp(chunk.mPosition[a], pos[a]);
        const float s = Lerp(chunk.mScale[a], scale[a]);
        // The ranged scale value is raised to the eighth power by squaring three times: s = 0.5
        // gives 0.00390625.
        const float s2 = s * s, s4 = s2 * s2;
        splat.mScale[a] = s4 * s4;
        splat.mColor[a] = Lerp(chunk.mColor[a], color[a]);
    }
    splat.mAlpha = Lerp(chunk.mColor[3], color[3]);
    // Undoes the opacity mapping as sign(x)·sqrt(|x|) + 0.5 with x = (alpha - 0.5)/2. Alpha 1
    // gives opacity 1, alpha 0.5 gives 0.5 and alpha 0 gives 0.
    const float x = (splat.mAlpha - 0.5f) * 0.5f;
    splat.mOpacity = (x > 0 ? 1.0f : (x < 0 ? -1.0f : 0.0f)) * std::sqrt(std::abs(x)) + 0.5f;
    splat.mSH = DecodeSH(model, i, chunk);
    return splat;
}

std::vector<DecodedSplat> DecodeAll(const EncodedModel& model) {
    std::vector<DecodedSplat> splats;
    // Element i of the result is splat i; an mCount of 0 gives an empty vector.
    splats.reserve(model.mCount);
    for (uint64_t i = 0; i < model.mCount; ++i) splats.push_back(DecodeSplat(model, i));
    return splats;
}

}  // namespace splatref
