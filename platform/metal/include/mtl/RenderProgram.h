#pragma once

// Vertex and fragment programs of the software rasteriser.
// A vertex function fills a clip-space position and up to kMaxVaryings interpolants for one
// (vertex id, instance id). A fragment function shades one span of pixels of a row: it writes
// a colour per pixel or marks the pixel discarded. It takes the span in one of two forms:
// FragmentSpan, pixel after pixel (ForEachFragment adapts a per-pixel function to it), or
// FragmentLanes, channel after channel, whose loops over the pixels the compiler vectorises.

#include <array>
#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "mtl/ProgramArguments.h"

namespace mtl {

inline constexpr uint32_t kMaxVaryings = 16;
inline constexpr uint32_t kMaxVertexAttributes = 31;
inline constexpr uint32_t kMaxSpanPixels = 64;

// One stage-in attribute as fetched: floats for float and normalised formats, the integer's bits
// for integer formats; missing components read as (0, 0, 0, 1).
union AttributeValue {
    glm::vec4 f;
    glm::uvec4 u;
    glm::ivec4 i;
};

class VertexContext : public ProgramArguments {
public:
    VertexContext(const BoundArguments& arguments, const AttributeValue* attributes)
        : ProgramArguments(arguments), mAttributes(attributes) {}

    uint32_t vertexId = 0;
    uint32_t instanceId = 0;

    glm::vec4 Attribute(uint32_t index) const { return mAttributes[index].f; }
    glm::uvec4 AttributeUint(uint32_t index) const { return mAttributes[index].u; }
    glm::ivec4 AttributeInt(uint32_t index) const { return mAttributes[index].i; }

private:
    const AttributeValue* mAttributes;
};

struct VertexOutput {
    glm::vec4 position{0.0f};
    std::array<float, kMaxVaryings> varyings{};

    void SetVarying(uint32_t first, glm::vec2 value) {
        varyings[first] = value.x;
        varyings[first + 1] = value.y;
    }
    void SetVarying(uint32_t first, const glm::vec4& value) {
        for (uint32_t k = 0; k < 4; ++k) {
            varyings[first + k] = value[int(k)];
        }
    }
};

using VertexFunction = void (*)(const VertexContext&, VertexOutput&);

using FragmentContext = ProgramArguments;

// Pixels x .. x + count - 1 of row y. Varyings are stored pixel after pixel, varyingCount each.
struct FragmentSpan {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t count = 0;
    uint32_t varyingCount = 0;
    std::array<float, kMaxSpanPixels * kMaxVaryings> varyings{};
    std::array<glm::vec4, kMaxSpanPixels> colours{};
    std::array<bool, kMaxSpanPixels> discarded{};
};

using FragmentFunction = void (*)(const FragmentContext&, FragmentSpan&);

// Up to kMaxSpanPixels pixels of one primitive, as structure of arrays: pixel i is (x[i], y[i]),
// and its varying k is varyings[k][i]. The program writes colours[c][i] for channels red, green,
// blue and alpha (c = 0 .. 3) and discarded[i] (non-zero discards the pixel) for each pixel i
// below count. Every lane is 32 bits wide, so that a loop over the pixels vectorises.
struct FragmentLanes {
    uint32_t count = 0;
    uint32_t varyingCount = 0;
    alignas(64) std::array<int32_t, kMaxSpanPixels> x{};
    alignas(64) std::array<int32_t, kMaxSpanPixels> y{};
    alignas(64) std::array<std::array<float, kMaxSpanPixels>, kMaxVaryings> varyings{};
    alignas(64) std::array<std::array<float, kMaxSpanPixels>, 4> colours{};
    alignas(64) std::array<uint32_t, kMaxSpanPixels> discarded{};

    // The centre of pixel i.
    glm::vec2 Position(uint32_t i) const { return {float(x[i]) + 0.5f, float(y[i]) + 0.5f}; }
};

using LanesFragmentFunction = void (*)(const FragmentContext&, FragmentLanes&);

// What a per-pixel fragment function reads: the pixel centre and the interpolated varyings.
struct FragmentInput {
    glm::vec2 position;
    const float* varyings;

    float Varying(uint32_t index) const { return varyings[index]; }
    glm::vec2 Varying2(uint32_t first) const { return {varyings[first], varyings[first + 1]}; }
    glm::vec4 Varying4(uint32_t first) const {
        return {varyings[first], varyings[first + 1], varyings[first + 2], varyings[first + 3]};
    }
};

// Shades a span with `bool Shade(const FragmentContext&, const FragmentInput&, glm::vec4& colour)`,
// which returns false to discard the pixel. The call is resolved at compile time.
template <bool (*Shade)(const FragmentContext&, const FragmentInput&, glm::vec4&)>
void ForEachFragment(const FragmentContext& context, FragmentSpan& span) {
    for (uint32_t i = 0; i < span.count; ++i) {
        const FragmentInput input{{float(span.x + int32_t(i)) + 0.5f, float(span.y) + 0.5f},
                                  span.varyings.data() + i * span.varyingCount};
        span.discarded[i] = !Shade(context, input, span.colours[i]);
    }
}

}  // namespace mtl
