#pragma once

// The effect's program set: one list, in registration order, from which the library blobs, their
// registry records and the program registry all come.

#include <mtl/ProgramList.h>

// The shape gizmos and the cube.
#include "GizmoPrograms.h"
// The radix sort, plain and Wave.
#include "ParallelSort.h"
// The splat draw passes and the per-splat kernels of a frame.
#include "SplatDrawPrograms.h"
#include "SplatKernels.h"
// The scene export's kernel.
#include "SplatExport.h"

namespace tq::render {

inline constexpr auto kEffectPrograms = mtl::JoinProgramLists(
    // Draw passes and frame kernels.
    shaders::splat::kSplatDrawPrograms, shaders::splat::kSplatKernelPrograms,
    // Export.
    shaders::splat::kSplatExportPrograms,
    // Sort.
    shaders::parallel_sort::kParallelSortPrograms,
    // The cube and the shape gizmos.
    shaders::gizmo::kGizmoPrograms);

}  // namespace tq::render
