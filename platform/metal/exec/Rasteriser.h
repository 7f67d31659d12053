#pragma once

// Runs one draw: vertex stage, assembly, clipping and set-up in parallel chunks of primitives,
// binning into tiles, then coverage, fragment shading and blending in parallel tiles. Work goes
// in batches so that memory stays bounded for draws of millions of primitives. Failures throw
// ExecutionError.
//
// How the tiles are shaded, fast for draws of many small primitives such as splat quads:
// - each batch's tiles are taken by the next free worker, the tiles with the most primitives
//   first; a worker walks its tile's lists in submission order, so every pixel still sees its
//   primitives in API order;
// - coverage walks each edge down the rows of the primitive's part of the tile exactly, in
//   integers, without a division per row;
// - a lanes fragment program gets the covered pixels of a primitive packed 64 at a time across
//   its rows; a span program gets one row's run at a time. Either way a run's varyings are the
//   planes at the run's first pixel stepped along the row, so both give the same values;
// - blending runs the code chosen for the blend state (exec/Blender.h);
// - with the "behind" blend state, pixels whose stored alpha is exactly 1 are left as they are
//   (exec/Blender.h says when this differs from a GPU): a run of such pixels is not shaded, and a
//   tile made only of such pixels draws nothing more.

#include "exec/DrawState.h"

namespace mtl::exec {

void ExecuteDraw(const DrawState& draw);

}  // namespace mtl::exec
