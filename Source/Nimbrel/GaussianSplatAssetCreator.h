#pragma once

#include <cstdint>
#include <filesystem>

#include <glm/vec3.hpp>

#include "Nimbrel/GaussianSplatAsset.h"
#include "PluginBase/MakeUnique.h"

// Turns a splat PLY file into an encoded GaussianSplatAsset::Asset.
namespace GaussianSplatAssetCreator {

struct Settings {
    uint32_t mQuality = 2;
    GaussianSplatAsset::VectorFormat mPosFormat = GaussianSplatAsset::VectorFormat::UNorm11_10_11;
    GaussianSplatAsset::VectorFormat mScaleFormat = GaussianSplatAsset::VectorFormat::UNorm11_10_11;
    GaussianSplatAsset::SHFormat mSHFormat = GaussianSplatAsset::SHFormat::UNorm5_6_5;
    GaussianSplatAsset::ColorFormat mColorFormat = GaussianSplatAsset::ColorFormat::RGBA_UNorm8;

    // Sets the four formats from the quality preset 0..4; 5 keeps them.
    void ApplyQualityLevel();
};
// The settings enter cache keys byte by byte: no padding.
static_assert(sizeof(Settings) == 20);

// An IEEE 754 half made from a float by truncation.
struct HalfFloat {
    HalfFloat() = default;
    explicit HalfFloat(float value);

    uint16_t mBits = 0;
};

// Clamps v to [0, 1] and writes it in the format; formats above 3 write nothing.
void EmitEncodedVector(const glm::vec3& v, uint8_t* dst, GaussianSplatAsset::VectorFormat format);

// Reads the file and, with readData, encodes all of it; without, only the header's facts.
tq::UniquePtr<GaussianSplatAsset::Asset> CreateAsset(const std::filesystem::path& file,
                                                     const Settings& settings, bool readData);

}  // namespace GaussianSplatAssetCreator
