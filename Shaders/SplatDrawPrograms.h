#pragma once

// The splat draw passes' programs.
// "RenderGaussianSplats": one quad per splat (instance i draws splat order[i]) spanning ±2 of
// its screen axes, shaded on lanes with a Gaussian falloff and premultiplied; quads of splats with
// clip w ≤ 0 are dropped. "RenderGaussianSplatsBoxes": a line-list variant whose vertices all
// sit at (0, 0, 0, 0), so it draws nothing. "FillBackground": a full-target pair of triangles
// writing the source's colour times its alpha, with alpha 1.
// Arguments of the splat programs (both stages): buffer 0 the order, 1 the view data,
// 2 TextureConstants. Of the fill programs (fragment stage): texture 0, sampler 0.

#include <array>
#include <limits>

#include <glm/glm.hpp>
#include <mtl/Half.h>
#include <mtl/ProgramMath.h>
#include <mtl/ProgramList.h>
#include <mtl/RenderProgram.h>

#include "ShaderMath.h"
#include "SplatRecords.h"

namespace tq::shaders::splat {

inline const glm::vec4 kDroppedPosition{std::numeric_limits<float>::quiet_NaN()};

// The splat's colour and opacity from the two words of its view record.
inline glm::vec4 UnpackViewColor(const SplatViewData& data) {
    return {mtl::HalfToFloat(uint16_t(data.color[0] >> 16)), mtl::HalfToFloat(uint16_t(data.color[0] & 0xFFFFu)),
            mtl::HalfToFloat(uint16_t(data.color[1] >> 16)), mtl::HalfToFloat(uint16_t(data.color[1] & 0xFFFFu))};
}

inline const SplatViewData& InstanceSplat(const mtl::VertexContext& context) {
    const uint32_t splat = context.Buffer<const uint32_t>(0)[context.instanceId];
    return context.Buffer<const SplatViewData>(1)[splat];
}

// Varyings: 0-3 the colour, 4-5 the corner in units of the screen axes.
inline void SplatVertex(const mtl::VertexContext& context, mtl::VertexOutput& out) {
    const SplatViewData& data = InstanceSplat(context);
    if (!(data.pos.w > 0.0f)) {
        out.position = kDroppedPosition;
        out.SetVarying(0, glm::vec4(0.0f));
        out.SetVarying(4, glm::vec2(0.0f));
        return;
    }
    const glm::vec2 screen = context.Constants<TextureConstants>(2)._ScreenParams;
    const glm::vec2 corner =
        glm::vec2(float(context.vertexId & 1u), float((context.vertexId >> 1) & 1u)) * 4.0f - 2.0f;
    const glm::vec2 offset = (corner.x * data.axis1 + corner.y * data.axis2) * 2.0f / screen;
    out.position = {data.pos.x + offset.x * data.pos.w, data.pos.y + offset.y * data.pos.w, data.pos.z, data.pos.w};
    out.SetVarying(0, UnpackViewColor(data));
    out.SetVarying(4, corner);
}

// α = a·exp(−|c|²) for the corner c and the splat's opacity a; fragments with α below 1/255
// are discarded.
inline float SplatAlpha(glm::vec2 corner, float opacity) {
    return ShaderSaturate(mtl::Exp(-glm::dot(corner, corner)) * opacity);
}

// Shades the quad's pixels on lanes: the colour premultiplied by SplatAlpha.
inline void SplatFragment(const mtl::FragmentContext&, mtl::FragmentLanes& lanes) {
    for (uint32_t i = 0; i < lanes.count; ++i) {
        const float alpha = SplatAlpha({lanes.varyings[4][i], lanes.varyings[5][i]}, lanes.varyings[3][i]);
        for (uint32_t c = 0; c < 3; ++c) {
            lanes.colours[c][i] = lanes.varyings[c][i] * alpha;
        }
        lanes.colours[3][i] = alpha;
        lanes.discarded[i] = alpha < 1.0f / 255.0f;
    }
}

// Varyings: 0-3 the colour.
inline void SplatBoxVertex(const mtl::VertexContext& context, mtl::VertexOutput& out) {
    const SplatViewData& data = InstanceSplat(context);
    if (!(data.pos.w > 0.0f)) {
        out.position = kDroppedPosition;
        out.SetVarying(0, glm::vec4(0.0f));
        return;
    }
    out.position = glm::vec4(0.0f);
    out.SetVarying(0, glm::vec4(1.0f, 1.0f, 1.0f, 0.3f));
}

inline bool SplatBoxFragment(const mtl::FragmentContext&, const mtl::FragmentInput& in, glm::vec4& colour) {
    const glm::vec4 c = in.Varying4(0);
    colour = glm::vec4(glm::vec3(c) * c.a, c.a);
    return true;
}

// Two triangles over the target; varyings 0-1 the texture coordinate, (0, 0) at the top left.
inline void FillBackgroundVertex(const mtl::VertexContext& context, mtl::VertexOutput& out) {
    struct Corner {
        glm::vec2 position;
        glm::vec2 uv;
    };
    static constexpr std::array<Corner, 6> kCorners{{{{-1, -1}, {0, 1}},
                                                     {{-1, 1}, {0, 0}},
                                                     {{1, -1}, {1, 1}},
                                                     {{1, -1}, {1, 1}},
                                                     {{-1, 1}, {0, 0}},
                                                     {{1, 1}, {1, 0}}}};
    const Corner& corner = kCorners[context.vertexId % kCorners.size()];
    out.position = glm::vec4(corner.position, 0.0f, 1.0f);
    out.SetVarying(0, corner.uv);
}

inline bool FillBackgroundFragment(const mtl::FragmentContext& context, const mtl::FragmentInput& in,
                                   glm::vec4& colour) {
    const glm::vec4 texel = context.Texture(0).Sample(context.Sampler(0), in.Varying2(0));
    colour = glm::vec4(glm::vec3(texel) * texel.a, 1.0f);
    return true;
}

inline constexpr std::array<mtl::ProgramLibrary, 3> kSplatDrawPrograms{
    mtl::ProgramLibrary{"RenderGaussianSplats",
                        {"vert", mtl::Vertex(&SplatVertex, 6)},
                        {"frag", mtl::Fragment(&SplatFragment)},
                        {}},
    mtl::ProgramLibrary{"RenderGaussianSplatsBoxes",
                        {"vert", mtl::Vertex(&SplatBoxVertex, 4)},
                        {"frag", mtl::Fragment(&mtl::ForEachFragment<&SplatBoxFragment>)},
                        {}},
    mtl::ProgramLibrary{"FillBackground",
                        {"VSMain", mtl::Vertex(&FillBackgroundVertex, 2)},
                        {"PSMain", mtl::Fragment(&mtl::ForEachFragment<&FillBackgroundFragment>)},
                        {}},
};

}  // namespace tq::shaders::splat
