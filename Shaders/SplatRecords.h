#pragma once

// GPU records shared by the splat renderer (C++ side) and the splat kernels: constant blocks and
// per-instance records, laid out byte for byte as the kernels read them.

#include <cstddef>
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "Nimbrel/GaussianSplatAsset.h"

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

// The splat kernels run one thread per splat in threadgroups of this many threads.
inline constexpr uint32_t kSplatThreadsPerGroup = 256;

// The GPU form of a chunk's value ranges.
using SplatChunkInfo = GaussianSplatAsset::ChunkInfo;

// Two root constants per model: the format word (position format in bits 0-7, scale format in
// bits 8-15, SH format in bits 16-23) and the model's first row in its colour texture.
struct SplatConstants {
    uint32_t _SplatFormat;
    uint32_t _SplatColorYOffset;
};
static_assert(sizeof(SplatConstants) == 8 && offsetof(SplatConstants, _SplatColorYOffset) == 4);

// One root constant: the splats of the whole frame.
struct SetIndicesConstants {
    uint32_t _SetIndiceSplatCount;
};
static_assert(sizeof(SetIndicesConstants) == 4);

// The view-data pass's constants of one instance (a 768-byte slot each in the buffer).
// `_JacobianLimit` bounds the perspective Jacobian's x/z and y/z by the frame, not the tile.
struct CalcViewDataConstantsWithoutPadding {
    glm::mat4 _MatrixAlign;
    glm::mat4 _MatrixTransform;
    glm::mat4 _MatrixWorldToObject;
    glm::mat4 _MatrixVP;
    glm::mat4 _MatrixMV;
    glm::mat4 _MatrixCamera;
    glm::mat4 _MatrixP;
    glm::vec4 _VecScreenParams;
    glm::vec4 _VecWorldSpaceCameraPos;
    float _SplatScale;
    float _SplatOpacityScale;
    uint32_t _SHOrder;
    uint32_t _SplatCount;
    uint32_t _CameraType;  // 0 perspective, 1 perspective with y reversed, 2 orthographic
    uint32_t _DrawingIndex;
    uint32_t _LightsCount;
    uint32_t _DrawZDepth;
    float _ZDepthNear;
    float _ZDepthFar;
    float _JacobianLimit;
    uint32_t _Padding;
};
static_assert(sizeof(CalcViewDataConstantsWithoutPadding) == 528);
static_assert(offsetof(CalcViewDataConstantsWithoutPadding, _MatrixTransform) == 64 &&
              offsetof(CalcViewDataConstantsWithoutPadding, _MatrixWorldToObject) == 128 &&
              offsetof(CalcViewDataConstantsWithoutPadding, _MatrixVP) == 192 &&
              offsetof(CalcViewDataConstantsWithoutPadding, _MatrixMV) == 256 &&
              offsetof(CalcViewDataConstantsWithoutPadding, _MatrixCamera) == 320 &&
              offsetof(CalcViewDataConstantsWithoutPadding, _MatrixP) == 384 &&
              offsetof(CalcViewDataConstantsWithoutPadding, _VecScreenParams) == 448 &&
              offsetof(CalcViewDataConstantsWithoutPadding, _VecWorldSpaceCameraPos) == 464 &&
              offsetof(CalcViewDataConstantsWithoutPadding, _SplatScale) == 480 &&
              offsetof(CalcViewDataConstantsWithoutPadding, _SplatOpacityScale) == 484 &&
              offsetof(CalcViewDataConstantsWithoutPadding, _SHOrder) == 488 &&
              offsetof(CalcViewDataConstantsWithoutPadding, _SplatCount) == 492 &&
              offsetof(CalcViewDataConstantsWithoutPadding, _CameraType) == 496 &&
              offsetof(CalcViewDataConstantsWithoutPadding, _DrawingIndex) == 500 &&
              offsetof(CalcViewDataConstantsWithoutPadding, _LightsCount) == 504 &&
              offsetof(CalcViewDataConstantsWithoutPadding, _DrawZDepth) == 508 &&
              offsetof(CalcViewDataConstantsWithoutPadding, _ZDepthNear) == 512 &&
              offsetof(CalcViewDataConstantsWithoutPadding, _ZDepthFar) == 516 &&
              offsetof(CalcViewDataConstantsWithoutPadding, _JacobianLimit) == 520);

// The per-instance model constants: the packed "ModelConstants{}" of the instance's model,
// copied whole. Shape types: 0 sphere, 1 box.
struct ModelConstants1 {
    glm::vec4 crop_shape_halfSize;
    glm::vec4 splatColor_shape_halfSize;
    glm::vec4 splatOpacity_shape_halfSize;
    glm::vec4 splatScale_shape_halfSize;
    int32_t model_showModel;
    int32_t model_crop_shape_enabled;
    int32_t model_crop_shape_invert;
    int32_t model_crop_shape_type;
    glm::vec4 model_crop_shape_center;
    int32_t model_crop_yPlane_enabled;
    float model_crop_yPlane_altitude;
    float model_effects_colorGrading_brightness;
    float model_effects_colorGrading_contrast;
    float model_effects_colorGrading_temperature;
    float model_effects_colorGrading_hue;
    float model_effects_colorGrading_saturation;
    float model_effects_colorGrading_vibrance;
    int32_t model_effects_splatColor_enabled;
    int32_t model_effects_splatColor_blending;  // 0 Normal, 1 Add, 2 Multiply
    int32_t model_effects_splatColor_shape_type;
    uint32_t padding0;
    glm::vec4 model_effects_splatColor_shape_center;
    float model_effects_splatColor_shape_feather;
    int32_t model_effects_splatOpacity_enabled;
    float model_effects_splatOpacity_minValue;
    float model_effects_splatOpacity_maxValue;
    int32_t model_effects_splatOpacity_shape_type;
    uint32_t padding1;
    glm::uvec2 padding2;
    glm::vec4 model_effects_splatOpacity_shape_center;
    float model_effects_splatOpacity_shape_feather;
    int32_t model_effects_splatScale_enabled;
    float model_effects_splatScale_maxValue;
    int32_t model_effects_splatScale_shape_type;
    glm::vec4 model_effects_splatScale_shape_center;
    float model_effects_splatScale_shape_feather;
    uint32_t padding3[3];
};
static_assert(sizeof(ModelConstants1) == 256);
static_assert(offsetof(ModelConstants1, model_showModel) == 64 &&
              offsetof(ModelConstants1, model_crop_shape_enabled) == 68 &&
              offsetof(ModelConstants1, model_crop_shape_invert) == 72 &&
              offsetof(ModelConstants1, model_crop_shape_type) == 76 &&
              offsetof(ModelConstants1, model_crop_shape_center) == 80 &&
              offsetof(ModelConstants1, model_crop_yPlane_enabled) == 96 &&
              offsetof(ModelConstants1, model_crop_yPlane_altitude) == 100 &&
              offsetof(ModelConstants1, model_effects_colorGrading_brightness) == 104 &&
              offsetof(ModelConstants1, model_effects_colorGrading_vibrance) == 124 &&
              offsetof(ModelConstants1, model_effects_splatColor_enabled) == 128 &&
              offsetof(ModelConstants1, model_effects_splatColor_blending) == 132 &&
              offsetof(ModelConstants1, model_effects_splatColor_shape_type) == 136 &&
              offsetof(ModelConstants1, model_effects_splatColor_shape_center) == 144 &&
              offsetof(ModelConstants1, model_effects_splatColor_shape_feather) == 160 &&
              offsetof(ModelConstants1, model_effects_splatOpacity_enabled) == 164 &&
              offsetof(ModelConstants1, model_effects_splatOpacity_minValue) == 168 &&
              offsetof(ModelConstants1, model_effects_splatOpacity_maxValue) == 172 &&
              offsetof(ModelConstants1, model_effects_splatOpacity_shape_type) == 176 &&
              offsetof(ModelConstants1, model_effects_splatOpacity_shape_center) == 192 &&
              offsetof(ModelConstants1, model_effects_splatOpacity_shape_feather) == 208 &&
              offsetof(ModelConstants1, model_effects_splatScale_enabled) == 212 &&
              offsetof(ModelConstants1, model_effects_splatScale_maxValue) == 216 &&
              offsetof(ModelConstants1, model_effects_splatScale_shape_type) == 220 &&
              offsetof(ModelConstants1, model_effects_splatScale_shape_center) == 224 &&
              offsetof(ModelConstants1, model_effects_splatScale_shape_feather) == 240);

// One splat prepared for drawing. Colour: red half in bits 16-31 and green in bits 0-15 of
// word 0, blue in bits 16-31 and opacity in bits 0-15 of word 1. A removed splat is all zeros;
// one behind the camera has only `pos`.
struct SplatViewData {
    glm::vec4 pos;  // clip space; drawn only when w > 0
    glm::vec2 axis1;
    glm::vec2 axis2;
    uint32_t color[2];
};
static_assert(sizeof(SplatViewData) == 40);
static_assert(offsetof(SplatViewData, axis1) == 16 && offsetof(SplatViewData, axis2) == 24 &&
              offsetof(SplatViewData, color) == 32);

// The splat pass's vertex constants.
struct TextureConstants {
    glm::vec2 _ScreenParams;
    int32_t _StartIndex;
    int32_t _Count;
};
static_assert(sizeof(TextureConstants) == 16 && offsetof(TextureConstants, _StartIndex) == 8 &&
              offsetof(TextureConstants, _Count) == 12);

// The packed "CommonCpp" structure, of which the frame and the splat pass read these members.
struct CommonCpp {
    float renderSettings_clipPlaneNear;
    float renderSettings_clipPlaneFar;
    int32_t _drawZDepthEnabled;
    float _zDepthNear;
    float _zDepthFar;
    int32_t debug_startSplatIndex;
    int32_t debug_splatsCount;
    uint32_t unused[57];
};
static_assert(sizeof(CommonCpp) == 256);
static_assert(offsetof(CommonCpp, _drawZDepthEnabled) == 8 && offsetof(CommonCpp, _zDepthNear) == 12 &&
              offsetof(CommonCpp, _zDepthFar) == 16 && offsetof(CommonCpp, debug_startSplatIndex) == 20 &&
              offsetof(CommonCpp, debug_splatsCount) == 24);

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
