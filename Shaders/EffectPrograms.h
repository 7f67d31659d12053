#pragma once

// The effect's program set: one list, in registration order, from which the library blobs,
// their registry records and the program registry all come.

#include <mtl/ProgramList.h>

#include "SplatDrawPrograms.h"
#include "SplatKernels.h"

namespace tq::render {

inline constexpr auto kEffectPrograms =
    mtl::JoinProgramLists(shaders::splat::kSplatDrawPrograms, shaders::splat::kSplatKernelPrograms);

}  // namespace tq::render
