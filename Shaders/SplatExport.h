#pragma once

// The scene export's kernel "CSExportData": one ExportSplatData record per splat of an instance,
// the splat placed, cropped, moved, graded and lit as the view-data kernel does, in the terms of
// a splat file. Threads past the count write nothing; every other thread writes its whole record.

#include <array>
#include <cmath>
#include <cstring>
#include <span>

#include <glm/glm.hpp>
#include <mtl/KernelContext.h>
#include <mtl/ProgramList.h>

#include "SplatFunctions.h"
#include "SplatKernels.h"

namespace tq::shaders::splat {

// Everything the record of one splat of an instance reads besides the splat itself.
template <typename Tables>
struct ExportInputs {
    const ExportConstantsWithoutPadding& constants;
    const ModelConstants1& model;
    const NoiseConstants1& noise;
    const Tables& tables;
    std::span<const tq::LightInfo> lights;
    ColorGrading grading;
};

// The coefficients c(first + 1) .. c(first + Size) turned by a band's Wigner matrix, stored flat
// row by row: c'_i = Σ_j D(i, j) c_j per channel.
template <uint32_t Size>
void RotateBand(SHCoefficients& sh, uint32_t first, const glm::vec4* wigner) {
    std::array<glm::vec3, Size> source;
    std::copy_n(sh.begin() + first, Size, source.begin());
    for (uint32_t i = 0; i < Size; ++i) {
        glm::vec3 sum(0.0f);
        for (uint32_t j = 0; j < Size; ++j) {
            const uint32_t e = Size * i + j;
            sum += wigner[e / 4][int(e % 4)] * source[j];
        }
        sh[first + i] = sum;
    }
}

// The bands 1 to the order turned by the instance's rotation.
inline void RotateSH(SHCoefficients& sh, const ExportConstantsWithoutPadding& c) {
    if (c._ExportSHOrder >= 1) {
        RotateBand<3>(sh, 0, c._ExportWignerD1);
    }
    if (c._ExportSHOrder >= 2) {
        RotateBand<5>(sh, 3, c._ExportWignerD2);
    }
    if (c._ExportSHOrder >= 3) {
        RotateBand<7>(sh, 8, c._ExportWignerD3);
    }
}

// The record of a splat the export leaves out.
inline ExportSplatData LeftOutSplat() {
    ExportSplatData record{};
    record.skip = 1;
    return record;
}

// The record of one decoded splat. Its SH coefficients above the asset's order are 0: they were
// never decoded, so a record holds zeros above its model's degree whatever the others hold.
template <typename Tables>
ExportSplatData CalcExportSplatData(const DecodedSplat& splat, const ExportInputs<Tables>& in) {
    const ExportConstantsWithoutPadding& c = in.constants;
    const ModelConstants1& m = in.model;
    const glm::vec3 a = glm::vec3(c._ExportMatrixAlign * glm::vec4(splat.position, 1.0f));
    if (IsCropped(a, m) || IsAboveYPlane(splat.position, SplatAxes(splat.shape), c._ExportMatrixAlign, m)) {
        return LeftOutSplat();
    }
    const glm::vec3 f = MoveSplat(a, in.noise, in.tables);
    const glm::vec3 wp = glm::vec3(c._ExportMatrixTransform * glm::vec4(f, 1.0f));
    const float opacity = c._ExportSplatOpacityScale * splat.color.a * OpacityEffectFactor(f, m, in.tables);
    if (!(opacity > 0.0f)) {
        return LeftOutSplat();
    }

    SHCoefficients sh = splat.sh;
    RotateSH(sh, c);
    const GradedColor graded = ApplyColorEffect(in.grading(glm::vec3(splat.color)), f, m, in.tables);
    const glm::vec3 base = graded.color + LightsColor(in.lights, wp);
    for (uint32_t k = 0; k < SHCoefficientCount(c._ExportSHOrder); ++k) {
        sh[k] *= graded.shFactor;
    }

    // A splat too far out to be placed in floats (drawing drops it too) is left out.
    const glm::vec3 pos = glm::vec3(c._ExportMatrixUnscale * glm::vec4(wp, 1.0f));
    if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z)) {
        return LeftOutSplat();
    }
    ExportSplatData record{};
    const glm::vec3 dc0 = (base - 0.5f) * 3.5449076f;
    const glm::vec3 scale = c._ExportSplatScale * ScaleEffectFactor(f, m, in.tables) * splat.shape.scale;
    const glm::vec4 rot = MultiplyQuaternions(c._ExportRotationQuat, splat.shape.rotation);
    for (int axis = 0; axis < 3; ++axis) {
        record.pos[axis] = pos[axis];
        record.dc0[axis] = dc0[axis];
        record.scale[axis] = std::log(scale[axis]);
    }
    // The 45 rest values, red 1-15, then green, then blue.
    std::array<float, 3 * kSHCoefficients> rest;
    for (int channel = 0; channel < 3; ++channel) {
        for (uint32_t k = 0; k < kSHCoefficients; ++k) {
            rest[channel * kSHCoefficients + k] = sh[k][channel];
        }
    }
    static_assert(offsetof(ExportSplatData, opacity) - offsetof(ExportSplatData, shR14) == sizeof rest);
    std::memcpy(reinterpret_cast<uint8_t*>(&record) + offsetof(ExportSplatData, shR14), rest.data(), sizeof rest);
    record.opacity = std::log(opacity / ShaderMax(1.0f - opacity, 0.000001f));
    record.rot[0] = rot.w;
    record.rot[1] = rot.x;
    record.rot[2] = rot.y;
    record.rot[3] = rot.z;
    return record;
}

// Buffers 0 chunks, 1 positions, 2 rotations and scales, 3 SH, 4 SplatConstants,
// 5 NoiseConstants1, 6 ModelConstants1, 7 lights, 8 the instance's records,
// 9 ExportConstantsWithoutPadding; textures 0 colour, 1 ramps, 2 gradients; sampler 0 linear.
inline void CSExportData(const mtl::KernelContext& context) {
    const auto& constants = context.Constants<ExportConstantsWithoutPadding>(9);
    const SplatModel model = BoundSplatModel(context);
    const ParameterTables tables = BoundParameterTables(context, constants._ExportDrawingIndex);
    const auto& modelConstants = context.Constants<ModelConstants1>(6);
    const ExportInputs<ParameterTables> inputs{constants,
                                               modelConstants,
                                               context.Constants<NoiseConstants1>(5),
                                               tables,
                                               BoundLights(context, 7, constants._ExportLightsCount),
                                               ColorGrading(modelConstants)};
    const mtl::TextureView color = context.Texture(0);
    const auto records = context.Buffer<ExportSplatData>(8);
    const uint32_t shCount = SHCoefficientCount(constants._ExportSHOrder);
    ForEachSplat(context, constants._ExportSplatCount,
                 [&](uint32_t i) { records[i] = CalcExportSplatData(DecodeSplat(model, color, i, shCount), inputs); });
}

inline constexpr std::array<mtl::ProgramLibrary, 1> kSplatExportPrograms{
    mtl::ProgramLibrary{"CSExportData", {}, {}, {"CSExportData", mtl::Kernel(&CSExportData)}},
};

}  // namespace tq::shaders::splat
