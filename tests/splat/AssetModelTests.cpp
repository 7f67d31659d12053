/*
 * Unit tests of the asset format helpers and the creator's numeric building blocks. They cover
 * byte sizes per format, texture and chunk sizing, the quality presets, half-float conversion,
 * vector encoding, and the GaussianUtils packing, Morton and curve functions. Failures are checked
 * by the message text of the thrown tq::Exception, extracted by FailureOf, so rewording any
 * message breaks these tests.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Nimbrel/GaussianSplatAsset.h"
#include "Nimbrel/GaussianSplatAssetCreator.h"
#include "Nimbrel/GaussianUtils.h"
#include "PluginBase/Exception.h"
#include "SplatReference/ReferenceDecoder.h"

namespace {

namespace gsa = GaussianSplatAsset;
using GaussianSplatAssetCreator::HalfFloat;
using GaussianSplatAssetCreator::Settings;

// Runs the callable and returns the text between 'message "' and the last '" and code' of the
// exception's what(), expecting code 1. Returns an empty string when nothing throws; other
// exception types pass through.
template <typename Function>
std::string FailureOf(Function&& function) {
    try {
        function();
    } catch (const tq::Exception& error) {
        EXPECT_EQ(error.GetCode(), 1);
        const std::string text = error.what();
        const auto start = text.find("message \"") + 9;
        return text.substr(start, text.rfind("\" and code") - start);
    }
    return "";
}

TEST(AssetModel, SizeHelpers) {
    EXPECT_EQ(gsa::GetVectorSize(gsa::VectorFormat::F32x3), 12u);
    EXPECT_EQ(gsa::GetVectorSize(gsa::VectorFormat::UNorm6_5_5), 2u);
    EXPECT_EQ(gsa::GetOtherSizeNoSHIndex(gsa::VectorFormat::UNorm16x3), 10u);
    EXPECT_EQ(FailureOf([] { gsa::GetVectorSize(gsa::VectorFormat(4)); }),
              "Failed to get size of the VectorFormat 4");

    struct TextureCase {
        uint64_t mCount;
        int32_t mHeight;
    };
    // Height grows in bands of 16 rows, each holding 128 tiles of 256 splats, or 32768 splats. For
    // 1000000 splats, 1000000 / 32768 = 30.5 rounds up to 31 bands, or 496 rows. Zero splats still
    // get one band.
    for (const auto& [count, height] : std::vector<TextureCase>{
             {0, 16}, {2048, 16}, {32768, 16}, {32769, 32}, {1000000, 496}}) {
        const gsa::TextureSize size = gsa::CalcTextureSize(count);
        EXPECT_EQ(size.mWidth, 2048) << count;
        EXPECT_EQ(size.mHeight, height) << count;
    }
    // 64 bytes for each started group of 256 splats.
    EXPECT_EQ(gsa::CalcChunkDataSize(0), 0u);
    EXPECT_EQ(gsa::CalcChunkDataSize(1), 64u);
    EXPECT_EQ(gsa::CalcChunkDataSize(256), 64u);
    EXPECT_EQ(gsa::CalcChunkDataSize(257), 128u);

    // Clustered formats have a fixed entry count, whatever the splat count.
    EXPECT_EQ(gsa::GetSHCount(gsa::SHFormat::F16, 1000), 1000u);
    EXPECT_EQ(gsa::GetSHCount(gsa::SHFormat::Clustered16384, 1000), 16384u);
    EXPECT_EQ(gsa::GetSHCount(gsa::SHFormat::Clustered4096, 1000), 4096u);
    // Sizing clustered SH data throws. An unknown format fails at an earlier step, when its count
    // is taken.
    EXPECT_EQ(FailureOf([] { gsa::CalcSHDataSize(1000, gsa::SHFormat::Clustered16384); }),
              "Failed to get the SH data size of format 6");
    EXPECT_EQ(FailureOf([] { gsa::CalcSHDataSize(1000, gsa::SHFormat(9)); }),
              "Failed to get the count of SH format 9");

    // BC7 takes one byte per texel: 2048 * 16 = 32768.
    EXPECT_EQ(gsa::CalcColorDataSize(gsa::TextureSize{2048, 16}, gsa::ColorFormat::BC7), 32768u);
    EXPECT_EQ(FailureOf([] { gsa::CalcColorDataSize(gsa::TextureSize{2048, 16}, gsa::ColorFormat(4)); }),
              "Failed to get the color data size of format 4");

    gsa::Asset asset;
    asset.mSplatCount = 1000;
    asset.mPosFormat = gsa::VectorFormat::UNorm11_10_11;
    asset.mScaleFormat = gsa::VectorFormat::UNorm11_10_11;
    asset.mSHFormat = gsa::SHFormat::UNorm5_6_5;
    asset.mColorFormat = gsa::ColorFormat::RGBA_UNorm8;
    // For 1000 splats: 4 bytes each for positions, 8 for the other record, 32 for SH, and 4 chunks
    // of 64 bytes. The total is the sum of the five parts.
    const gsa::SizeInfo info = gsa::GetSizeInfo(asset);
    EXPECT_EQ(info.mPosSize, 4000u);
    EXPECT_EQ(info.mOtherSize, 8000u);
    EXPECT_EQ(info.mColorSize, 2048u * 16 * 4);
    EXPECT_EQ(info.mSHSize, 32000u);
    EXPECT_EQ(info.mChunkSize, 256u);
    EXPECT_EQ(info.mTotalSize, 4000u + 8000 + 131072 + 32000 + 256);
    // Here the size is 3 * 6 = 18, while the creator's buffer for three UNorm16x3 positions holds
    // 24.
    asset.mSplatCount = 3;
    asset.mPosFormat = gsa::VectorFormat::UNorm16x3;
    EXPECT_EQ(gsa::GetSizeInfo(asset).mPosSize, 18u);  // unrounded
}

TEST(AssetModel, QualityPresets) {
    using VF = gsa::VectorFormat;
    using SF = gsa::SHFormat;
    using CF = gsa::ColorFormat;
    struct Preset {
        VF mPos, mScale;
        SF mSH;
        CF mColor;
    };
    const std::vector<Preset> presets = {
        {VF::F32x3, VF::F32x3, SF::F32, CF::RGBA_F32},
        {VF::UNorm16x3, VF::UNorm16x3, SF::UNorm11_10_11, CF::RGBA_F16},
        {VF::UNorm11_10_11, VF::UNorm11_10_11, SF::UNorm5_6_5, CF::RGBA_UNorm8},
        {VF::UNorm11_10_11, VF::UNorm6_5_5, SF::Clustered16384, CF::RGBA_UNorm8},
        {VF::UNorm11_10_11, VF::UNorm6_5_5, SF::Clustered4096, CF::BC7},
    };
    for (uint32_t quality = 0; quality < presets.size(); ++quality) {
        Settings settings;
        settings.mQuality = quality;
        settings.ApplyQualityLevel();
        EXPECT_EQ(settings.mPosFormat, presets[quality].mPos) << quality;
        EXPECT_EQ(settings.mScaleFormat, presets[quality].mScale) << quality;
        EXPECT_EQ(settings.mSHFormat, presets[quality].mSH) << quality;
        EXPECT_EQ(settings.mColorFormat, presets[quality].mColor) << quality;
    }
    // A default Settings already holds preset 2's formats without ApplyQualityLevel being called.
    const Settings defaults;
    EXPECT_EQ(defaults.mQuality, 2u);
    EXPECT_EQ(defaults.mPosFormat, presets[2].mPos);
    EXPECT_EQ(defaults.mScaleFormat, presets[2].mScale);
    EXPECT_EQ(defaults.mSHFormat, presets[2].mSH);
    EXPECT_EQ(defaults.mColorFormat, presets[2].mColor);

    // Quality 5 keeps formats set by hand. Quality 6 throws and leaves them as they were.
    Settings byHand;
    byHand.mQuality = 5;
    byHand.mPosFormat = VF::UNorm6_5_5;
    byHand.mSHFormat = SF::F16;
    byHand.ApplyQualityLevel();
    EXPECT_EQ(byHand.mPosFormat, VF::UNorm6_5_5);
    EXPECT_EQ(byHand.mSHFormat, SF::F16);
    byHand.mQuality = 6;
    EXPECT_EQ(FailureOf([&] { byHand.ApplyQualityLevel(); }), "Failed to apply quality of 6");
    EXPECT_EQ(byHand.mPosFormat, VF::UNorm6_5_5);
}

TEST(AssetModel, HalfFloatTruncates) {
    struct Case {
        float mValue;
        uint16_t mBits;
    };
    // The conversion truncates toward zero instead of rounding. 65535 stays at 0x7BFF, the largest
    // finite half, and only 65536 and above, up to float max, reach infinity 0x7C00. 2^-24 is the
    // smallest subnormal half, while 2^-25 and a float subnormal fall to zero.
    const std::vector<Case> cases = {
        {1.0f, 0x3C00},        {65535.0f, 0x7BFF},     {65536.0f, 0x7C00},
        {-0.0f, 0x8000},       {0x1.0p-24f, 0x0001},   {0x1.0p-25f, 0x0000},
        {0x1.0p-14f, 0x0400},  {std::nanf(""), 0x7C01}, {-INFINITY, 0xFC00},
        {std::numeric_limits<float>::max(), 0x7C00}, {0x1.0p-130f, 0x0000},
    };
    for (const auto& [value, bits] : cases) {
        EXPECT_EQ(HalfFloat(value).mBits, bits) << value;
    }
}

TEST(AssetModel, EveryHalfAndTheFloatsBelowTheNextOneConvertToIt) {
    for (uint16_t sign : {uint16_t{0}, uint16_t{0x8000}}) {
        // Covers all 31744 finite magnitudes of each sign. Both the half's own float and the
        // largest float below the next half must map to that half, and ASSERT stops at the first
        // mismatch.
        for (uint32_t bits = 0; bits <= 0x7BFF; ++bits) {
            const auto half = static_cast<uint16_t>(sign | bits);
            const float value = splatref::HalfToFloat(half);
            // The next half is read without its sign and copysign restores it, so for negative
            // values justBelowNext has a magnitude just below the next half's. For 0x7BFF the next
            // step is taken as 65536.
            const float next = bits == 0x7BFF ? 65536.0f : std::abs(splatref::HalfToFloat(static_cast<uint16_t>(bits + 1)));
            const float justBelowNext = std::copysign(std::nextafter(next, 0.0f), value);
            ASSERT_EQ(HalfFloat(value).mBits, half) << value;
            ASSERT_EQ(HalfFloat(justBelowNext).mBits, half) << justBelowNext;
        }
    }
}

TEST(AssetModel, EmitEncodedVector) {
    using GaussianSplatAssetCreator::EmitEncodedVector;
    uint8_t bytes[12];
    // F32x3 clamps each component to 0..1: 2 becomes 1 and -1 becomes 0.
    EmitEncodedVector({2.0f, -1.0f, 0.5f}, bytes, gsa::VectorFormat::F32x3);
    float floats[3];
    std::memcpy(floats, bytes, 12);
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[1], 0.0f);
    EXPECT_EQ(floats[2], 0.5f);

    struct Case {
        gsa::VectorFormat mFormat;
        size_t mBytes;
    };
    // All-ones input sets every bit of exactly the format's byte count (6, 4 or 2) and leaves the
    // rest of the zeroed buffer untouched.
    for (const auto& [format, size] : std::vector<Case>{{gsa::VectorFormat::UNorm16x3, 6},
                                                         {gsa::VectorFormat::UNorm11_10_11, 4},
                                                         {gsa::VectorFormat::UNorm6_5_5, 2}}) {
        std::memset(bytes, 0, sizeof(bytes));
        EmitEncodedVector({1.0f, 1.0f, 1.0f}, bytes, format);
        for (size_t i = 0; i < sizeof(bytes); ++i) {
            EXPECT_EQ(bytes[i], i < size ? 255 : 0) << static_cast<int>(format) << " byte " << i;
        }
    }
    // 0.5 * 65535 = 32767.5, stored as 32767.
    EmitEncodedVector({0.5f, 0.5f, 0.5f}, bytes, gsa::VectorFormat::UNorm16x3);
    uint16_t half;
    std::memcpy(&half, bytes, 2);
    EXPECT_EQ(half, 32767);
    // 6 bits for x in the vector format: 0.5 -> 31, y and z 5 bits: 0.5 -> 15.
    EmitEncodedVector({0.5f, 0.5f, 0.5f}, bytes, gsa::VectorFormat::UNorm6_5_5);
    std::memcpy(&half, bytes, 2);
    EXPECT_EQ(half, 31 | (15 << 6) | (15 << 11));
    // An unknown format writes nothing, so the 0xAB fill stays in place.
    std::memset(bytes, 0xAB, sizeof(bytes));
    EmitEncodedVector({1.0f, 1.0f, 1.0f}, bytes, gsa::VectorFormat(4));
    EXPECT_EQ(bytes[0], 0xAB);
}

TEST(AssetModel, NumericHelpers) {
    using namespace GaussianUtils;
    // q and -q are the same rotation, and both pack to the same value.
    EXPECT_EQ(PackSmallest3Rotation({0, 0, 0, 1}), glm::vec4(0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ(PackSmallest3Rotation({0, 0, 0, -1}), glm::vec4(0.5f, 0.5f, 0.5f, 1.0f));
    // With all four components equal, the result has w = 0, and each kept 0.5 maps to 0.8535534 =
    // 0.5 · √2/2 + 0.5.
    const glm::vec4 tie = PackSmallest3Rotation({0.5f, 0.5f, 0.5f, 0.5f});
    EXPECT_EQ(tie.w, 0.0f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(tie[i], 0.8535534f, 1e-7f);
    // A quaternion of length 2 comes back at unit length, with its first component moved last.
    EXPECT_EQ(NormalizeSwizzleRotation({2, 0, 0, 0}), glm::vec4(0, 0, 0, 1));

    // Bits interleave x lowest, then y, then z, with 21 bits per axis. 21 ones on each axis fill
    // bits 0 to 62, and higher input bits are dropped, so 2^21 + 5 encodes like 5.
    EXPECT_EQ(MortonEncode3({1, 0, 0}), 1u);
    EXPECT_EQ(MortonEncode3({0, 1, 0}), 2u);
    EXPECT_EQ(MortonEncode3({0, 0, 1}), 4u);
    EXPECT_EQ(MortonEncode3({2097151, 2097151, 2097151}), (uint64_t{1} << 63) - 1);
    EXPECT_EQ(MortonEncode3({(1u << 21) + 5, 0, 0}), MortonEncode3({5, 0, 0}));
    EXPECT_EQ(MortonPart1By2(0b1011), 0b1000001001u);  // bits 0, 1, 3 to 0, 3, 9

    // Decodes an 8-bit index within a 16 by 16 tile, taking x from the even bits and y from the
    // odd ones. For example, 6 = 0b110 gives x = 2, y = 1. Bits from 256 up are ignored.
    EXPECT_EQ(DecodeMorton2D_16x16(3), glm::uvec2(1, 1));
    EXPECT_EQ(DecodeMorton2D_16x16(255), glm::uvec2(15, 15));
    EXPECT_EQ(DecodeMorton2D_16x16(256), glm::uvec2(0, 0));
    EXPECT_EQ(DecodeMorton2D_16x16(6), glm::uvec2(2, 1));

    // SquareCentered01 keeps 0, 0.5 and 1 fixed, and its inverse undoes it to within 1e-6.
    EXPECT_EQ(SquareCentered01(0.0f), 0.0f);
    EXPECT_EQ(SquareCentered01(0.5f), 0.5f);
    EXPECT_EQ(SquareCentered01(1.0f), 1.0f);
    for (float x : {0.0f, 0.1f, 0.3f, 0.5f, 0.77f, 1.0f}) {
        EXPECT_NEAR(InvSquareCentered01(SquareCentered01(x)), x, 1e-6f);
    }
    // The last three helpers are checked only at a zero input: Sigmoid gives 0.5, SH0ToColor gives
    // 0.5 and LinearScale gives 1.
    EXPECT_FLOAT_EQ(Sigmoid(0.0f), 0.5f);
    EXPECT_EQ(SH0ToColor(glm::vec3(0.0f)), glm::vec3(0.5f));
    EXPECT_FLOAT_EQ(LinearScale(glm::vec3(0.0f)).x, 1.0f);
}

}  // namespace
