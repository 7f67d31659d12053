#pragma once

// The framework's program set: one list, in registration order, from which the library blobs,
// their registry records and the program registry all come. Each library joins the list with its
// programs (the output conversion, the read-back copies, the text drawing, the SIMD-width probe).

#include <array>

#include <mtl/FunctionRegistry.h>
#include <mtl/ProgramList.h>

// Text drawing.
#include "TextDrawing.h"
// Output path: conversion passes, read-back copies, SIMD-width probe.
#include "ConversionPrograms.h"
#include "CopyPrograms.h"
#include "WaveGetLaneCountProgram.h"

namespace tq::render {

inline constexpr std::array<mtl::ProgramLibrary, 1> kTextDrawingPrograms{
    mtl::ProgramLibrary{"TextDrawing",
                        {"VSMain", mtl::Vertex(&text_drawing::VSMain, 3, 0b11)},
                        {"PSMain", mtl::Fragment(&text_drawing::PSMain)},
                        {}},
};

inline constexpr auto kFrameworkPrograms = mtl::JoinProgramLists(
    kTextDrawingPrograms,
    // Output path.
    shaders::kConversionPrograms, shaders::kCopyPrograms, shaders::kWaveGetLaneCountPrograms);

}  // namespace tq::render
