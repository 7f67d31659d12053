#pragma once

// Runs one draw: vertex stage, assembly, clipping and set-up in parallel chunks of primitives,
// binning into tiles, then coverage, fragment shading and blending in parallel tiles. Work goes
// in batches so that memory stays bounded for draws of millions of primitives. Failures throw
// ExecutionError.

#include "exec/DrawState.h"

namespace mtl::exec {

void ExecuteDraw(const DrawState& draw);

}  // namespace mtl::exec
