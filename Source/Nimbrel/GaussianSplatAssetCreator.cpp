/*
 * Encodes a splat PLY file into the asset's position, other, colour and SH arrays, plus one
 * ChunkInfo per chunk. CreateAsset reads the file and sizes the zero-filled arrays. It then takes
 * the position bounds in a parallel reduction and sorts splat indices by the Morton code of each
 * position within those bounds. Last, it encodes the sorted splats chunk by chunk in parallel:
 * each chunk's records become WorkSplat values, their per-channel ranges go into the ChunkInfo,
 * and the same ranges normalise the values before quantisation. Output slot i holds the i-th splat
 * of the Morton order, not the i-th record of the file.
 */
#include "Nimbrel/GaussianSplatAssetCreator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/parallel_sort.h>

#include "Nimbrel/GaussianUtils.h"
#include "Nimbrel/PLYFileReader.h"
#include "PluginBase/Exception.h"

namespace GaussianSplatAssetCreator {

using GaussianSplatAsset::Asset;
using GaussianSplatAsset::ChunkInfo;
using GaussianSplatAsset::ColorFormat;
using GaussianSplatAsset::SHFormat;
using GaussianSplatAsset::VectorFormat;

namespace {

constexpr float kLargestFloat = std::numeric_limits<float>::max();
// The largest finite IEEE half; HalfPair clamps to it.
constexpr float kLargestHalf = 65504.0f;
// The SH half pairs of a chunk without rest coefficients: infinity in both halves, never read.
constexpr uint32_t kNoSHHalfPair = 0x7C007C00u;
// Sets the smallest width of a stored range, so a chunk whose values on a channel are all equal
// still gets max above min.
constexpr float kMinimumRange = 0.00001f;
constexpr uint32_t kIdentityRotationWord = 0xDFF7FDFFu;  // (0, 0, 0, 1): index 3, others 0.5
// The rest coefficients per channel at SH degree 3, (3 + 1)² - 1; it sizes WorkSplat::mRest.
constexpr uint32_t kMaxRestCoefficients = 15;

// The one float-to-integer conversion of the encoder: value × factor truncated toward zero,
// NaN and negatives giving 0 and the result clamped to maxCode.
uint32_t Quantize(float value, float factor, uint32_t maxCode) {
    const float scaled = value * factor;
    // Written as !(scaled > 0) so that NaN, which fails every comparison, falls here together with
    // negatives and zero.
    if (!(scaled > 0.0f)) return 0;
    // The test runs in float before the cast, so the conversion stays in range; e.g. value 1,
    // factor 1023.5 and maxCode 1023 give 1023.5, which returns 1023.
    if (scaled >= static_cast<float>(maxCode)) return maxCode;
    return static_cast<uint32_t>(scaled);
}

// b-bit field of a value in [0, 1]: factor 2^b - 0.5.
uint32_t QuantizeBits(float value, uint32_t bits) {
    // Example with 10 bits: maxCode is 1023 and the factor 1023.5, so 0.5 gives 511.75, truncated
    // to 511. Values from about 0.9995 up reach the top code 1023, not only an exact 1.
    const uint32_t maxCode = (1u << bits) - 1;
    return Quantize(value, static_cast<float>(maxCode) + 0.5f, maxCode);
}

float Clamp01(float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; }

// (v - min) / range, or 0 when the range is not positive and finite.
float Normalize(float value, float min, float max) {
    const float range = max - min;
    // The negated test also sends NaN ranges to 0; e.g. value 3 in [2, 6] gives 0.25.
    if (!(range > 0.0f) || !std::isfinite(range)) return 0.0f;
    return (value - min) / range;
}

// Example: 12 bytes round up to 16, and 16 stays 16.
uint64_t RoundUpTo8(uint64_t bytes) { return (bytes + 7) & ~uint64_t{7}; }

template <typename T>
void Store(uint8_t* dst, T value) {
    std::memcpy(dst, &value, sizeof(T));
}

float LoadFloat(const uint8_t* src) {
    float value;
    std::memcpy(&value, src, sizeof(float));
    return value;
}

// Running minimum and maximum of the finite values seen.
struct Range {
    // Starts inverted so the first finite value sets both ends; with no finite value the range
    // stays (FLT_MAX, -FLT_MAX).
    float mMin = kLargestFloat;
    float mMax = -kLargestFloat;

    void Add(float value) {
        // Infinities and NaN are skipped, so one such value can neither stretch nor poison a
        // chunk's range.
        if (std::isfinite(value)) {
            mMin = std::min(mMin, value);
            mMax = std::max(mMax, value);
        }
    }
    void Merge(const Range& other) {
        // No finiteness test is needed here: an empty side holds FLT_MAX and -FLT_MAX and so loses
        // both comparisons.
        mMin = std::min(mMin, other.mMin);
        mMax = std::max(mMax, other.mMax);
    }
    // The stored range: the maximum raised to at least minimum + 0.00001.
    Range Widened() const { return {mMin, std::max(mMax, mMin + kMinimumRange)}; }
};

// A chunk's range as a half pair, both ends clamped to the largest finite half: a value past the
// half range would store infinity, and every splat of the chunk would decode to NaN.
uint32_t HalfPair(const Range& range) {
    const auto half = [](float value) {
        return static_cast<uint32_t>(HalfFloat(std::clamp(value, -kLargestHalf, kLargestHalf)).mBits);
    };
    // The minimum fills the low 16 bits and the maximum the high 16.
    return half(range.mMin) | (half(range.mMax) << 16);
}

// Rotation word from the file's (rot_0..rot_3); a zero or non-finite quaternion is the identity.
uint32_t EncodeRotation(const glm::vec4& fileRotation) {
    const glm::vec4& r = fileRotation;
    const float lengthSquared = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
    // The negated test catches a NaN sum, and isfinite catches a sum that overflowed to infinity.
    if (!(lengthSquared > 0.0f) || !std::isfinite(lengthSquared)) return kIdentityRotationWord;
    const glm::vec4 packed =
        GaussianUtils::PackSmallest3Rotation(GaussianUtils::NormalizeSwizzleRotation(r));
    // Three 10-bit fields from the packed components fill bits 0..29, and a 2-bit field from
    // packed[3] fills bits 30..31; its factor 3.5 with maxCode 3 keeps that field within 2 bits.
    return QuantizeBits(packed[0], 10) | (QuantizeBits(packed[1], 10) << 10) |
           (QuantizeBits(packed[2], 10) << 20) | (Quantize(packed[3], 3.5f, 3) << 30);
}

// One splat of a chunk after the per-splat conversions, read from its file record.
struct WorkSplat {
    glm::vec3 mPosition;
    glm::vec4 mColor;  // band-0 colour and encoded opacity
    glm::vec3 mScale;  // eighth root of the linear scale
    uint32_t mRotationWord;
    std::array<float, 3 * kMaxRestCoefficients> mRest;  // coefficient k, channel c at 3k + c
};

// Where the used properties lie in a file record.
struct RecordReader {
    const uint8_t* mData;
    uint32_t mStride;
    const std::array<uint32_t, PLYFileReader::kPropertyCount>& mOffsets;
    uint32_t mRestPerChannel;

    // Asks for a record's cache lines ahead of its use: the Morton order visits records at random.
    void Prefetch(uint64_t record) const {
        const uint8_t* begin = mData + record * mStride;
        // Steps through the record 64 bytes at a time and then touches its last byte, because a
        // record that starts partway into a line can reach one line further. For example, stride
        // 100 starting 60 bytes into a line spans three lines, while offsets 0 and 64 reach only
        // two.
        for (uint32_t offset = 0; offset < mStride; offset += 64) __builtin_prefetch(begin + offset);
        __builtin_prefetch(begin + mStride - 1);
    }

    float Read(uint64_t record, uint32_t property) const {
        // A property's value is the 4-byte float at its byte offset within the record; memcpy
        // allows any alignment.
        return LoadFloat(mData + record * mStride + mOffsets[property]);
    }
    glm::vec3 ReadVec3(uint64_t record, uint32_t first) const {
        return {Read(record, first), Read(record, first + 1), Read(record, first + 2)};
    }

    WorkSplat Convert(uint64_t record) const {
        using namespace PLYFileReader;
        WorkSplat splat;
        splat.mPosition = ReadVec3(record, kPosition);
        const glm::vec3 color = GaussianUtils::SH0ToColor(ReadVec3(record, kDC));
        const float opacity = GaussianUtils::SquareCentered01(GaussianUtils::Sigmoid(Read(record, kOpacity)));
        splat.mColor = glm::vec4(color, opacity);
        const glm::vec3 linear = GaussianUtils::LinearScale(ReadVec3(record, kScale));
        // Each axis keeps the eighth root of its linear scale; e.g. a linear scale of 256 is kept
        // as 2.
        splat.mScale = {std::pow(linear.x, 0.125f), std::pow(linear.y, 0.125f),
                        std::pow(linear.z, 0.125f)};
        splat.mRotationWord = EncodeRotation({Read(record, kRotation), Read(record, kRotation + 1),
                                              Read(record, kRotation + 2), Read(record, kRotation + 3)});
        // The file holds the rest coefficients channel by channel; interleave them.
        for (uint32_t k = 0; k < mRestPerChannel; ++k) {
            for (uint32_t c = 0; c < 3; ++c) {
                // Example at degree 3 (15 per channel): green coefficient k = 2 is file property
                // kRest + 15 + 2 and lands in mRest[7].
                splat.mRest[3 * k + c] = Read(record, kRest + c * mRestPerChannel + k);
            }
        }
        return splat;
    }
};

struct SortKey {
    uint64_t mCode;
    uint64_t mIndex;

    bool operator<(const SortKey& other) const {
        // Equal codes fall back to the file index, which gives a total order; parallel_sort is not
        // stable, and this keeps the output the same from run to run.
        return mCode != other.mCode ? mCode < other.mCode : mIndex < other.mIndex;
    }
};

void ComputeBounds(const RecordReader& reader, uint64_t count, Asset& asset) {
    using Bounds = std::array<Range, 3>;
    // Each task starts from empty Ranges, and the partial results are merged. With count 0 the
    // asset's bounds stay at (FLT_MAX, -FLT_MAX).
    const Bounds bounds = tbb::parallel_reduce(
        tbb::blocked_range<uint64_t>(0, count, 16384), Bounds{},
        [&](const tbb::blocked_range<uint64_t>& range, Bounds partial) {
            for (uint64_t i = range.begin(); i != range.end(); ++i) {
                const glm::vec3 p = reader.ReadVec3(i, PLYFileReader::kPosition);
                for (int axis = 0; axis < 3; ++axis) partial[axis].Add(p[axis]);
            }
            return partial;
        },
        [](Bounds left, const Bounds& right) {
            for (int axis = 0; axis < 3; ++axis) left[axis].Merge(right[axis]);
            return left;
        });
    for (int axis = 0; axis < 3; ++axis) {
        asset.mBoundsMin[axis] = bounds[axis].mMin;
        asset.mBoundsMax[axis] = bounds[axis].mMax;
    }
}

// Splat indices in Morton order of their quantised positions, ties in file order.
std::vector<SortKey> MortonOrder(const RecordReader& reader, uint64_t count, const Asset& asset) {
    glm::vec3 inverse;
    glm::bvec3 usable;
    for (int axis = 0; axis < 3; ++axis) {
        const float extent = asset.mBoundsMax[axis] - asset.mBoundsMin[axis];
        // An axis whose extent is zero, negative or not finite is not subdivided: every splat gets
        // cell 0 on it, and its unused inverse may be infinite.
        usable[axis] = extent > 0.0f && std::isfinite(extent);
        inverse[axis] = 1.0f / extent;
    }
    std::vector<SortKey> keys(count);
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, count, 16384), [&](const auto& range) {
        for (uint64_t i = range.begin(); i != range.end(); ++i) {
            const glm::vec3 p = reader.ReadVec3(i, PLYFileReader::kPosition);
            glm::uvec3 cell(0);
            for (int axis = 0; axis < 3; ++axis) {
                if (usable[axis]) {
                    const float t = (p[axis] - asset.mBoundsMin[axis]) * inverse[axis];
                    // For finite positions within the bounds, t lies in [0, 1], so each axis's
                    // cell fits in 21 bits (0..2097151); e.g. t = 0.5 gives 1048575.
                    cell[axis] = Quantize(t, 2097151.0f, std::numeric_limits<uint32_t>::max());
                }
            }
            keys[i] = {GaussianUtils::MortonEncode3(cell), i};
        }
    });
    // Each key carries both the code and the file index, so the sorted keys are the permutation
    // that EncodeChunks walks.
    tbb::parallel_sort(keys.begin(), keys.end());
    return keys;
}

// Byte sizes of one splat's records in the asset's formats.
struct RecordSizes {
    uint64_t mPos;
    uint64_t mOther;
    uint64_t mSH;
    uint64_t mTexel;
};

void CreateColorData(Asset& asset, RecordSizes& sizes) {
    // The texture size comes from the splat count. The per-texel byte size below is the colour
    // data size divided by width × height.
    asset.mColorTextureSize = GaussianSplatAsset::CalcTextureSize(asset.mSplatCount);
    const uint64_t bytes =
        GaussianSplatAsset::CalcColorDataSize(asset.mColorTextureSize, asset.mColorFormat);
    // BC7 is rejected after sizing but before any allocation, so CreateAsset throws before
    // encoding and never reaches EmitTexel's BC7 case.
    if (asset.mColorFormat == ColorFormat::BC7) {
        TQ_THROW(1, "BC7 compression is not supported yet.");
    }
    sizes.mTexel = bytes / (static_cast<uint64_t>(asset.mColorTextureSize.mWidth) *
                            static_cast<uint64_t>(asset.mColorTextureSize.mHeight));
    asset.mColorData.assign(bytes, 0);
}

// Checks the formats in the order the encoding uses them and sizes the zero-filled arrays.
RecordSizes AllocateArrays(Asset& asset) {
    const uint64_t n = asset.mSplatCount;
    RecordSizes sizes{};
    sizes.mPos = GaussianSplatAsset::GetVectorSize(asset.mPosFormat);
    // Positions and other data are padded up to a multiple of 8 bytes; e.g. 3 splats of 4 bytes
    // take 16.
    asset.mPosData.assign(RoundUpTo8(n * sizes.mPos), 0);
    sizes.mOther = GaussianSplatAsset::GetOtherSizeNoSHIndex(asset.mScaleFormat);
    asset.mOtherData.assign(RoundUpTo8(n * sizes.mOther), 0);
    CreateColorData(asset, sizes);
    // The SH size of one splat is the per-splat stride that EncodeChunk multiplies by the output
    // index.
    sizes.mSH = GaussianSplatAsset::CalcSHDataSize(1, asset.mSHFormat);
    asset.mSHData.assign(GaussianSplatAsset::CalcSHDataSize(n, asset.mSHFormat), 0);
    return sizes;
}

// One chunk's ranges: per axis for position and scale, per RGBA channel for colour, and per colour
// channel for SH.
struct ChunkRanges {
    std::array<Range, 3> mPosition;
    std::array<Range, 4> mColor;
    std::array<Range, 3> mScale;
    std::array<Range, 3> mSH;
};

ChunkRanges MeasureChunk(const WorkSplat* splats, uint64_t count, uint32_t restPerChannel) {
    ChunkRanges ranges;
    for (uint64_t j = 0; j < count; ++j) {
        const WorkSplat& splat = splats[j];
        for (int axis = 0; axis < 3; ++axis) {
            ranges.mPosition[axis].Add(splat.mPosition[axis]);
            ranges.mScale[axis].Add(splat.mScale[axis]);
        }
        for (int channel = 0; channel < 4; ++channel) ranges.mColor[channel].Add(splat.mColor[channel]);
        for (uint32_t k = 0; k < restPerChannel; ++k) {
            // Every coefficient k of a channel feeds one range, so all SH bands of that channel
            // share a single min and max.
            for (int c = 0; c < 3; ++c) ranges.mSH[c].Add(splat.mRest[3 * k + c]);
        }
    }
    // Widening runs only after every splat has been added; e.g. an axis that is constant at 2.0
    // gets the range [2, 2.00001], and Normalize maps it to 0.
    for (auto* group : {ranges.mPosition.data(), ranges.mScale.data(), ranges.mSH.data()}) {
        for (int i = 0; i < 3; ++i) group[i] = group[i].Widened();
    }
    for (auto& range : ranges.mColor) range = range.Widened();
    return ranges;
}

// Colour, scale and SH ranges are stored as half pairs and positions as full floats. A file
// without rest coefficients gets kNoSHHalfPair instead of its empty SH ranges.
ChunkInfo MakeChunkInfo(const ChunkRanges& r, bool hasSH) {
    ChunkInfo info;
    info.colR = HalfPair(r.mColor[0]);
    info.colG = HalfPair(r.mColor[1]);
    info.colB = HalfPair(r.mColor[2]);
    info.colA = HalfPair(r.mColor[3]);
    float* positions[3] = {info.posX, info.posY, info.posZ};
    for (int axis = 0; axis < 3; ++axis) {
        positions[axis][0] = r.mPosition[axis].mMin;
        positions[axis][1] = r.mPosition[axis].mMax;
    }
    info.sclX = HalfPair(r.mScale[0]);
    info.sclY = HalfPair(r.mScale[1]);
    info.sclZ = HalfPair(r.mScale[2]);
    info.shR = hasSH ? HalfPair(r.mSH[0]) : kNoSHHalfPair;
    info.shG = hasSH ? HalfPair(r.mSH[1]) : kNoSHHalfPair;
    info.shB = hasSH ? HalfPair(r.mSH[2]) : kNoSHHalfPair;
    return info;
}

glm::vec3 NormalizeVec3(const glm::vec3& v, const std::array<Range, 3>& ranges) {
    return {Normalize(v.x, ranges[0].mMin, ranges[0].mMax),
            Normalize(v.y, ranges[1].mMin, ranges[1].mMax),
            Normalize(v.z, ranges[2].mMin, ranges[2].mMax)};
}

// Stores one RGBA texel as 16 bytes of floats, 8 bytes of halves or 4 bytes of 8-bit codes. Only
// the 8-bit path clamps; F32 and F16 keep the normalised value as it is.
void EmitTexel(const glm::vec4& rgba, uint8_t* dst, ColorFormat format) {
    switch (format) {
        case ColorFormat::RGBA_F32:
            for (int c = 0; c < 4; ++c) Store(dst + 4 * c, rgba[c]);
            break;
        case ColorFormat::RGBA_F16:
            for (int c = 0; c < 4; ++c) Store(dst + 2 * c, HalfFloat(rgba[c]).mBits);
            break;
        case ColorFormat::RGBA_UNorm8:
            for (int c = 0; c < 4; ++c) dst[c] = static_cast<uint8_t>(QuantizeBits(Clamp01(rgba[c]), 8));
            break;
        case ColorFormat::BC7:
            break;
    }
}

// Writes the rest coefficients: F32 as read, the other formats normalised by the chunk's ranges.
void EmitSH(const WorkSplat& splat, uint32_t restPerChannel, const std::array<Range, 3>& ranges,
            uint8_t* dst, SHFormat format) {
    for (uint32_t k = 0; k < restPerChannel; ++k) {
        const float* raw = &splat.mRest[3 * k];
        if (format == SHFormat::F32) {
            // F32 takes 12 bytes per coefficient, and the packed formats below take 6, 4 and 2;
            // these are the strides multiplied by k.
            for (int c = 0; c < 3; ++c) Store(dst + 12 * k + 4 * c, raw[c]);
            continue;
        }
        const glm::vec3 v = NormalizeVec3({raw[0], raw[1], raw[2]}, ranges);
        switch (format) {
            case SHFormat::F16:
                for (int c = 0; c < 3; ++c) Store(dst + 6 * k + 2 * c, HalfFloat(v[c]).mBits);
                break;
            case SHFormat::UNorm11_10_11:
                // 11 bits of R fill bits 0..10, 10 bits of G fill 11..20 and 11 bits of B fill
                // 21..31.
                Store(dst + 4 * k, QuantizeBits(v.x, 11) | (QuantizeBits(v.y, 10) << 11) |
                                       (QuantizeBits(v.z, 11) << 21));
                break;
            case SHFormat::UNorm5_6_5:
                // 5 bits of R, 6 bits of G at bit 5 and 5 bits of B at bit 11 make 16 bits.
                Store(dst + 2 * k, static_cast<uint16_t>(QuantizeBits(v.x, 5) | (QuantizeBits(v.y, 6) << 5) |
                                                         (QuantizeBits(v.z, 5) << 11)));
                break;
            // Any other format writes nothing for the coefficient.
            default:
                break;
        }
    }
}

// Splat i's texel in the colour texture: 16 x 16 Morton tiles of 256 splats, 128 tiles a row.
uint64_t TexelIndex(uint64_t i) {
    // Example: i = 300 is splat 44 of tile 1 in tile row 0, so x is 16 plus the decoded x of 44,
    // and y is the decoded y of 44. i >> 15 counts full rows of 128 × 256 = 32768 splats.
    const glm::uvec2 inTile = GaussianUtils::DecodeMorton2D_16x16(static_cast<uint32_t>(i & 255));
    const uint64_t x = 16 * ((i >> 8) & 127) + inTile.x;
    const uint64_t y = 16 * (i >> 15) + inTile.y;
    return y * GaussianSplatAsset::kTextureWidth + x;
}

void EncodeChunk(const WorkSplat* splats, uint64_t first, uint64_t count, const ChunkRanges& ranges,
                 uint32_t restPerChannel, const RecordSizes& sizes, Asset& asset) {
    // The output index is i = first + j, so each chunk writes only its own slots of every array,
    // and chunks encoded in parallel do not overlap.
    for (uint64_t j = 0; j < count; ++j) {
        const WorkSplat& splat = splats[j];
        const uint64_t i = first + j;
        EmitEncodedVector(NormalizeVec3(splat.mPosition, ranges.mPosition),
                          asset.mPosData.data() + i * sizes.mPos, asset.mPosFormat);
        uint8_t* other = asset.mOtherData.data() + i * sizes.mOther;
        // Each other-record begins with the 4-byte rotation word, and the scale vector follows at
        // byte 4.
        Store(other, splat.mRotationWord);
        EmitEncodedVector(NormalizeVec3(splat.mScale, ranges.mScale), other + 4, asset.mScaleFormat);
        glm::vec4 texel;
        for (int c = 0; c < 4; ++c) {
            // Colour, opacity included, is normalised by the chunk's ranges before the texel is
            // written.
            texel[c] = Normalize(splat.mColor[c], ranges.mColor[c].mMin, ranges.mColor[c].mMax);
        }
        EmitTexel(texel, asset.mColorData.data() + TexelIndex(i) * sizes.mTexel, asset.mColorFormat);
        EmitSH(splat, restPerChannel, ranges.mSH, asset.mSHData.data() + i * sizes.mSH,
               asset.mSHFormat);
    }
}

// Gathers each chunk's splats in Morton order, measures its ranges and encodes it.
void EncodeChunks(const RecordReader& reader, const std::vector<SortKey>& order,
                  const RecordSizes& sizes, Asset& asset) {
    const uint64_t n = order.size();
    const uint64_t chunkCount = (n + GaussianSplatAsset::kChunkSize - 1) / GaussianSplatAsset::kChunkSize;
    asset.mChunks.resize(chunkCount);
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, chunkCount), [&](const auto& chunks) {
        // One buffer per task range is reused for every chunk in that range, so no allocation is
        // made per chunk.
        std::vector<WorkSplat> splats(GaussianSplatAsset::kChunkSize);
        for (uint64_t chunk = chunks.begin(); chunk != chunks.end(); ++chunk) {
            const uint64_t first = chunk * GaussianSplatAsset::kChunkSize;
            // Only the last chunk can be short; it takes the remaining n - first splats.
            const uint64_t count = std::min(GaussianSplatAsset::kChunkSize, n - first);
            constexpr uint64_t kPrefetchDistance = 8;
            // Primes the first eight records; after that, each step requests the record eight
            // ahead while it converts the current one.
            for (uint64_t j = 0; j < std::min(count, kPrefetchDistance); ++j) {
                reader.Prefetch(order[first + j].mIndex);
            }
            for (uint64_t j = 0; j < count; ++j) {
                if (j + kPrefetchDistance < count) reader.Prefetch(order[first + j + kPrefetchDistance].mIndex);
                splats[j] = reader.Convert(order[first + j].mIndex);
            }
            // The ranges are measured over the converted values, so the stored chunk info matches
            // what EncodeChunk normalises by.
            const ChunkRanges ranges = MeasureChunk(splats.data(), count, reader.mRestPerChannel);
            asset.mChunks[chunk] = MakeChunkInfo(ranges, reader.mRestPerChannel > 0);
            EncodeChunk(splats.data(), first, count, ranges, reader.mRestPerChannel, sizes, asset);
        }
    });
}

}  // namespace

void Settings::ApplyQualityLevel() {
    struct Preset {
        VectorFormat mPos;
        VectorFormat mScale;
        SHFormat mSH;
        ColorFormat mColor;
    };
    static constexpr std::array<Preset, 5> kPresets = {{
        {VectorFormat::F32x3, VectorFormat::F32x3, SHFormat::F32, ColorFormat::RGBA_F32},
        {VectorFormat::UNorm16x3, VectorFormat::UNorm16x3, SHFormat::UNorm11_10_11, ColorFormat::RGBA_F16},
        {VectorFormat::UNorm11_10_11, VectorFormat::UNorm11_10_11, SHFormat::UNorm5_6_5, ColorFormat::RGBA_UNorm8},
        {VectorFormat::UNorm11_10_11, VectorFormat::UNorm6_5_5, SHFormat::Clustered16384, ColorFormat::RGBA_UNorm8},
        {VectorFormat::UNorm11_10_11, VectorFormat::UNorm6_5_5, SHFormat::Clustered4096, ColorFormat::BC7},
    }};
    constexpr uint32_t kKeepFormats = 5;
    // Quality 5 leaves the four formats as they are set, any value above 5 throws, and 0..4 pick a
    // preset row, row 0 being all full floats.
    if (mQuality == kKeepFormats) return;
    if (mQuality >= kPresets.size()) {
        TQ_THROW(1, fmt::format("Failed to apply quality of {}", mQuality));
    }
    const Preset& preset = kPresets[mQuality];
    mPosFormat = preset.mPos;
    mScaleFormat = preset.mScale;
    mSHFormat = preset.mSH;
    mColorFormat = preset.mColor;
}

// The sign goes straight to bit 15. Float exponents from 143 up (2^16 and above) become infinity,
// and 113..142 become half exponents 1..30 with the mantissa truncated to 10 bits. Exponents
// 103..112 become subnormals by shifting the mantissa together with its implicit bit, and anything
// smaller becomes signed zero. Example: 1.0f has exponent 127 and gives 15 << 10 = 0x3C00; NaN
// keeps a nonzero mantissa as 0x7C01.
HalfFloat::HalfFloat(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    const uint32_t mantissa = bits & 0x7FFFFFu;
    uint32_t half = 0;
    if (exponent == 255) {
        half = mantissa != 0 ? 0x7C01u : 0x7C00u;
    } else if (exponent >= 143) {
        half = 0x7C00u;
    } else if (exponent >= 113) {
        half = ((exponent - 112) << 10) | (mantissa >> 13);
    } else if (exponent >= 103) {
        // Example: 2^-24 has exponent 103, so 0x800000 shifts right by 23 to give 1, the smallest
        // half subnormal.
        half = (mantissa + 0x800000u) >> (126 - exponent);
    }
    mBits = static_cast<uint16_t>(sign | half);
}

void EmitEncodedVector(const glm::vec3& v, uint8_t* dst, VectorFormat format) {
    // Clamping first keeps every field in range; NaN clamps to 0.
    const glm::vec3 c(Clamp01(v.x), Clamp01(v.y), Clamp01(v.z));
    switch (format) {
        case VectorFormat::F32x3:
            for (int axis = 0; axis < 3; ++axis) Store(dst + 4 * axis, c[axis]);
            break;
        case VectorFormat::UNorm16x3:
            for (int axis = 0; axis < 3; ++axis) {
                Store(dst + 2 * axis, static_cast<uint16_t>(QuantizeBits(c[axis], 16)));
            }
            break;
        case VectorFormat::UNorm11_10_11:
            Store(dst, QuantizeBits(c.x, 11) | (QuantizeBits(c.y, 10) << 11) | (QuantizeBits(c.z, 11) << 21));
            break;
        case VectorFormat::UNorm6_5_5:
            // Example: (1, 0, 0.5) gives 63 | 0 | (15 << 11), since 0.5 × 31.5 truncates to 15.
            Store(dst, static_cast<uint16_t>(QuantizeBits(c.x, 6) | (QuantizeBits(c.y, 5) << 6) |
                                             (QuantizeBits(c.z, 5) << 11)));
            break;
    }
}

tq::UniquePtr<Asset> CreateAsset(const std::filesystem::path& file, const Settings& settings,
                                 bool readData) {
    PLYFileReader::FileData data = PLYFileReader::ReadFile(file, readData);
    auto asset = tq::MakeUnique<Asset>();
    asset->mSplatCount = data.mVertexCount;
    asset->mSHDegree = data.mSHDegree;
    asset->mPosFormat = settings.mPosFormat;
    asset->mScaleFormat = settings.mScaleFormat;
    asset->mSHFormat = settings.mSHFormat;
    asset->mColorFormat = settings.mColorFormat;
    // Without readData the asset carries only the count, the SH degree and the chosen formats; no
    // format check or encoding runs.
    if (!readData) {
        return asset;
    }
    // Clustered SH formats are screened by enum value: any value at or above Clustered65536
    // throws.
    if (static_cast<uint32_t>(settings.mSHFormat) >= static_cast<uint32_t>(SHFormat::Clustered65536)) {
        TQ_THROW(1, "Clustering is not supported yet.");
    }
    const RecordSizes sizes = AllocateArrays(*asset);
    // Degree 0 gives 0 rest coefficients per channel, degree 1 gives 3, degree 2 gives 8 and
    // degree 3 gives 15.
    const uint32_t restPerChannel = (data.mSHDegree + 1) * (data.mSHDegree + 1) - 1;
    const RecordReader reader{data.mData.data(), data.mStride, data.mOffsets, restPerChannel};
    const uint64_t n = data.mVertexCount;
    // The order matters: MortonOrder reads the bounds that ComputeBounds stores in the asset, and
    // EncodeChunks writes with the sizes from AllocateArrays.
    ComputeBounds(reader, n, *asset);
    const std::vector<SortKey> order = MortonOrder(reader, n, *asset);
    EncodeChunks(reader, order, sizes, *asset);
    return asset;
}

}  // namespace GaussianSplatAssetCreator
