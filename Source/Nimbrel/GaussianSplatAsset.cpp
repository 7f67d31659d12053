/*
 * Computes the byte sizes of an encoded splat asset's GPU arrays from its splat count and formats.
 * Each format value indexes a small table of sizes, and a value beyond the table throws.
 * GetSizeInfo adds the position, other, colour, SH and chunk sizes, and the model cache reports
 * that total as an entry's size. The sizes come from the count and formats alone, not from the
 * asset's vectors.
 */
#include "Nimbrel/GaussianSplatAsset.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "PluginBase/Exception.h"

namespace GaussianSplatAsset {
namespace {

uint64_t DivideRoundingUp(uint64_t value, uint64_t divisor) {
    // Example: 256 and 257 splats over 256 give 1 and 2.
    return value / divisor + (value % divisor != 0 ? 1 : 0);
}

}  // namespace

uint64_t GetVectorSize(VectorFormat format) {
    // Bytes per vector, by format: 12 for three floats, 6 for three 16-bit values, 4 and 2 for the
    // packed forms.
    static constexpr std::array<uint64_t, 4> kSizes = {12, 6, 4, 2};
    const auto index = static_cast<uint32_t>(format);
    if (index >= kSizes.size()) {
        TQ_THROW(1, fmt::format("Failed to get size of the VectorFormat {}", index));
    }
    return kSizes[index];
}

// The scale vector plus four more bytes per splat.
uint64_t GetOtherSizeNoSHIndex(VectorFormat format) { return GetVectorSize(format) + 4; }

uint64_t GetSHCount(SHFormat format, uint64_t count) {
    const auto index = static_cast<uint32_t>(format);
    // The per-splat formats, F32 to UNorm5_6_5, hold one SH record per splat.
    if (index <= static_cast<uint32_t>(SHFormat::UNorm5_6_5)) {
        return count;
    }
    if (index <= static_cast<uint32_t>(SHFormat::Clustered4096)) {
        // The clustered formats hold a fixed palette: 65536 records, halving per step down to
        // 65536 >> 4 = 4096.
        return uint64_t{65536} >> (index - static_cast<uint32_t>(SHFormat::Clustered65536));
    }
    TQ_THROW(1, fmt::format("Failed to get the count of SH format {}", index));
}

TextureSize CalcTextureSize(uint64_t count) {
    // At least one row, with the row count padded to a multiple of 16. Example: 100000 splats need
    // 49 rows, giving a 2048 × 64 texture.
    const uint64_t rows = std::max<uint64_t>(1, DivideRoundingUp(count, kTextureWidth));
    const uint64_t height = DivideRoundingUp(rows, 16) * 16;
    return {kTextureWidth, static_cast<int32_t>(height)};
}

uint64_t CalcPosDataSize(uint64_t count, VectorFormat format) {
    return count * GetVectorSize(format);
}

uint64_t CalcOtherDataSize(uint64_t count, VectorFormat format) {
    return count * GetOtherSizeNoSHIndex(format);
}

uint64_t CalcColorDataSize(const TextureSize& size, ColorFormat format) {
    // Bytes per texel, by format; BC7's 16 bytes per 4×4 block come to 1 per texel.
    static constexpr std::array<uint64_t, 4> kTexelSizes = {16, 8, 4, 1};
    const auto index = static_cast<uint32_t>(format);
    if (index >= kTexelSizes.size()) {
        TQ_THROW(1, fmt::format("Failed to get the color data size of format {}", index));
    }
    return static_cast<uint64_t>(size.mWidth) * static_cast<uint64_t>(size.mHeight) *
           kTexelSizes[index];
}

uint64_t CalcColorDataSize(uint64_t count, ColorFormat format) {
    return CalcColorDataSize(CalcTextureSize(count), format);
}

uint64_t CalcSHDataSize(uint64_t count, SHFormat format) {
    static constexpr std::array<uint64_t, 4> kRecordSizes = {192, 96, 60, 32};
    // An unknown format throws from GetSHCount before the table below is checked.
    const uint64_t records = GetSHCount(format, count);
    const auto index = static_cast<uint32_t>(format);
    if (index >= kRecordSizes.size()) {
        TQ_THROW(1, fmt::format("Failed to get the SH data size of format {}", index));
    }
    return records * kRecordSizes[index];
}

uint64_t CalcChunkDataSize(uint64_t count) {
    // One 64-byte ChunkInfo per started chunk of 256: 1000 splats give 4 chunks and 256 bytes.
    return DivideRoundingUp(count, kChunkSize) * sizeof(ChunkInfo);
}

SizeInfo GetSizeInfo(const Asset& asset) {
    const uint64_t count = asset.mSplatCount;
    SizeInfo info;
    info.mPosSize = CalcPosDataSize(count, asset.mPosFormat);
    info.mOtherSize = CalcOtherDataSize(count, asset.mScaleFormat);
    info.mColorSize = CalcColorDataSize(count, asset.mColorFormat);
    info.mSHSize = CalcSHDataSize(count, asset.mSHFormat);
    info.mChunkSize = CalcChunkDataSize(count);
    info.mTotalSize =
        info.mPosSize + info.mOtherSize + info.mColorSize + info.mSHSize + info.mChunkSize;
    return info;
}

}  // namespace GaussianSplatAsset
