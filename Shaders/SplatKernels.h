#pragma once

// The splat kernels of a frame, one thread per splat in threadgroups of 256:
// "CSSetIndices" writes the identity order, "CSCalcDistances" one depth key per splat of an
// instance, "CSCalcViewData" one view record per splat of an instance. Threads past the count
// write nothing.

#include <algorithm>
#include <array>
#include <span>

#include <mtl/KernelContext.h>
#include <mtl/ProgramList.h>

#include "SplatFunctions.h"

namespace tq::shaders::splat {

// The grid index of each thread of the group that is below the count.
template <typename Body>
void ForEachSplat(const mtl::KernelContext& context, uint32_t count, Body&& body) {
    const uint32_t first = context.ThreadgroupPosition().x * context.ThreadsPerThreadgroup().x;
    if (first >= count) {
        return;
    }
    const uint32_t end = std::min(count - first, context.ThreadCount());
    for (uint32_t thread = 0; thread < end; ++thread) {
        body(first + thread);
    }
}

// Buffer 0: the frame's order (read-write); buffer 1: SetIndicesConstants.
inline void CSSetIndices(const mtl::KernelContext& context) {
    const auto keys = context.Buffer<uint32_t>(0);
    const uint32_t count = context.Constants<SetIndicesConstants>(1)._SetIndiceSplatCount;
    ForEachSplat(context, count, [&](uint32_t i) { keys[i] = i; });
}

// Buffers 0 chunks, 1 positions, 2 SplatConstants, 3 the instance's keys, 4 NoiseConstants1,
// 5 CalcDistancesConstants; texture 0 the ramps, sampler 0 linear.
inline void CSCalcDistances(const mtl::KernelContext& context) {
    const auto& constants = context.Constants<CalcDistancesConstantsWithoutPadding>(5);
    const auto& splat = context.Constants<SplatConstants>(2);
    const auto& noise = context.Constants<NoiseConstants1>(4);
    const SplatModel model{context.Buffer<const SplatChunkInfo>(0), context.Buffer<const uint8_t>(1),
                           Bytes(nullptr, 0, 0), Bytes(nullptr, 0, 0), UnpackFormats(splat._SplatFormat),
                           splat._SplatColorYOffset};
    const auto keys = context.Buffer<uint32_t>(3);
    const RampTable ramps{context.Texture(0), &context.Sampler(0), constants._CalcDistancesInstanceIndex};
    const glm::vec4 depthRow = Row(constants._CalcDistancesMatrixVP, 2);
    ForEachSplat(context, constants._CalcDistancesSplatCount, [&](uint32_t i) {
        const glm::vec3 a = glm::vec3(constants._CalcDistancesMatrixAlign * glm::vec4(DecodePosition(model, i), 1.0f));
        const glm::vec3 p = MoveSplat(a, noise, ramps);
        keys[i] = DepthKey(glm::dot(depthRow, glm::vec4(p, 1.0f)));
    });
}

// The lights the constants name, checked against the bound buffer once.
inline std::span<const tq::LightInfo> BoundLights(const mtl::KernelContext& context, uint32_t index, uint32_t count) {
    if (count == 0) {
        return {};
    }
    const auto lights = context.Buffer<const tq::LightInfo>(index);
    (void)lights[count - 1];
    return {&lights[0], count};
}

// The model as the view and export kernels have it bound: buffers 0 chunks, 1 positions,
// 2 rotations and scales, 3 SH, 4 SplatConstants.
inline SplatModel BoundSplatModel(const mtl::KernelContext& context) {
    const auto& splat = context.Constants<SplatConstants>(4);
    return {context.Buffer<const SplatChunkInfo>(0), context.Buffer<const uint8_t>(1), context.Buffer<const uint8_t>(2),
            context.Buffer<const uint8_t>(3), UnpackFormats(splat._SplatFormat), splat._SplatColorYOffset};
}

// The instance's ramps and gradient as the view and export kernels have them bound: textures
// 1 ramps and 2 gradients, sampler 0.
inline ParameterTables BoundParameterTables(const mtl::KernelContext& context, uint32_t instance) {
    return {{context.Texture(1), &context.Sampler(0), instance}, context.Texture(2)};
}

// Splat i of a model with its first `shCount` SH coefficients; `color` is the model's colour
// texture.
inline DecodedSplat DecodeSplat(const SplatModel& model, const mtl::TextureView& color, uint32_t i,
                                uint32_t shCount) {
    DecodedSplat decoded;
    decoded.position = DecodePosition(model, i);
    decoded.shape = DecodeShape(model, i);
    decoded.color = DecodeColor(model.ChunkOf(i), color.Read(ColorTexel(i, model.colorYOffset)));
    decoded.sh = DecodeSH(model, i, shCount);
    return decoded;
}

// Buffers 0 chunks, 1 positions, 2 rotations and scales, 3 SH, 4 SplatConstants,
// 5 CalcViewDataConstants, 6 NoiseConstants1, 7 ModelConstants1, 8 the instance's view data,
// 9 lights; textures 0 colour, 1 ramps, 2 gradients; sampler 0 linear.
inline void CSCalcViewData(const mtl::KernelContext& context) {
    const auto& constants = context.Constants<CalcViewDataConstantsWithoutPadding>(5);
    const SplatModel model = BoundSplatModel(context);
    const ParameterTables tables = BoundParameterTables(context, constants._DrawingIndex);
    const auto& modelConstants = context.Constants<ModelConstants1>(7);
    const ViewDataInputs<ParameterTables> inputs{constants,
                                                 modelConstants,
                                                 context.Constants<NoiseConstants1>(6),
                                                 tables,
                                                 BoundLights(context, 9, constants._LightsCount),
                                                 ColorGrading(modelConstants)};
    const mtl::TextureView color = context.Texture(0);
    const auto records = context.Buffer<SplatViewData>(8);
    const uint32_t shCount = SHCoefficientCount(constants._SHOrder);
    ForEachSplat(context, constants._SplatCount,
                 [&](uint32_t i) { records[i] = CalcSplatViewData(DecodeSplat(model, color, i, shCount), inputs); });
}

inline constexpr std::array<mtl::ProgramLibrary, 3> kSplatKernelPrograms{
    mtl::ProgramLibrary{"CSSetIndices", {}, {}, {"CSSetIndices", mtl::Kernel(&CSSetIndices)}},
    mtl::ProgramLibrary{"CSCalcDistances", {}, {}, {"CSCalcDistances", mtl::Kernel(&CSCalcDistances)}},
    mtl::ProgramLibrary{"CSCalcViewData", {}, {}, {"CSCalcViewData", mtl::Kernel(&CSCalcViewData)}},
};

}  // namespace tq::shaders::splat
