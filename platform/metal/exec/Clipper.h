#pragma once

// Clipping in homogeneous clip space against -w <= x, y <= w and 0 <= z <= w. Clipping to x and y
// keeps everything inside the viewport, whatever the scissor allows.

#include <cstdint>

#include "mtl/RenderProgram.h"

namespace mtl::exec {

using ClipVertex = VertexOutput;

// A triangle clipped against six planes has at most nine corners.
inline constexpr uint32_t kMaxClippedVertices = 9;

// Bit p set: the position is outside plane p.
uint32_t OutsideMask(const glm::vec4& position);

// Clips the convex polygon `vertices` (count in, count out) in place; `scratch` holds as many.
// Returns the number of corners left (0 when nothing is inside).
uint32_t ClipPolygon(ClipVertex* vertices, uint32_t count, ClipVertex* scratch, uint32_t varyingCount);

// Clips a segment; false when nothing of it is inside.
bool ClipSegment(ClipVertex& a, ClipVertex& b, uint32_t varyingCount);

}  // namespace mtl::exec
