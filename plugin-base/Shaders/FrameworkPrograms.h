#pragma once

// The framework's program set: one list, in registration order, from which the library blobs,
// their registry records and the program registry all come. Each library joins the list with its
// programs (the output conversion, the read-back copies, the text drawing, the SIMD-width probe).

#include <array>

#include <mtl/ProgramList.h>

// Output path: conversion passes, read-back copies, SIMD-width probe.
#include "ConversionPrograms.h"
#include "CopyPrograms.h"
#include "WaveGetLaneCountProgram.h"

namespace tq::render {

inline constexpr auto kFrameworkPrograms = mtl::JoinProgramLists(
    // Output path.
    shaders::kConversionPrograms, shaders::kCopyPrograms, shaders::kWaveGetLaneCountPrograms);

}  // namespace tq::render
