#pragma once

// Output merging of one shaded span: reads the stored destination, blends in float with the
// pipeline's factors and operations (colour and alpha apart) and stores the result in the
// target's format, so the next primitive blends over exactly what a GPU would have stored.

#include "exec/DrawState.h"
#include "mtl/RenderProgram.h"

namespace mtl::exec {

void BlendSpan(const BlendState& blend, const ColorTarget& target, const FragmentSpan& span);

}  // namespace mtl::exec
