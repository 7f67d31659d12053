#pragma once

// The per-splat device functions of the splat kernels: decoding of every asset encoding, the
// shape falloff, the ramp and gradient lookups, the displacement and the noise that move splats,
// the depth key, and the view data (projected ellipse, colour grading, lights, spherical
// harmonics). Plain functions over plain data, callable from any kernel and from tests.
//
// The arithmetic follows the shading language: min, max and clamp turn NaN into the bound, sign(0)
// is 0, fmod keeps the sign of x, and halves round to nearest even.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>

#include <glm/glm.hpp>
#include <mtl/Half.h>
#include <mtl/ProgramArguments.h>

#include "PluginBase/RenderRecords.h"
#include "ShaderMath.h"
#include "SplatRecords.h"

namespace tq::shaders::splat {

inline constexpr uint32_t kSplatsPerChunk = 256;
inline constexpr uint32_t kSHCoefficients = 15;

using Bytes = mtl::BufferView<const uint8_t>;
using Chunks = mtl::BufferView<const SplatChunkInfo>;
using SHCoefficients = std::array<glm::vec3, kSHCoefficients>;

// ---------------------------------------------------------------------------------------------
// Formats and strides.

struct SplatFormats {
    uint32_t position = 0;
    uint32_t scale = 0;
    uint32_t sh = 0;
};

inline SplatFormats UnpackFormats(uint32_t formatWord) {
    return {formatWord & 0xFFu, (formatWord >> 8) & 0xFFu, (formatWord >> 16) & 0xFFu};
}

// Bytes of one vector of a position or scale format; 0 for an unknown format.
inline uint32_t VectorStride(uint32_t format) {
    switch (format) {
        case 0: return 12;
        case 1: return 6;
        case 2: return 4;
        case 3: return 2;
        default: return 0;
    }
}

// Bytes of one rotation-and-scale record, with the SH index of clustered SH formats.
inline uint32_t OtherStride(const SplatFormats& formats) {
    const uint32_t base = formats.scale <= 3 ? 4 + VectorStride(formats.scale) : 4;
    return base + (formats.sh > 3 ? 2 : 0);
}

inline uint32_t SHEntrySize(uint32_t shFormat) {
    switch (shFormat) {
        case 0: return 192;
        case 2: return 60;
        case 3: return 32;
        default: return 96;
    }
}

// Coefficients c1.. of the bands up to the order (0 to 3).
inline uint32_t SHCoefficientCount(uint32_t order) {
    return order == 0 ? 0 : (order >= 3 ? kSHCoefficients : (order + 1) * (order + 1) - 1);
}

// ---------------------------------------------------------------------------------------------
// Decoding.

// The bytes offset .. offset + size - 1 of a buffer, checked against its end once.
inline const uint8_t* RecordAt(const Bytes& bytes, uint64_t offset, uint32_t size) {
    if (size == 0) {
        return nullptr;
    }
    (void)bytes[offset + size - 1];
    return &bytes[offset];
}

// A vector of a position or scale format at p; (0, 0, 0) for an unknown format.
inline glm::vec3 DecodeVector(const uint8_t* p, uint32_t format) {
    switch (format) {
        case 0:
            return {LoadAt<float>(p, 0), LoadAt<float>(p, 4), LoadAt<float>(p, 8)};
        case 1:
            return {float(LoadAt<uint16_t>(p, 0)) / 65535.0f, float(LoadAt<uint16_t>(p, 2)) / 65535.0f,
                    float(LoadAt<uint16_t>(p, 4)) / 65535.0f};
        case 2: {
            const uint32_t w = LoadAt<uint32_t>(p, 0);
            return {float(w & 2047u) / 2047.0f, float((w >> 11) & 1023u) / 1023.0f, float(w >> 21) / 2047.0f};
        }
        case 3: {
            const uint32_t w = LoadAt<uint16_t>(p, 0);
            return {float(w & 63u) / 63.0f, float((w >> 6) & 31u) / 31.0f, float(w >> 11) / 31.0f};
        }
        default:
            return glm::vec3(0.0f);
    }
}

// (minimum, maximum) of a half pair: the minimum in bits 0-15, the maximum in bits 16-31.
inline glm::vec2 HalfPair(uint32_t pair) {
    return {mtl::HalfToFloat(uint16_t(pair & 0xFFFFu)), mtl::HalfToFloat(uint16_t(pair >> 16))};
}

inline float FromRange(glm::vec2 range, float value) { return range.x + (range.y - range.x) * value; }

inline glm::vec3 FromRanges(glm::vec2 x, glm::vec2 y, glm::vec2 z, const glm::vec3& value) {
    return {FromRange(x, value.x), FromRange(y, value.y), FromRange(z, value.z)};
}

// One model's data as a kernel has it bound.
struct SplatModel {
    Chunks chunks;
    Bytes position;
    Bytes other;  // empty where only positions are read
    Bytes sh;     // empty where only positions are read
    SplatFormats formats;
    uint32_t colorYOffset = 0;

    const SplatChunkInfo& ChunkOf(uint32_t i) const { return chunks[i / kSplatsPerChunk]; }
};

inline glm::vec3 DecodePosition(const SplatModel& model, uint32_t i) {
    const uint32_t stride = VectorStride(model.formats.position);
    const glm::vec3 value = stride == 0 ? glm::vec3(0.0f)
                                        : DecodeVector(RecordAt(model.position, uint64_t(i) * stride, stride),
                                                       model.formats.position);
    const SplatChunkInfo& chunk = model.ChunkOf(i);
    return FromRanges({chunk.posX[0], chunk.posX[1]}, {chunk.posY[0], chunk.posY[1]}, {chunk.posZ[0], chunk.posZ[1]},
                      value);
}

// The smallest-three rotation: (x, y, z, w), w the scalar part.
inline glm::vec4 DecodeRotation(uint32_t word) {
    const auto field = [word](uint32_t shift) {
        return float((word >> shift) & 1023u) / 1023.0f * 1.41421354f - 0.707106769f;
    };
    const float a = field(0);
    const float b = field(10);
    const float c = field(20);
    const float d = std::sqrt(1.0f - ShaderClamp(a * a + b * b + c * c, 0.0f, 1.0f));
    switch (word >> 30) {
        case 0: return {d, a, b, c};
        case 1: return {a, d, b, c};
        case 2: return {a, b, d, c};
        default: return {a, b, c, d};
    }
}

struct SplatShape {
    glm::vec4 rotation;  // (x, y, z, w)
    glm::vec3 scale;
};

inline SplatShape DecodeShape(const SplatModel& model, uint32_t i) {
    const uint32_t stride = OtherStride(model.formats);
    const uint8_t* record = RecordAt(model.other, uint64_t(i) * stride, stride);
    SplatShape shape;
    shape.rotation = DecodeRotation(LoadAt<uint32_t>(record, 0));
    const SplatChunkInfo& chunk = model.ChunkOf(i);
    const glm::vec3 s = FromRanges(HalfPair(chunk.sclX), HalfPair(chunk.sclY), HalfPair(chunk.sclZ),
                                   DecodeVector(record + 4, model.formats.scale));
    const glm::vec3 s2 = s * s;
    const glm::vec3 s4 = s2 * s2;
    shape.scale = s4 * s4;
    return shape;
}

// The colour texel of splat i: chunks are 16 × 16 Morton tiles, 128 to a row of tiles.
inline glm::uvec2 ColorTexel(uint32_t i, uint32_t colorYOffset) {
    const uint32_t t = i & 255u;
    uint32_t mx = 0;
    uint32_t my = 0;
    for (uint32_t bit = 0; bit < 4; ++bit) {
        mx |= ((t >> (2 * bit)) & 1u) << bit;
        my |= ((t >> (2 * bit + 1)) & 1u) << bit;
    }
    return {((i >> 8) & 127u) * 16 + mx, (i >> 15) * 16 + my + colorYOffset};
}

// Colour (rgb) and opacity (a) from a splat's colour texel and its chunk's ranges; the opacity
// undoes the square-centred encoding of the stored alpha.
inline glm::vec4 DecodeColor(const SplatChunkInfo& chunk, const glm::vec4& texel) {
    const float alpha = FromRange(HalfPair(chunk.colA), texel.a);
    const float x = (alpha - 0.5f) * 0.5f;
    const float opacity = ShaderSign(x) * std::sqrt(std::abs(x)) + 0.5f;
    return {FromRange(HalfPair(chunk.colR), texel.r), FromRange(HalfPair(chunk.colG), texel.g),
            FromRange(HalfPair(chunk.colB), texel.b), opacity};
}

// Coefficients c1 .. c(count) of splat i; the rest stay zero. Higher bands are never read, so
// their ranges (infinite at SH degree 0) never turn into NaN here.
inline SHCoefficients DecodeSH(const SplatModel& model, uint32_t i, uint32_t count) {
    SHCoefficients sh{};
    if (count == 0) {
        return sh;
    }
    const uint32_t format = model.formats.sh;
    uint64_t entry = i;
    if (format > 3) {
        const uint32_t stride = OtherStride(model.formats);
        entry = LoadAt<uint16_t>(RecordAt(model.other, uint64_t(i) * stride + stride - 2, 2), 0);
    }
    const uint32_t size = SHEntrySize(format);
    const uint8_t* p = RecordAt(model.sh, entry * size, size);
    for (uint32_t k = 0; k < count; ++k) {
        switch (format) {
            case 0:
                sh[k] = {LoadAt<float>(p, 12 * k), LoadAt<float>(p, 12 * k + 4), LoadAt<float>(p, 12 * k + 8)};
                break;
            case 2:
                sh[k] = DecodeVector(p + 4 * k, 2);
                break;
            case 3: {
                const uint32_t w = LoadAt<uint16_t>(p, 2 * k);
                sh[k] = {float(w & 31u) / 31.0f, float((w >> 5) & 63u) / 63.0f, float(w >> 11) / 31.0f};
                break;
            }
            default:
                sh[k] = {mtl::HalfToFloat(LoadAt<uint16_t>(p, 6 * k)), mtl::HalfToFloat(LoadAt<uint16_t>(p, 6 * k + 2)),
                         mtl::HalfToFloat(LoadAt<uint16_t>(p, 6 * k + 4))};
                break;
        }
    }
    if (format >= 1 && format <= 3) {
        const SplatChunkInfo& chunk = model.ChunkOf(i);
        const glm::vec2 r = HalfPair(chunk.shR);
        const glm::vec2 g = HalfPair(chunk.shG);
        const glm::vec2 b = HalfPair(chunk.shB);
        for (uint32_t k = 0; k < count; ++k) {
            sh[k] = FromRanges(r, g, b, sh[k]);
        }
    }
    return sh;
}

// ---------------------------------------------------------------------------------------------
// Shapes, ramps and the effects that move splats.

// 0 sphere: the length of the scaled offset; 1 box: its largest component; any other type 0.
inline float ShapeDistance(const glm::vec3& p, const glm::vec3& centre, const glm::vec3& halfSize, int32_t type) {
    const glm::vec3 q = glm::abs(p - centre) / halfSize;
    switch (type) {
        case 0: return glm::length(q);
        case 1: return ShaderMax(ShaderMax(q.x, q.y), q.z);
        default: return 0.0f;
    }
}

// 0 in the shape's core, rising across the feather band, 1 on and outside its boundary.
inline float ShapeFalloff(const glm::vec3& p, const glm::vec3& centre, const glm::vec3& halfSize, int32_t type,
                          float feather) {
    const float d = ShapeDistance(p, centre, halfSize, type);
    const float s = ShaderSign(feather);
    const float t = ShaderSaturate(s * s / (s * s + feather - 1.0f) * (d - 1.0f + feather));
    return d >= 1.0f ? 1.0f : t;
}

// The ramp rows of an instance: seven per instance in the ramps table.
enum RampRow : uint32_t {
    kColorRamp = 0,
    kOpacityRamp = 1,
    kDisplacementOffsetRamp = 2,
    kDisplacementScaleRamp = 3,
    kDisplacementRotationRamp = 4,
    kScaleRamp = 5,
    kNoiseRamp = 6,
};
inline constexpr uint32_t kRampRowsPerInstance = 7;

// The ramp rows of one instance, sampled bilinearly at the rows' centres.
struct RampTable {
    mtl::TextureView ramps;
    const mtl::BoundSampler* sampler;
    uint32_t instance;

    float Ramp(uint32_t row, float u) const {
        const float v = (float(instance * kRampRowsPerInstance + row) + 0.5f) / float(ramps.Height());
        return ramps.Sample(*sampler, {u, v}).r;
    }
};

// The ramp rows and the colour gradient of one instance.
struct ParameterTables : RampTable {
    mtl::TextureView gradients;

    glm::vec3 Gradient(float u) const {
        const float v = (float(instance) + 0.5f) / float(gradients.Height());
        return glm::vec3(gradients.Sample(*sampler, {u, v}));
    }
};

// Rotation of v by the unit quaternion q = (x, y, z; w).
inline glm::vec3 RotateByQuaternion(const glm::vec4& q, const glm::vec3& v) {
    const glm::vec3 axis(q);
    const glm::vec3 t = 2.0f * glm::cross(axis, v);
    return v + q.w * t + glm::cross(axis, t);
}

// Hamilton product a·b of quaternions (x, y, z; w).
inline glm::vec4 MultiplyQuaternions(const glm::vec4& a, const glm::vec4& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Scales, turns and offsets an aligned-space point by the instance's displacement, weighted by
// the displacement ramps at the point's falloff; `tables.Ramp(row, u)` reads the instance's ramps.
template <typename Tables>
glm::vec3 ApplyDisplacement(const glm::vec3& p, const NoiseConstants1& n, const Tables& tables) {
    if (n.displacement_enabled == 0) {
        return p;
    }
    const glm::vec3 centre(n.displacement_shape_center);
    const float u = ShapeFalloff(p, centre, glm::vec3(n.displacement_shape_halfSize), n.displacement_shape_type,
                                 n.displacement_shape_feather);
    const float offsetWeight = tables.Ramp(kDisplacementOffsetRamp, u);
    const float scaleWeight = tables.Ramp(kDisplacementScaleRamp, u);
    const float rotationWeight = tables.Ramp(kDisplacementRotationRamp, u);
    const glm::vec3 scale = glm::vec3(1.0f) + (glm::vec3(n.displacement_scale) - glm::vec3(1.0f)) * scaleWeight;
    const glm::vec3 h = 0.5f * rotationWeight * glm::vec3(n.displacement_rotation);
    const glm::vec4 qx(std::sin(h.x), 0.0f, 0.0f, std::cos(h.x));
    const glm::vec4 qy(0.0f, std::sin(h.y), 0.0f, std::cos(h.y));
    const glm::vec4 qz(0.0f, 0.0f, std::sin(h.z), std::cos(h.z));
    const glm::vec4 q = MultiplyQuaternions(MultiplyQuaternions(qz, qy), qx);
    const glm::vec3 v = RotateByQuaternion(q, scale * (p - centre));
    return centre + v + offsetWeight * glm::vec3(n.displacement_offset);
}

// Four-dimensional gradient noise: 16 hashed corner gradients blended with the fade f²(3 − 2f)
// along x, then y, z and w. 0 on the lattice.
inline float GradientNoise(const glm::vec4& q) {
    const glm::vec4 k1(127.1f, 311.7f, 74.7f, 212.1f);
    const glm::vec4 k2(269.5f, 183.3f, 246.1f, 243.7f);
    const glm::vec4 k3(113.5f, 271.9f, 124.6f, 231.8f);
    const glm::vec4 k4(209.3f, 258.6f, 282.6f, 107.9f);
    const glm::vec4 cell = glm::floor(q);
    const glm::vec4 f = q - cell;
    const glm::vec4 fade = f * f * (3.0f - 2.0f * f);
    std::array<float, 16> values;
    for (uint32_t e = 0; e < 16; ++e) {
        const glm::vec4 corner(float(e & 1u), float((e >> 1) & 1u), float((e >> 2) & 1u), float((e >> 3) & 1u));
        const glm::vec4 c = cell + corner;
        const glm::vec4 h(glm::dot(c, k1), glm::dot(c, k2), glm::dot(c, k3), glm::dot(c, k4));
        glm::vec4 g;
        for (int a = 0; a < 4; ++a) {
            g[a] = 2.0f * ShaderFract(std::sin(h[a]) * 43758.5453f) - 1.0f;
        }
        values[e] = glm::dot(g, f - corner);
    }
    // Blend pairs along x, then y, z and w: each step halves the values.
    uint32_t count = 16;
    for (int axis = 0; axis < 4; ++axis) {
        count /= 2;
        for (uint32_t e = 0; e < count; ++e) {
            values[e] = values[2 * e] + (values[2 * e + 1] - values[2 * e]) * fade[axis];
        }
    }
    return values[0];
}

// Moves an aligned-space point by the instance's noise, weighted by the noise ramp at its falloff.
// A scale component that is 0 or not finite leaves the point where it is.
template <typename Tables>
glm::vec3 ApplyNoise(const glm::vec3& p, const NoiseConstants1& n, const Tables& tables) {
    if (n.noise_enabled == 0) {
        return p;
    }
    const glm::vec4 scale = n.noise_scale * 100.0f;
    for (int a = 0; a < 4; ++a) {
        if (scale[a] == 0.0f || !std::isfinite(scale[a])) {
            return p;
        }
    }
    const float u = ShapeFalloff(p, glm::vec3(n.noise_shape_center), glm::vec3(n.noise_shape_halfSize),
                                 n.noise_shape_type, n.noise_shape_feather);
    const float amount = tables.Ramp(kNoiseRamp, u);
    if (amount < 0.0001f) {
        return p;
    }
    const float seed = (n.noise_seed + 11.0f) * 123987.0f;
    glm::vec3 offset;
    for (int axis = 0; axis < 3; ++axis) {
        glm::vec4 q(p, n.noise_settings_evolution);
        q[axis] += seed;
        offset[axis] = GradientNoise((q + n.noise_settings_offset) / scale);
    }
    return p + offset * amount * glm::vec3(n.noise_amplitude);
}

// Where an aligned-space point goes after displacement and noise.
template <typename Tables>
glm::vec3 MoveSplat(const glm::vec3& p, const NoiseConstants1& n, const Tables& tables) {
    return ApplyNoise(ApplyDisplacement(p, n, tables), n, tables);
}

// ---------------------------------------------------------------------------------------------
// Sorting.

// Row r of a column-major matrix.
inline glm::vec4 Row(const glm::mat4& m, int r) { return {m[0][r], m[1][r], m[2][r], m[3][r]}; }

// A key whose unsigned order is the float order of z (-0 just before +0).
inline uint32_t DepthKey(float z) {
    const uint32_t bits = std::bit_cast<uint32_t>(z);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// ---------------------------------------------------------------------------------------------
// View data.

// One decoded splat: position, shape, colour and opacity, and the SH coefficients it uses.
struct DecodedSplat {
    glm::vec3 position;
    SplatShape shape;
    glm::vec4 color;  // rgb and opacity
    SHCoefficients sh;
};

// R(q)·diag(σ): the splat's axes in asset space.
inline glm::mat3 SplatAxes(const SplatShape& shape) {
    const glm::vec4 q = shape.rotation;
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const glm::mat3 rotationRows(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - w * z), 2.0f * (x * z + w * y),
                                 2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - w * x),
                                 2.0f * (x * z - w * y), 2.0f * (y * z + w * x), 1.0f - 2.0f * (x * x + y * y));
    return glm::transpose(rotationRows) * glm::mat3(glm::vec3(shape.scale.x, 0, 0), glm::vec3(0, shape.scale.y, 0),
                                                    glm::vec3(0, 0, shape.scale.z));
}

// Whether the crop shape removes a splat at aligned position a.
inline bool IsCropped(const glm::vec3& a, const ModelConstants1& m) {
    if (m.model_crop_shape_enabled != 1) {
        return false;
    }
    const float d = ShapeDistance(a, glm::vec3(m.model_crop_shape_center), glm::vec3(m.crop_shape_halfSize),
                                  m.model_crop_shape_type);
    return m.model_crop_shape_invert == (d < 1.0f ? 1 : 0);
}

// Whether the Y plane removes a splat: only splats whose two-sigma box lies wholly below the
// altitude stay. Uses the decoded position and axes, without displacement or the scale effect.
inline bool IsAboveYPlane(const glm::vec3& p, const glm::mat3& axes, const glm::mat4& align,
                          const ModelConstants1& m) {
    if (m.model_crop_yPlane_enabled != 1) {
        return false;
    }
    const glm::vec4 yRow = Row(align, 1);
    float highest = -3.40282347e38f;
    for (uint32_t e = 0; e < 8; ++e) {
        const glm::vec3 corner((e & 1u) ? 1.0f : -1.0f, (e & 2u) ? 1.0f : -1.0f, (e & 4u) ? 1.0f : -1.0f);
        const glm::vec3 point = p + 2.0f * (axes * corner);
        highest = ShaderMax(glm::dot(yRow, glm::vec4(point, 1.0f)), highest);
    }
    return highest >= m.model_crop_yPlane_altitude;
}

// The perspective Jacobian's bound on x/z and y/z: the frame's, the same in every tile, or
// 1.3 / P00 where none is given.
inline float JacobianLimit(const CalcViewDataConstantsWithoutPadding& c) {
    const float limit = c._JacobianLimit;
    return std::isfinite(limit) && limit > 0.0f ? limit : 1.3f / c._MatrixP[0][0];
}

struct ScreenEllipse {
    glm::vec2 axis1{0.0f};
    glm::vec2 axis2{0.0f};
};

// The eigenvector of the larger eigenvalue λ1 of [[cxx, cxy], [cxy, cyy]]: the longer of the two
// null-space candidates (the first on a tie), turned so that y ≥ 0; (1, 0) for a round ellipse.
inline glm::vec2 MajorDirection(float cxx, float cxy, float cyy, float lambda1) {
    const glm::vec2 first(cxy, lambda1 - cxx);
    glm::vec2 v = first;
    const glm::vec2 second(lambda1 - cyy, cxy);
    if (glm::dot(second, second) > glm::dot(first, first)) {
        v = second.y < 0.0f ? -second : second;
    }
    const float length2 = glm::dot(v, v);
    return length2 > 0.0f ? v / std::sqrt(length2) : glm::vec2(1.0f, 0.0f);
}

// The screen axes (pixels) of a 2D covariance, each at most 4096 pixels, the minor eigenvalue at
// least 0.1, with 0.3 added to both diagonal entries.
inline ScreenEllipse EllipseAxes(float c00, float c01, float c11, uint32_t cameraType) {
    const float cxx = c00 + 0.3f;
    const float cxy = c01;
    const float cyy = c11 + 0.3f;
    const float mid = (cxx + cyy) / 2.0f;
    const float radius = glm::length(glm::vec2((c00 - c11) / 2.0f, cxy));
    const float lambda1 = mid + radius;
    const float lambda2 = ShaderMax(mid - radius, 0.1f);
    const glm::vec2 v = MajorDirection(cxx, cxy, cyy, lambda1);
    ScreenEllipse ellipse;
    ellipse.axis1 = glm::vec2(v.x, -v.y) * ShaderMin(std::sqrt(2.0f * lambda1), 4096.0f);
    ellipse.axis2 = glm::vec2(-v.y, -v.x) * ShaderMin(std::sqrt(2.0f * lambda2), 4096.0f);
    if (cameraType == 1) {
        ellipse.axis1.y = -ellipse.axis1.y;
        ellipse.axis2.y = -ellipse.axis2.y;
    }
    return ellipse;
}

inline bool IsPerspective(uint32_t cameraType) { return cameraType == 0 || cameraType == 1; }

// The screen ellipse of a splat with 3D covariance V (asset space), its decoded position p.
inline ScreenEllipse ProjectCovariance(const glm::mat3& covariance, const glm::vec3& p,
                                       const CalcViewDataConstantsWithoutPadding& c) {
    const float focal = c._VecScreenParams.x * c._MatrixP[0][0] / 2.0f;
    const glm::mat3 w(c._MatrixMV);
    glm::mat3 jacobian(0.0f);  // rows 0 and 1 used; row 2 stays 0
    if (IsPerspective(c._CameraType)) {
        const glm::vec3 t = glm::vec3(c._MatrixMV * glm::vec4(p, 1.0f));
        const float limit = JacobianLimit(c);
        const float tx = ShaderClamp(t.x / t.z, -limit, limit) * t.z;
        const float ty = ShaderClamp(t.y / t.z, -limit, limit) * t.z;
        jacobian[0][0] = focal / t.z;
        jacobian[2][0] = -focal * tx / (t.z * t.z);
        jacobian[1][1] = focal / t.z;
        jacobian[2][1] = -focal * ty / (t.z * t.z);
    } else {
        jacobian[0][0] = focal;
        jacobian[1][1] = focal;
    }
    const glm::mat3 t = jacobian * w;
    const glm::mat3 screen = t * covariance * glm::transpose(t);
    return EllipseAxes(screen[0][0], screen[1][0], screen[1][1], c._CameraType);
}

// The colour temperature's tint; 1 in every channel at 6600 K.
inline glm::vec3 TemperatureColor(float kelvin) {
    const float tau = ShaderClamp(kelvin, 1000.0f, 40000.0f) * 0.01f;
    glm::vec3 tint;
    if (tau <= 66.0f) {
        tint.r = 1.0f;
        tint.g = ShaderSaturate((99.470802f * std::log(tau) - 161.11957f) / 255.0f);
    } else {
        tint.r = ShaderSaturate(1.2929363f * std::pow(tau - 60.0f, -0.13320476f));
        tint.g = ShaderSaturate(1.1298909f * std::pow(tau - 60.0f, -0.075514846f));
    }
    if (tau >= 66.0f) {
        tint.b = 1.0f;
    } else if (tau > 19.0f) {
        tint.b = ShaderSaturate((138.51773f * std::log(tau - 10.0f) - 305.04480f) / 255.0f);
    } else {
        tint.b = 0.0f;
    }
    return tint;
}

inline float ContrastFactor(float contrast) {
    if (contrast == 1.0f) {
        return 1000000.0f;
    }
    return contrast > 0.0f ? 1.0f / (1.0f - contrast) : 1.0f + contrast;
}

// Hue and saturation shifted in HSV (red tested first for the hue).
inline glm::vec3 ShiftHueSaturation(const glm::vec3& c, float hueShift, float saturationShift) {
    const float value = ShaderMax(ShaderMax(c.r, c.g), c.b);
    const float delta = value - ShaderMin(ShaderMin(c.r, c.g), c.b);
    float hue = 0.0f;
    float saturation = 0.0f;
    if (delta > 0.00001f) {
        saturation = delta / value;
        float h6;
        if (c.r == value) {
            h6 = (c.g - c.b) / delta;
        } else if (c.g == value) {
            h6 = (c.b - c.r) / delta + 2.0f;
        } else {
            h6 = (c.r - c.g) / delta + 4.0f;
        }
        hue = ShaderFmod(h6 / 6.0f + 1.0f, 1.0f);
    }
    const float h = ShaderFmod(hue + hueShift, 1.0f);
    const float s = ShaderSaturate(saturation + saturationShift);
    const float chroma = s * value;
    const float x = chroma * (1.0f - std::abs(ShaderFmod(6.0f * h, 2.0f) - 1.0f));
    glm::vec3 rgb;
    if (h < 1.0f / 6.0f) {
        rgb = {chroma, x, 0.0f};
    } else if (h < 2.0f / 6.0f) {
        rgb = {x, chroma, 0.0f};
    } else if (h < 3.0f / 6.0f) {
        rgb = {0.0f, chroma, x};
    } else if (h < 4.0f / 6.0f) {
        rgb = {0.0f, x, chroma};
    } else if (h < 5.0f / 6.0f) {
        rgb = {x, 0.0f, chroma};
    } else {
        rgb = {chroma, 0.0f, x};
    }
    return rgb + (value - chroma);
}

// Vibrance: ν ≤ 0 blends towards the luma; ν > 0 raises the saturation of the less saturated
// colours most (green tested first for the hue).
inline glm::vec3 ApplyVibrance(const glm::vec3& c, float vibrance) {
    if (vibrance <= 0.0f) {
        const float luma = 0.3f * c.r + 0.6f * c.g + 0.1f * c.b;
        return luma + (c - luma) * (1.0f + vibrance);
    }
    const float top = ShaderMax(ShaderMax(ShaderMax(c.r, c.g), c.b), 0.00001f);
    const float delta = top - ShaderMin(ShaderMin(c.r, c.g), c.b) + 0.00001f;
    const float saturation = delta / top;
    float h6;
    if (c.g >= top) {
        h6 = (c.b - c.r) / delta + 2.0f;
    } else if (c.r >= top) {
        h6 = (c.g - c.b) / delta;
    } else {
        h6 = (c.r - c.g) / delta + 4.0f;
    }
    // A colour that is not finite has no hue to turn; it passes unchanged.
    if (!std::isfinite(h6)) {
        return c;
    }
    const float ah = std::abs(h6);
    const float weight = delta * ((ah >= 1.0f ? 0.67f * ah + 0.33f : 0.0f) + (ah <= 1.0f ? 1.0f : 0.0f));
    const float wv = weight * vibrance;
    const float s2 = (1.0f - wv) * saturation + wv * std::pow(saturation, 0.25f);
    const float floorH = std::floor(h6);
    const int sector = (int(floorH) % 6 + 6) % 6;
    const float phi = h6 - floorH;
    const float p1 = top * (1.0f - s2);
    const float q1 = top * (1.0f - s2 * phi);
    const float t1 = top * (1.0f - s2 * (1.0f - phi));
    switch (sector) {
        case 0: return {top, t1, p1};
        case 1: return {q1, top, p1};
        case 2: return {p1, top, t1};
        case 3: return {p1, q1, top};
        case 4: return {t1, p1, top};
        default: return {top, p1, q1};
    }
}

// A graded colour and the factor its SH coefficients take.
struct GradedColor {
    glm::vec3 color;
    glm::vec3 shFactor;
};

// The colour grading of one instance; its temperature tint and contrast factor are worked out
// once, not per splat.
class ColorGrading {
public:
    explicit ColorGrading(const ModelConstants1& m)
        : mModel(&m),
          mTint(TemperatureColor(m.model_effects_colorGrading_temperature)),
          mContrast(ContrastFactor(m.model_effects_colorGrading_contrast)) {}

    GradedColor operator()(const glm::vec3& c0) const {
        const ModelConstants1& m = *mModel;
        glm::vec3 c = ((c0 - 0.5f + m.model_effects_colorGrading_brightness) * mContrast + 0.5f) * mTint;
        c = ShiftHueSaturation(c, m.model_effects_colorGrading_hue, m.model_effects_colorGrading_saturation);
        c = ApplyVibrance(c, m.model_effects_colorGrading_vibrance);
        return {c, mTint * mContrast};
    }

private:
    const ModelConstants1* mModel;
    glm::vec3 mTint;
    float mContrast;
};

// The colour effect: the gradient blended in (Normal, Add or Multiply) by the colour ramp.
template <typename Tables>
GradedColor ApplyColorEffect(const GradedColor& graded, const glm::vec3& f, const ModelConstants1& m,
                             const Tables& tables) {
    if (m.model_effects_splatColor_enabled != 1) {
        return graded;
    }
    const float u = ShapeFalloff(f, glm::vec3(m.model_effects_splatColor_shape_center),
                                 glm::vec3(m.splatColor_shape_halfSize), m.model_effects_splatColor_shape_type,
                                 m.model_effects_splatColor_shape_feather);
    const glm::vec3 gradient = tables.Gradient(u);
    const float amount = tables.Ramp(kColorRamp, u);
    GradedColor result = graded;
    switch (m.model_effects_splatColor_blending) {
        case 0:
            result.color = graded.color + (gradient - graded.color) * amount;
            result.shFactor = graded.shFactor * (1.0f - amount);
            break;
        case 1:
            result.color = graded.color + gradient * amount;
            break;
        case 2: {
            const glm::vec3 factor = glm::vec3(1.0f) + (gradient - glm::vec3(1.0f)) * amount;
            result.color = graded.color * factor;
            result.shFactor = graded.shFactor * factor;
            break;
        }
        default:
            break;
    }
    return result;
}

// The light the splat at world position wp receives: each light's colour × intensity, attenuated
// by its falloff.
inline glm::vec3 LightsColor(std::span<const tq::LightInfo> lights, const glm::vec3& wp) {
    glm::vec3 sum(0.0f);
    for (const tq::LightInfo& light : lights) {
        const float distance = glm::length(glm::vec3(light.mPosition) - wp);
        float attenuation = 1.0f;
        if (light.mFalloffType == tq::LightFalloff::Smooth) {
            const float r = distance / light.mFalloffDistance;
            attenuation = 1.0f / (1.0f + r * r);
        } else if (light.mFalloffType == tq::LightFalloff::InverseSquareClamped) {
            const float r = ShaderMax(distance, light.mFalloffStart);
            attenuation = 1.0f / (r * r);
        }
        sum += glm::vec3(light.mColor) * attenuation * light.mIntensity;
    }
    return sum;
}

// The view-dependent colour of bands 1 to the order at direction (x, y, z).
inline glm::vec3 EvaluateSH(const SHCoefficients& c, uint32_t order, const glm::vec3& dir) {
    glm::vec3 result(0.0f);
    if (order == 0) {
        return result;
    }
    const float x = dir.x, y = dir.y, z = dir.z;
    result += 0.48860249f * (-y * c[0] + z * c[1] - x * c[2]);
    if (order >= 2) {
        const float xx = x * x, yy = y * y, zz = z * z;
        result += 1.0925484f * x * y * c[3] - 1.0925484f * y * z * c[4] + 0.31539160f * (2 * zz - xx - yy) * c[5] -
                  1.0925484f * x * z * c[6] + 0.54627419f * (xx - yy) * c[7];
        if (order >= 3) {
            result += -0.59004360f * y * (3 * xx - yy) * c[8] + 2.8906114f * x * y * z * c[9] -
                      0.45704579f * y * (4 * zz - xx - yy) * c[10] + 0.37317631f * z * (2 * zz - 3 * xx - 3 * yy) * c[11] -
                      0.45704579f * x * (4 * zz - xx - yy) * c[12] + 1.4453057f * z * (xx - yy) * c[13] -
                      0.59004360f * x * (xx - 3 * yy) * c[14];
        }
    }
    return result;
}

// The Z-depth grey of view-space depth zv: 1 at the near distance falling to 0 at the far one.
// Equal distances give 1 up to the near distance and 0 beyond.
inline float ZDepthGrey(float zv, float zNear, float zFar) {
    if (zFar == zNear) {
        return zv <= zNear ? 1.0f : 0.0f;
    }
    return 1.0f - (zv - zNear) / (zFar - zNear);
}

// Two halves in one word: `high` in bits 16-31, `low` in bits 0-15.
inline uint32_t PackHalves(float high, float low) {
    return (uint32_t(mtl::FloatToHalf(high)) << 16) | uint32_t(mtl::FloatToHalf(low));
}

// The scale effect's factor on a splat's size at moved position f: the scale ramp at its falloff
// times the maximum; 1 when the effect is off.
template <typename Tables>
float ScaleEffectFactor(const glm::vec3& f, const ModelConstants1& m, const Tables& tables) {
    if (m.model_effects_splatScale_enabled != 1) {
        return 1.0f;
    }
    const float u = ShapeFalloff(f, glm::vec3(m.model_effects_splatScale_shape_center),
                                 glm::vec3(m.splatScale_shape_halfSize), m.model_effects_splatScale_shape_type,
                                 m.model_effects_splatScale_shape_feather);
    return tables.Ramp(kScaleRamp, u) * m.model_effects_splatScale_maxValue;
}

// The opacity effect's factor at moved position f: from the minimum to the maximum along the
// opacity ramp at its falloff; 1 when the effect is off.
template <typename Tables>
float OpacityEffectFactor(const glm::vec3& f, const ModelConstants1& m, const Tables& tables) {
    if (m.model_effects_splatOpacity_enabled != 1) {
        return 1.0f;
    }
    const float u = ShapeFalloff(f, glm::vec3(m.model_effects_splatOpacity_shape_center),
                                 glm::vec3(m.splatOpacity_shape_halfSize), m.model_effects_splatOpacity_shape_type,
                                 m.model_effects_splatOpacity_shape_feather);
    return m.model_effects_splatOpacity_minValue +
           (m.model_effects_splatOpacity_maxValue - m.model_effects_splatOpacity_minValue) *
               tables.Ramp(kOpacityRamp, u);
}

// Everything the view data of one splat of an instance reads besides the splat itself.
template <typename Tables>
struct ViewDataInputs {
    const CalcViewDataConstantsWithoutPadding& constants;
    const ModelConstants1& model;
    const NoiseConstants1& noise;
    const Tables& tables;
    std::span<const tq::LightInfo> lights;
    ColorGrading grading;
};

// The record the splat pass draws for one decoded splat.
template <typename Tables>
SplatViewData CalcSplatViewData(const DecodedSplat& splat, const ViewDataInputs<Tables>& in) {
    const CalcViewDataConstantsWithoutPadding& c = in.constants;
    const ModelConstants1& m = in.model;
    SplatViewData record{};
    const glm::vec3 a = glm::vec3(c._MatrixAlign * glm::vec4(splat.position, 1.0f));
    if (IsCropped(a, m)) {
        return record;
    }
    const glm::vec3 f = MoveSplat(a, in.noise, in.tables);
    const glm::vec3 wp = glm::vec3(c._MatrixTransform * glm::vec4(f, 1.0f));
    const glm::vec4 cp = c._MatrixVP * glm::vec4(wp, 1.0f);

    const float k = c._SplatScale * ScaleEffectFactor(f, m, in.tables);

    if (c._CameraType != 2 && cp.w <= 0.0f) {
        record.pos = cp;
        return record;
    }
    const glm::mat3 axes = SplatAxes(splat.shape);
    if (IsAboveYPlane(splat.position, axes, c._MatrixAlign, m)) {
        return record;
    }
    const glm::mat3 covariance = k * k * (axes * glm::transpose(axes));
    const ScreenEllipse ellipse = ProjectCovariance(covariance, splat.position, c);

    const glm::mat3 w(c._MatrixMV);
    const glm::vec3 towardsCamera = IsPerspective(c._CameraType)
                                        ? glm::mat3(c._MatrixWorldToObject) * (glm::vec3(c._VecWorldSpaceCameraPos) - wp)
                                        : glm::vec3(w[0][2], w[1][2], w[2][2]);
    const glm::vec3 dir = -glm::normalize(towardsCamera);

    const GradedColor graded = ApplyColorEffect(in.grading(glm::vec3(splat.color)), f, m, in.tables);
    const glm::vec3 base = graded.color + LightsColor(in.lights, wp);
    SHCoefficients sh = splat.sh;
    for (uint32_t i = 0; i < SHCoefficientCount(c._SHOrder); ++i) {
        sh[i] *= graded.shFactor;
    }
    glm::vec3 rgb = base + EvaluateSH(sh, c._SHOrder, dir);
    if (c._DrawZDepth == 1) {
        const float zv = glm::dot(Row(c._MatrixCamera, 2), glm::vec4(wp, 1.0f));
        rgb = glm::vec3(ZDepthGrey(zv, c._ZDepthNear, c._ZDepthFar));
    } else {
        rgb = glm::max(rgb, glm::vec3(0.0f));
    }

    const float alpha = splat.color.a * OpacityEffectFactor(f, m, in.tables) * c._SplatOpacityScale;

    record.pos = cp;
    record.axis1 = ellipse.axis1;
    record.axis2 = ellipse.axis2;
    record.color[0] = PackHalves(ShaderSaturate(rgb.r), ShaderSaturate(rgb.g));
    record.color[1] = PackHalves(ShaderSaturate(rgb.b), ShaderSaturate(alpha));
    return record;
}

}  // namespace tq::shaders::splat
