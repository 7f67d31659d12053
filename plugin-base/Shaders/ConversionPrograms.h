#pragma once

// The output conversion: one quad over the target whose texture coordinate at a pixel's centre is
// that pixel's position; each pixel takes the source texel at the coordinate's integer part,
// as it is ("ConvertNone") or with its colour divided by alpha ("ConvertUnmultiply"). The
// fragment program's texel-row form does the same for whole spans of a row at once.

#include <array>
#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <mtl/ProgramList.h>
#include <mtl/RenderProgram.h>

namespace tq::shaders {

// Constants (buffer argument 0 of both stages): the output size in pixels.
inline void ConvertVertex(const mtl::VertexContext& context, mtl::VertexOutput& out) {
    const glm::vec2 size = context.Constants<glm::vec2>(0);
    const float u = float(context.vertexId & 1u);
    const float w = float(context.vertexId >> 1);
    out.position = glm::vec4(2.0f * u - 1.0f, 1.0f - 2.0f * w, 0.0f, 1.0f);
    out.SetVarying(0, size * glm::vec2(u, w));
}

// Colour divided by alpha; below an alpha of 0.001 the colour stays and alpha becomes 0. Both
// results are computed and one is kept, so that spans of texels vectorise.
inline glm::vec4 Unmultiply(const glm::vec4& texel) {
    const bool keep = texel.a < 0.001f;
    const glm::vec4 divided(texel.r / texel.a, texel.g / texel.a, texel.b / texel.a, texel.a);
    return keep ? glm::vec4(texel.r, texel.g, texel.b, 0.0f) : divided;
}

template <bool Unmultiplied>
void ConvertFragment(const mtl::FragmentContext& context, mtl::FragmentSpan& span) {
    const mtl::TextureView source = context.Texture(0);
    std::array<glm::uvec2, mtl::kMaxSpanPixels> texels;
    bool oneRun = true;
    for (uint32_t i = 0; i < span.count; ++i) {
        const float* tc = span.varyings.data() + i * span.varyingCount;
        texels[i] = glm::uvec2(uint32_t(tc[0]), uint32_t(tc[1]));
        oneRun = oneRun && texels[i] == texels[0] + glm::uvec2(i, 0);
    }
    // A span of a row usually reads one run of a source row: one wide load.
    if (oneRun) {
        source.ReadRow(texels[0], span.count, span.colours.data());
    } else {
        for (uint32_t i = 0; i < span.count; ++i) span.colours[i] = source.Read(texels[i]);
    }
    for (uint32_t i = 0; i < span.count; ++i) {
        if constexpr (Unmultiplied) span.colours[i] = Unmultiply(span.colours[i]);
        span.discarded[i] = false;
    }
}

// Pixel (x, y) reads texel (x, y): one wide load per span.
template <bool Unmultiplied>
void ConvertTexelRow(const mtl::FragmentContext& context, mtl::FragmentSpan& span) {
    context.Texture(0).ReadRow(glm::uvec2(uint32_t(span.x), uint32_t(span.y)), span.count, span.colours.data());
    if constexpr (Unmultiplied) {
        for (uint32_t i = 0; i < span.count; ++i) span.colours[i] = Unmultiply(span.colours[i]);
    }
}

inline constexpr std::array<mtl::ProgramLibrary, 2> kConversionPrograms{
    mtl::ProgramLibrary{"ConvertNone", {"VSMain", mtl::Vertex(&ConvertVertex, 2)},
                        {"PSConvertNone", mtl::Fragment(&ConvertFragment<false>, &ConvertTexelRow<false>)}, {}},
    mtl::ProgramLibrary{"ConvertUnmultiply", {"VSMain", mtl::Vertex(&ConvertVertex, 2)},
                        {"PSConvertUnmultiply", mtl::Fragment(&ConvertFragment<true>, &ConvertTexelRow<true>)}, {}},
};

}  // namespace tq::shaders
