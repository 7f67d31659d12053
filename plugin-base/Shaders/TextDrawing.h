#pragma once

// The text drawing programs: one textured quad per glyph, sampled from the glyph atlas (a 2D
// texture array) and tinted by the text colour.
//   vertex: stage-in position (attribute 0) and atlas coordinate u, v, layer (attribute 1);
//           buffer 0 the projection, four float4 columns.
//   pixel:  buffer 0 the colour (float4), texture 0 the atlas, sampler 0 its sampler.

#include <algorithm>
#include <cmath>

#include <glm/mat4x4.hpp>
#include <mtl/RenderProgram.h>

namespace tq::render::text_drawing {

inline void VSMain(const mtl::VertexContext& context, mtl::VertexOutput& out) {
    const glm::mat4& projection = context.Constants<glm::mat4>(0);
    const glm::vec4 position = context.Attribute(0);
    out.position = projection[0] * position.x + projection[1] * position.y + projection[2] * position.z +
                   projection[3];
    const glm::vec4 coordinate = context.Attribute(1);
    out.varyings[0] = coordinate.x;
    out.varyings[1] = coordinate.y;
    out.varyings[2] = coordinate.z;
}

// The layer of an array coordinate: rounded and clamped to the array as the hardware does, a NaN
// reading as layer 0, so that no value converts to an integer out of range.
inline uint32_t ArrayLayer(float coordinate, uint32_t layers) {
    const float lastLayer = float(layers) - 1.0f;
    return std::isnan(coordinate) ? 0u : uint32_t(std::clamp(std::rint(coordinate), 0.0f, lastLayer));
}

inline void PSMain(const mtl::FragmentContext& context, mtl::FragmentSpan& span) {
    const glm::vec4 color = context.Constants<glm::vec4>(0);
    const mtl::TextureView atlas = context.Texture(0);
    const mtl::BoundSampler& sampler = context.Sampler(0);
    for (uint32_t i = 0; i < span.count; ++i) {
        const float* coordinate = span.varyings.data() + i * span.varyingCount;
        const uint32_t layer = ArrayLayer(coordinate[2], atlas.Layers());
        span.colours[i] = atlas.Sample(sampler, {coordinate[0], coordinate[1]}, layer) * color;
        span.discarded[i] = false;
    }
}

}  // namespace tq::render::text_drawing
