#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

// The encoded splat model uploaded to the GPU: formats, byte layouts, chunk ranges and sizes.
namespace GaussianSplatAsset {

enum class VectorFormat : uint32_t { F32x3 = 0, UNorm16x3 = 1, UNorm11_10_11 = 2, UNorm6_5_5 = 3 };

enum class SHFormat : uint32_t {
    F32 = 0,
    F16 = 1,
    UNorm11_10_11 = 2,
    UNorm5_6_5 = 3,
    Clustered65536 = 4,
    Clustered32768 = 5,
    Clustered16384 = 6,
    Clustered8192 = 7,
    Clustered4096 = 8,
};

enum class ColorFormat : uint32_t { RGBA_F32 = 0, RGBA_F16 = 1, RGBA_UNorm8 = 2, BC7 = 3 };

// Splats per chunk, and the colour texture's fixed width in texels.
constexpr uint64_t kChunkSize = 256;
constexpr int32_t kTextureWidth = 2048;

struct TextureSize {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

// Value ranges of one chunk of 256 splats, as the GPU reads them. A half pair holds the minimum
// as a half in bits 0-15 and the maximum in bits 16-31.
struct ChunkInfo {
    uint32_t colR = 0;
    uint32_t colG = 0;
    uint32_t colB = 0;
    uint32_t colA = 0;
    float posX[2] = {};
    float posY[2] = {};
    float posZ[2] = {};
    uint32_t sclX = 0;
    uint32_t sclY = 0;
    uint32_t sclZ = 0;
    uint32_t shR = 0;
    uint32_t shG = 0;
    uint32_t shB = 0;
};
static_assert(sizeof(ChunkInfo) == 64);
static_assert(offsetof(ChunkInfo, colA) == 12);
static_assert(offsetof(ChunkInfo, posX) == 16);
static_assert(offsetof(ChunkInfo, posY) == 24);
static_assert(offsetof(ChunkInfo, posZ) == 32);
static_assert(offsetof(ChunkInfo, sclX) == 40);
static_assert(offsetof(ChunkInfo, shR) == 52);
static_assert(offsetof(ChunkInfo, shB) == 60);

struct Asset {
    uint64_t mSplatCount = 0;
    uint32_t mSHDegree = 0;
    VectorFormat mPosFormat = VectorFormat::F32x3;
    VectorFormat mScaleFormat = VectorFormat::F32x3;
    SHFormat mSHFormat = SHFormat::F32;
    ColorFormat mColorFormat = ColorFormat::RGBA_F32;
    TextureSize mColorTextureSize;
    std::vector<uint8_t> mPosData;
    std::vector<uint8_t> mColorData;
    std::vector<uint8_t> mOtherData;
    std::vector<uint8_t> mSHData;
    std::vector<ChunkInfo> mChunks;
    glm::vec3 mBoundsMin{0.0f};
    glm::vec3 mBoundsMax{0.0f};
};

struct SizeInfo {
    uint64_t mPosSize = 0;
    uint64_t mOtherSize = 0;
    uint64_t mColorSize = 0;
    uint64_t mSHSize = 0;
    uint64_t mChunkSize = 0;
    uint64_t mTotalSize = 0;
};

// Size helpers. Each throws tq::Exception (code 1) for a format value it does not know.
uint64_t GetVectorSize(VectorFormat format);
uint64_t GetOtherSizeNoSHIndex(VectorFormat format);
uint64_t GetSHCount(SHFormat format, uint64_t count);
TextureSize CalcTextureSize(uint64_t count);
uint64_t CalcPosDataSize(uint64_t count, VectorFormat format);
uint64_t CalcOtherDataSize(uint64_t count, VectorFormat format);
uint64_t CalcColorDataSize(const TextureSize& size, ColorFormat format);
uint64_t CalcColorDataSize(uint64_t count, ColorFormat format);
uint64_t CalcSHDataSize(uint64_t count, SHFormat format);
uint64_t CalcChunkDataSize(uint64_t count);
// Sizes without the padding to 8 bytes of the position and other arrays.
SizeInfo GetSizeInfo(const Asset& asset);

}  // namespace GaussianSplatAsset
