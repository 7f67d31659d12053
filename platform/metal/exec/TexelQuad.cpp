/*
 * Recognises one four-vertex strip quad whose shaded corners lie on whole pixels and carry their
 * own screen positions as varyings 0 and 1, and shades that rectangle row by row instead of
 * rasterising it. DrawTexelQuad first runs IsSingleQuad's cheap state checks, then QuadRect, which
 * shades each vertex and tests it with PixelCorner; only after both pass does it clip the
 * rectangle and shade its rows in parallel.
 */
#include "exec/TexelQuad.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "exec/Blender.h"
#include "exec/VertexProcessor.h"

namespace mtl::exec {
namespace {

// The corner's pixel position when it lies on a whole pixel with its varyings 0 and 1 there.
bool PixelCorner(const Viewport& viewport, const VertexOutput& vertex, std::array<double, 2>& corner) {
    const glm::vec4& p = vertex.position;
    if (p.w != 1.0f || !(std::abs(p.x) <= 1.0f && std::abs(p.y) <= 1.0f && p.z >= 0.0f && p.z <= 1.0f)) {
        return false;
    }
    // The set-up's viewport transform.
    corner[0] = viewport.originX + (double(p.x) + 1.0) * 0.5 * viewport.width;
    corner[1] = viewport.originY + (1.0 - double(p.y)) * 0.5 * viewport.height;
    for (int axis = 0; axis < 2; ++axis) {
        // Whole pixels within 2^24 convert exactly to float and to int32, so the varying
        // comparison and the later rectangle cast lose nothing.
        if (corner[axis] != std::floor(corner[axis]) || std::abs(corner[axis]) > 1 << 24 ||
            double(vertex.varyings[axis]) != corner[axis]) {
            return false;
        }
    }
    return true;
}

// The pixels of the quad when its corners are those of an upright rectangle and the strip's first
// and last vertices are opposite corners.
bool QuadRect(const DrawState& draw, PixelRect& rect) {
    VertexProcessor vertices(draw);
    std::array<std::array<double, 2>, 4> corners;
    for (uint32_t i = 0; i < 4; ++i) {
        // Each vertex is shaded with the call's first instance, and a single corner that fails
        // rejects the shortcut.
        if (!PixelCorner(draw.viewport, vertices.Shade(draw.call.vertexStart + i, draw.call.baseInstance), corners[i])) {
            return false;
        }
    }
    const auto [minX, maxX] = std::minmax({corners[0][0], corners[1][0], corners[2][0], corners[3][0]});
    const auto [minY, maxY] = std::minmax({corners[0][1], corners[1][1], corners[2][1], corners[3][1]});
    uint32_t seen = 0;
    for (const auto& corner : corners) {
        const bool right = corner[0] == maxX;
        const bool bottom = corner[1] == maxY;
        if ((!right && corner[0] != minX) || (!bottom && corner[1] != minY)) return false;
        // The bit index is right + 2·bottom, so four distinct corners set 0xF: corners (0,0),
        // (4,0), (0,3), (4,3) set bits 0 to 3 and give rect {0, 0, 4, 3}.
        seen |= 1u << (uint32_t(right) + 2 * uint32_t(bottom));
    }
    // When the first and last vertices differ on both axes they are opposite corners, so the
    // strip's shared edge from vertex 1 to vertex 2 is the diagonal and the two triangles tile the
    // rectangle.
    if (seen != 0xF || corners[0][0] == corners[3][0] || corners[0][1] == corners[3][1]) {
        return false;
    }
    rect = {int32_t(minX), int32_t(minY), int32_t(maxX), int32_t(maxY)};
    return true;
}

bool IsSingleQuad(const DrawState& draw) {
    const DrawCall& call = draw.call;
    return draw.fragmentFunction->texelRows != nullptr && draw.vertexFunction->varyingCount >= 2 &&
           call.primitiveType == PrimitiveType::TriangleStrip && call.vertexCount == 4 && call.instanceCount == 1 &&
           call.indices == nullptr && draw.cullMode == CullMode::None;
}

}  // namespace

bool DrawTexelQuad(const DrawState& draw) {
    PixelRect rect;
    if (!IsSingleQuad(draw) || !QuadRect(draw, rect)) {
        return false;
    }
    const PixelRect area = rect.Intersect(draw.scissor).Intersect({0, 0, draw.target.width, draw.target.height});
    // An empty area still counts as handled: true tells the caller that the draw is finished.
    if (area.Empty()) {
        return true;
    }
    const FragmentFunction shade = draw.fragmentFunction->texelRows;
    const Blender blender = ChooseBlender(draw.blend);
    tbb::parallel_for(tbb::blocked_range<int32_t>(area.y0, area.y1), [&](const tbb::blocked_range<int32_t>& rows) {
        // Each task has its own context and span, and writes only its own rows of the target.
        const FragmentContext context(*draw.fragmentArguments);
        FragmentSpan span;
        for (int32_t y = rows.begin(); y != rows.end(); ++y) {
            for (int32_t x = area.x0; x < area.x1; x += int32_t(kMaxSpanPixels)) {
                span.x = x;
                span.y = y;
                span.count = uint32_t(std::min<int32_t>(area.x1 - x, int32_t(kMaxSpanPixels)));
                // Reset on every span, because the fragment program may have marked pixels
                // discarded in the previous one.
                std::fill_n(span.discarded.begin(), span.count, false);
                shade(context, span);
                BlendSpan(blender, draw.target, x, y, span.count, span.colours.data(),
                          KeptPixels(span.discarded, span.count), nullptr, 0);
            }
        }
    });
    return true;
}

}  // namespace mtl::exec
