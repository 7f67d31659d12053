#pragma once

// A shortcut past the rasteriser for one quad that maps every pixel onto its own texel: a
// triangle strip of four vertices, one instance, no indices and no culling, whose corners lie
// inside clip space at w = 1 on whole pixels, with varyings 0 and 1 at each corner equal to its
// screen position. The two triangles then cover exactly the pixels of the rectangle (no pixel
// centre lies on an edge, and the top-left rule gives the diagonal's pixels to one of them), and
// at each pixel centre varyings 0 and 1 interpolate to that centre, so the fragment program's
// texel-row form (FunctionDefinition::texelRows) shades what the rasteriser would. Its spans are
// blended by the same blender.

#include "exec/DrawState.h"

namespace mtl::exec {

// Draws the quad row by row and returns true, or returns false, drawing nothing, when the draw is
// not such a quad or its fragment program has no texel-row form.
bool DrawTexelQuad(const DrawState& draw);

}  // namespace mtl::exec
