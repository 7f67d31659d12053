#pragma once

// The shape gizmos' programs: line geometry generated from the shape records, with no vertex or
// index buffers. Every vertex is the constants' viewProjection × the shape's transform × a point
// in shape space; the fragment program of every kind outputs the interpolated colour.
// Arguments of the gizmo vertex programs: buffer 0 ShapeConstantsWithoutPadding, buffer 1 the
// shapes. Varyings 0-3: the colour.
// "RenderCube" draws stage-in vertices: attribute 0 the position, times the float4x4 at
// buffer 0; attribute 1 the colour, passed through.

#include <array>
#include <cmath>
#include <cstdint>

#include <glm/glm.hpp>
#include <mtl/ProgramList.h>
#include <mtl/RenderProgram.h>

#include "ShapeRecords.h"

namespace tq::shaders::gizmo {

inline constexpr float kTwoPi = 6.28318530718f;

// The tint of the axis (x, y or z) along which a cross arm or in whose plane a circle lies.
inline glm::vec4 AxisTint(uint32_t axis) {
    switch (axis) {
        case 0: return {1.0f, 0.4f, 0.4f, 0.7f};
        case 1: return {0.4f, 1.0f, 0.4f, 0.7f};
        default: return {0.4f, 0.4f, 1.0f, 0.7f};
    }
}

inline const ShapeConstantsWithoutPadding& GizmoConstants(const mtl::VertexContext& context) {
    return context.Constants<ShapeConstantsWithoutPadding>(0);
}

inline const ShapeShaderInfo& Shape(const mtl::VertexContext& context, uint32_t index) {
    return context.Buffer<const ShapeShaderInfo>(1)[index];
}

inline void EmitShapePoint(const mtl::VertexContext& context, const ShapeShaderInfo& shape, const glm::vec3& p,
                           const glm::vec4& colour, mtl::VertexOutput& out) {
    out.position = GizmoConstants(context).viewProjection * shape.transform * glm::vec4(p, 1.0f);
    out.SetVarying(0, colour);
}

// Instance i: the arm along axis i mod 3 of shape i / 3; vertex 0 and 1 its two ends.
inline void VSCrossMain(const mtl::VertexContext& context, mtl::VertexOutput& out) {
    const ShapeShaderInfo& shape = Shape(context, context.instanceId / 3);
    const uint32_t axis = context.instanceId % 3;
    glm::vec3 p = shape.center;
    p[int(axis)] += (2.0f * float(context.vertexId) - 1.0f) * shape.crossRadius;
    EmitShapePoint(context, shape, p, shape.color * AxisTint(axis), out);
}

// Instance i: the circle of shape i / 3 in the plane across axis i mod 3, as a strip of
// circleDotsCount segments; the last vertex closes it on the first.
inline void VSSphereMain(const mtl::VertexContext& context, mtl::VertexOutput& out) {
    const ShapeShaderInfo& shape = Shape(context, context.instanceId / 3);
    const uint32_t axis = context.instanceId % 3;
    const float turn = float(context.vertexId) / float(GizmoConstants(context).circleDotsCount);
    const float angle = kTwoPi * (turn - std::floor(turn));
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const glm::vec3 h = shape.halfSize;
    glm::vec3 offset;
    switch (axis) {
        case 0: offset = {0.0f, h.y * c, h.z * s}; break;
        case 1: offset = {h.x * c, 0.0f, h.z * s}; break;
        default: offset = {h.x * c, h.y * s, 0.0f}; break;
    }
    EmitShapePoint(context, shape, shape.center + offset, shape.color * AxisTint(axis), out);
}

// The corner signs of the two ends of each of a box's 12 edges.
inline constexpr std::array<std::array<glm::vec3, 2>, 12> kBoxEdges{{
    {{{-1, -1, -1}, {1, -1, -1}}},
    {{{1, -1, -1}, {1, 1, -1}}},
    {{{1, 1, -1}, {-1, 1, -1}}},
    {{{-1, 1, -1}, {-1, -1, -1}}},
    {{{-1, -1, 1}, {1, -1, 1}}},
    {{{1, -1, 1}, {1, 1, 1}}},
    {{{1, 1, 1}, {-1, 1, 1}}},
    {{{-1, 1, 1}, {-1, -1, 1}}},
    {{{-1, -1, -1}, {-1, -1, 1}}},
    {{{1, -1, -1}, {1, -1, 1}}},
    {{{1, 1, -1}, {1, 1, 1}}},
    {{{-1, 1, -1}, {-1, 1, 1}}},
}};

// Instance i: box i; vertex v the end v & 1 of edge v >> 1.
inline void VSBoxMain(const mtl::VertexContext& context, mtl::VertexOutput& out) {
    const ShapeShaderInfo& shape = Shape(context, context.instanceId);
    const glm::vec3& corner = kBoxEdges[(context.vertexId >> 1) % kBoxEdges.size()][context.vertexId & 1u];
    EmitShapePoint(context, shape, shape.center + corner * shape.halfSize, shape.color, out);
}

// Instance i: the grid of shape i in its centre's y plane; vertex v the end v & 1 of line v >> 1.
// The first gridCellsX + 1 lines run along z, the next gridCellsZ + 1 along x.
inline void VSYGridMain(const mtl::VertexContext& context, mtl::VertexOutput& out) {
    const ShapeShaderInfo& shape = Shape(context, context.instanceId);
    const ShapeConstantsWithoutPadding& constants = GizmoConstants(context);
    const uint32_t nx = constants.gridCellsX;
    const uint32_t nz = constants.gridCellsZ;
    const uint32_t v = context.vertexId;
    const uint32_t line = v >> 1;
    const float end = float(v & 1u);
    const glm::vec3 c = shape.center;
    const glm::vec3 h = shape.halfSize;
    const float stepX = 2.0f * h.x / float(nx);
    const float stepZ = 2.0f * h.z / float(nz);
    glm::vec3 p;
    if (v < 2 * (nx + 1)) {
        p = {c.x - h.x + stepX * float(line % (nx + 1)), c.y, c.z - h.z + end * stepZ * float(nz)};
    } else {
        p = {c.x - h.x + end * stepX * float(nx), c.y, c.z - h.z + stepZ * float(line % (nz + 1))};
    }
    EmitShapePoint(context, shape, p, shape.color, out);
}

inline bool ColourFragment(const mtl::FragmentContext&, const mtl::FragmentInput& in, glm::vec4& colour) {
    colour = in.Varying4(0);
    return true;
}

inline void VSCubeMain(const mtl::VertexContext& context, mtl::VertexOutput& out) {
    out.position = context.Constants<glm::mat4>(0) * context.Attribute(0);
    out.SetVarying(0, context.Attribute(1));
}

inline constexpr mtl::ProgramEntry kColourFragmentEntry{"PSMain",
                                                        mtl::Fragment(&mtl::ForEachFragment<&ColourFragment>)};

inline constexpr std::array<mtl::ProgramLibrary, 5> kGizmoPrograms{
    mtl::ProgramLibrary{"RenderCube", {"VSMain", mtl::Vertex(&VSCubeMain, 4, 0b11)}, kColourFragmentEntry, {}},
    mtl::ProgramLibrary{"RenderSphereGizmo", {"VSSphereMain", mtl::Vertex(&VSSphereMain, 4)}, kColourFragmentEntry, {}},
    mtl::ProgramLibrary{"RenderBoxGizmo", {"VSBoxMain", mtl::Vertex(&VSBoxMain, 4)}, kColourFragmentEntry, {}},
    mtl::ProgramLibrary{"RenderCrossGizmo", {"VSCrossMain", mtl::Vertex(&VSCrossMain, 4)}, kColourFragmentEntry, {}},
    mtl::ProgramLibrary{"RenderYGridGizmo", {"VSYGridMain", mtl::Vertex(&VSYGridMain, 4)}, kColourFragmentEntry, {}},
};

}  // namespace tq::shaders::gizmo
