#pragma once

// GPU records shared by the splat renderer (C++ side) and the splat kernels: constant blocks and
// per-instance records, laid out byte for byte as the kernels read them.

#include <cstddef>
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

// The radix sort's constant block (cbParallelSort), one 256-byte element.
struct SortConstants {
    uint32_t numKeys;
    int32_t numBlocksPerThreadGroup;
    uint32_t numThreadGroups;
    uint32_t numThreadGroupsWithAdditionalBlocks;
    uint32_t numReduceThreadgroupPerBin;
    uint32_t numScanValues;
    uint32_t padding;
    uint32_t unused[57];
};
static_assert(sizeof(SortConstants) == 256);
static_assert(offsetof(SortConstants, numKeys) == 0);
static_assert(offsetof(SortConstants, numBlocksPerThreadGroup) == 4);
static_assert(offsetof(SortConstants, numThreadGroups) == 8);
static_assert(offsetof(SortConstants, numThreadGroupsWithAdditionalBlocks) == 12);
static_assert(offsetof(SortConstants, numReduceThreadgroupPerBin) == 16);
static_assert(offsetof(SortConstants, numScanValues) == 20);
static_assert(offsetof(SortConstants, padding) == 24);

// One instance's displacement and noise settings: the packed "NoiseConstants{model}" copied whole.
struct NoiseConstants1 {
    float noise_seed;
    uint32_t padding3;
    glm::uvec2 padding4;
    glm::vec4 noise_amplitude;
    glm::vec4 noise_scale;
    glm::vec4 noise_shape_halfSize;
    glm::vec4 displacement_scale;
    glm::vec4 displacement_shape_halfSize;
    int32_t displacement_enabled;
    uint32_t padding5;
    glm::uvec2 padding6;
    glm::vec4 displacement_offset;
    glm::vec4 displacement_rotation;
    int32_t displacement_shape_type;
    uint32_t padding7;
    glm::uvec2 padding8;
    glm::vec4 displacement_shape_center;
    float displacement_shape_feather;
    int32_t noise_enabled;
    glm::uvec2 padding9;
    glm::vec4 noise_settings_offset;
    float noise_settings_evolution;
    int32_t noise_shape_type;
    glm::uvec2 padding10;
    glm::vec4 noise_shape_center;
    float noise_shape_feather;
    uint32_t padding11[3];
};
static_assert(sizeof(NoiseConstants1) == 256);
static_assert(offsetof(NoiseConstants1, padding3) == 4);
static_assert(offsetof(NoiseConstants1, padding4) == 8);
static_assert(offsetof(NoiseConstants1, noise_amplitude) == 16);
static_assert(offsetof(NoiseConstants1, noise_scale) == 32);
static_assert(offsetof(NoiseConstants1, noise_shape_halfSize) == 48);
static_assert(offsetof(NoiseConstants1, displacement_scale) == 64);
static_assert(offsetof(NoiseConstants1, displacement_shape_halfSize) == 80);
static_assert(offsetof(NoiseConstants1, displacement_enabled) == 96);
static_assert(offsetof(NoiseConstants1, padding5) == 100);
static_assert(offsetof(NoiseConstants1, padding6) == 104);
static_assert(offsetof(NoiseConstants1, displacement_offset) == 112);
static_assert(offsetof(NoiseConstants1, displacement_rotation) == 128);
static_assert(offsetof(NoiseConstants1, displacement_shape_type) == 144);
static_assert(offsetof(NoiseConstants1, padding7) == 148);
static_assert(offsetof(NoiseConstants1, padding8) == 152);
static_assert(offsetof(NoiseConstants1, displacement_shape_center) == 160);
static_assert(offsetof(NoiseConstants1, displacement_shape_feather) == 176);
static_assert(offsetof(NoiseConstants1, noise_enabled) == 180);
static_assert(offsetof(NoiseConstants1, padding9) == 184);
static_assert(offsetof(NoiseConstants1, noise_settings_offset) == 192);
static_assert(offsetof(NoiseConstants1, noise_settings_evolution) == 208);
static_assert(offsetof(NoiseConstants1, noise_shape_type) == 212);
static_assert(offsetof(NoiseConstants1, padding10) == 216);
static_assert(offsetof(NoiseConstants1, noise_shape_center) == 224);
static_assert(offsetof(NoiseConstants1, noise_shape_feather) == 240);

// The distance pass's constants of one instance; stored padded to 256 bytes per instance.
struct CalcDistancesConstantsWithoutPadding {
    glm::mat4 _CalcDistancesMatrixAlign;
    glm::mat4 _CalcDistancesMatrixVP;
    uint32_t _CalcDistancesSplatCount;
    uint32_t _CalcDistancesInstanceIndex;
};
static_assert(sizeof(CalcDistancesConstantsWithoutPadding) == 136);
static_assert(offsetof(CalcDistancesConstantsWithoutPadding, _CalcDistancesMatrixAlign) == 0);
static_assert(offsetof(CalcDistancesConstantsWithoutPadding, _CalcDistancesMatrixVP) == 64);
static_assert(offsetof(CalcDistancesConstantsWithoutPadding, _CalcDistancesSplatCount) == 128);
static_assert(offsetof(CalcDistancesConstantsWithoutPadding, _CalcDistancesInstanceIndex) == 132);

// One splat of the scene export in the terms of a splat file: the floats after `skip` map one to
// one onto x, y, z, nx, ny, nz, f_dc_0..2, the 45 rest values, opacity, scale_0..2 and rot_0..3
// of a degree-3 file. Coefficients are numbered 1 to 15 per channel (red, green, blue).
struct ExportSplatData {
    uint32_t skip;  // 1: the splat is left out and every other field is 0
    float pos[3];
    float nor[3];
    float dc0[3];
    float shR14[4];
    float shR58[4];
    float shR9C[4];
    float shRDF[3];
    float shG14[4];
    float shG58[4];
    float shG9C[4];
    float shGDF[3];
    float shB14[4];
    float shB58[4];
    float shB9C[4];
    float shBDF[3];
    float opacity;   // logit
    float scale[3];  // natural logarithms
    float rot[4];    // w, x, y, z
};
static_assert(sizeof(ExportSplatData) == 252);
static_assert(offsetof(ExportSplatData, pos) == 4 && offsetof(ExportSplatData, nor) == 16 &&
              offsetof(ExportSplatData, dc0) == 28 && offsetof(ExportSplatData, shR14) == 40 &&
              offsetof(ExportSplatData, shR58) == 56 && offsetof(ExportSplatData, shR9C) == 72 &&
              offsetof(ExportSplatData, shRDF) == 88 && offsetof(ExportSplatData, shG14) == 100 &&
              offsetof(ExportSplatData, shG58) == 116 && offsetof(ExportSplatData, shG9C) == 132 &&
              offsetof(ExportSplatData, shGDF) == 148 && offsetof(ExportSplatData, shB14) == 160 &&
              offsetof(ExportSplatData, shB58) == 176 && offsetof(ExportSplatData, shB9C) == 192 &&
              offsetof(ExportSplatData, shBDF) == 208 && offsetof(ExportSplatData, opacity) == 220 &&
              offsetof(ExportSplatData, scale) == 224 && offsetof(ExportSplatData, rot) == 236);

// The export kernel's constants of one instance (a 768-byte slot each in the buffer). The
// Wigner matrices of bands 1 to 3 are stored flat, row by row: entry (i, j) of band l is float
// (2l + 1)·i + j of its array.
struct ExportConstantsWithoutPadding {
    glm::mat4 _ExportMatrixAlign;      // asset space to aligned space
    glm::mat4 _ExportMatrixTransform;  // aligned space to world space
    glm::mat4 _ExportMatrixUnscale;    // world space to the file's space
    glm::vec4 _ExportRotationQuat;     // x, y, z, w
    glm::vec4 _ExportWignerD1[3];
    glm::vec4 _ExportWignerD2[7];
    glm::vec4 _ExportWignerD3[13];
    float _ExportSplatScale;
    float _ExportSplatOpacityScale;
    uint32_t _ExportSHOrder;
    uint32_t _ExportSplatCount;
    uint32_t _ExportDrawingIndex;
    uint32_t _ExportLightsCount;
};
static_assert(sizeof(ExportConstantsWithoutPadding) == 600);
static_assert(offsetof(ExportConstantsWithoutPadding, _ExportMatrixTransform) == 64 &&
              offsetof(ExportConstantsWithoutPadding, _ExportMatrixUnscale) == 128 &&
              offsetof(ExportConstantsWithoutPadding, _ExportRotationQuat) == 192 &&
              offsetof(ExportConstantsWithoutPadding, _ExportWignerD1) == 208 &&
              offsetof(ExportConstantsWithoutPadding, _ExportWignerD2) == 256 &&
              offsetof(ExportConstantsWithoutPadding, _ExportWignerD3) == 368 &&
              offsetof(ExportConstantsWithoutPadding, _ExportSplatScale) == 576 &&
              offsetof(ExportConstantsWithoutPadding, _ExportSplatOpacityScale) == 580 &&
              offsetof(ExportConstantsWithoutPadding, _ExportSHOrder) == 584 &&
              offsetof(ExportConstantsWithoutPadding, _ExportSplatCount) == 588 &&
              offsetof(ExportConstantsWithoutPadding, _ExportDrawingIndex) == 592 &&
              offsetof(ExportConstantsWithoutPadding, _ExportLightsCount) == 596);

// The packed "ModelCpp{}" structure, of which the gizmo stage reads the pivot and shape previews.
struct ModelCpp {
    int32_t model_showPivot;
    uint32_t unused0[15];
    int32_t model_crop_shape_preview;
    int32_t model_effects_splatColor_shape_preview;
    int32_t model_effects_splatOpacity_shape_preview;
    int32_t model_effects_splatDisplacement_shape_preview;
    int32_t model_effects_splatScale_shape_preview;
    int32_t model_effects_noise_shape_preview;
    uint32_t unused1[42];
};
static_assert(sizeof(ModelCpp) == 256);
static_assert(offsetof(ModelCpp, model_crop_shape_preview) == 64 &&
              offsetof(ModelCpp, model_effects_splatColor_shape_preview) == 68 &&
              offsetof(ModelCpp, model_effects_splatOpacity_shape_preview) == 72 &&
              offsetof(ModelCpp, model_effects_splatDisplacement_shape_preview) == 76 &&
              offsetof(ModelCpp, model_effects_splatScale_shape_preview) == 80 &&
              offsetof(ModelCpp, model_effects_noise_shape_preview) == 84);
