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
