/*
 * Tests GaussianSplatAssetCreator::CreateAsset end to end. Each test writes a PLY file into the
 * test folder with plywriter, converts it with a quality preset or hand-set formats, and checks
 * the resulting asset's buffer sizes, texel placement, chunk ranges, failure messages, determinism
 * and finiteness. Decoded checks go through splatref::DecodeAll on splattest::ModelOf the asset,
 * so they follow the asset's sorted order. The helpers build settings, read packed words, and
 * compare or hash whole assets; the last test pins every preset's output to fixed digests.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "Nimbrel/GaussianSplatAssetCreator.h"
#include "Nimbrel/PLYFileReader.h"
#include "PlyWriter/SplatFile.h"
#include "SplatReference/ReferenceDecoder.h"
#include "EncodedAsset.h"
#include "SplatTestFiles.h"

namespace {

namespace gsa = GaussianSplatAsset;
using GaussianSplatAssetCreator::CreateAsset;
using GaussianSplatAssetCreator::Settings;

// With no splats the expected bounds are inverted, with min above max, so code that reads bounds
// must allow for an empty asset.
constexpr float kLargest = std::numeric_limits<float>::max();

// Fills the four formats from the quality number through ApplyQualityLevel. In the tests below,
// presets 0 to 4 exist, 5 keeps hand-set formats and 6 throws.
Settings Preset(uint32_t quality) {
    Settings settings;
    settings.mQuality = quality;
    settings.ApplyQualityLevel();
    return settings;
}

// Reads the first 4 bytes of the i-th record of mOtherData, which is the packed rotation in the
// cases checked here. The stride depends on the scale format, e.g. 8 bytes at preset 2 (8000 bytes
// for 1000 splats). i counts splats in the asset's sorted order, and memcpy reads the word without
// an aligned pointer cast.
uint32_t RotationWord(const gsa::Asset& asset, uint64_t i) {
    uint32_t word;
    std::memcpy(&word, asset.mOtherData.data() + i * gsa::GetOtherSizeNoSHIndex(asset.mScaleFormat), 4);
    return word;
}

// True for an empty vector as well, since all_of holds when there is nothing to test.
bool AllZero(const std::vector<uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Chunks are compared as raw bytes, 64 per chunk, so float fields that compare equal but differ in
// bits, such as +0 and -0, still count as different. The size ASSERT returns before memcmp could
// read past the shorter table.
void ExpectSameBytes(const gsa::Asset& a, const gsa::Asset& b) {
    EXPECT_EQ(a.mPosData, b.mPosData);
    EXPECT_EQ(a.mOtherData, b.mOtherData);
    EXPECT_EQ(a.mColorData, b.mColorData);
    EXPECT_EQ(a.mSHData, b.mSHData);
    ASSERT_EQ(a.mChunks.size(), b.mChunks.size());
    EXPECT_EQ(std::memcmp(a.mChunks.data(), b.mChunks.data(), a.mChunks.size() * 64), 0);
    EXPECT_EQ(a.mBoundsMin, b.mBoundsMin);
    EXPECT_EQ(a.mBoundsMax, b.mBoundsMax);
}

// A layout with only the SH degree set; the rest of Layout keeps its defaults.
plywriter::Layout Degree(uint32_t degree) {
    plywriter::Layout layout;
    layout.mDegree = degree;
    return layout;
}

TEST(AssetCreator, ZeroSplats) {
    // Even with no splats the colour texture is the minimum 2048 by 16 texels, 16 bytes each at
    // preset 0's RGBA_F32, and zero-filled.
    const auto path = splattest::TestFolder() / "empty.ply";
    plywriter::WriteSplatFile(path, {}, Degree(3));
    const auto asset = CreateAsset(path, Preset(0), true);
    EXPECT_EQ(asset->mSplatCount, 0u);
    EXPECT_TRUE(asset->mPosData.empty());
    EXPECT_TRUE(asset->mOtherData.empty());
    EXPECT_TRUE(asset->mSHData.empty());
    EXPECT_TRUE(asset->mChunks.empty());
    EXPECT_EQ(asset->mBoundsMin, glm::vec3(kLargest));
    EXPECT_EQ(asset->mBoundsMax, glm::vec3(-kLargest));
    EXPECT_EQ(asset->mColorTextureSize.mWidth, 2048);
    EXPECT_EQ(asset->mColorTextureSize.mHeight, 16);
    EXPECT_EQ(asset->mColorData.size(), 2048u * 16 * 16);
    EXPECT_TRUE(AllZero(asset->mColorData));
}

TEST(AssetCreator, OneSplatHasZeroExtentRanges) {
    const auto path = splattest::TestFolder() / "one.ply";
    plywriter::Splat splat;
    splat.mPosition = {1.5f, -2.0f, 3.0f};
    splat.mRotation = {1, 0, 0, 0};
    plywriter::WriteSplatFile(path, std::vector{splat}, Degree(3));
    const auto asset = CreateAsset(path, Preset(2), true);
    // With one splat every chunk range has zero extent. The expected upper ends are the minimum
    // plus 0.00001, so the range is never empty. The position sits at the range minimum and
    // encodes as zero. Its 4-byte UNorm11_10_11 value occupies 8 bytes, matching the padding seen
    // in SizesOfThePresets.
    ASSERT_EQ(asset->mChunks.size(), 1u);
    const gsa::ChunkInfo& chunk = asset->mChunks[0];
    EXPECT_EQ(chunk.posX[0], 1.5f);
    EXPECT_EQ(chunk.posX[1], 1.5f + 0.00001f);
    EXPECT_EQ(chunk.posY[1], -2.0f + 0.00001f);
    EXPECT_EQ(asset->mBoundsMin, splat.mPosition);
    EXPECT_EQ(asset->mBoundsMax, splat.mPosition);
    EXPECT_EQ(asset->mPosData, std::vector<uint8_t>(8, 0));
    // The file's (1, 0, 0, 0) is the identity: index 3, the three others at 0.5.
    EXPECT_EQ(RotationWord(*asset, 0), 511u | 511u << 10 | 511u << 20 | 3u << 30);
}

TEST(AssetCreator, EqualPositionsKeepFileOrder) {
    const auto path = splattest::TestFolder() / "equal.ply";
    // All three splats keep the default position, so their sort keys tie. The decoded colours must
    // still come out in file order, e.g. splat 0's mDC.x of -1 expects red near -0.2820948 + 0.5 =
    // 0.2179.
    std::vector<plywriter::Splat> splats(3);
    splats[0].mDC.x = -1.0f;
    splats[1].mDC.x = 1.0f;
    splats[2].mDC.x = 0.0f;
    plywriter::WriteSplatFile(path, splats, Degree(0));
    const auto asset = CreateAsset(path, Preset(0), true);
    const auto decoded = splatref::DecodeAll(splattest::ModelOf(*asset));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(decoded[i].mColor.r, splats[i].mDC.x * 0.2820948f + 0.5f, 1e-3f) << i;
    }
}

TEST(AssetCreator, DegreeZeroLeavesTheSHEmpty) {
    const auto path = splattest::TestFolder() / "degree0.ply";
    // Degree-0 files still get an SH buffer of the full size for the preset's format, filled with
    // zeros. Every chunk carries the same fixed SH range words at each preset.
    plywriter::WriteSplatFile(path, plywriter::RandomSplats(3).Take(300), Degree(0));
    for (uint32_t quality : {0u, 1u, 2u}) {
        const auto asset = CreateAsset(path, Preset(quality), true);
        EXPECT_EQ(asset->mSHDegree, 0u);
        EXPECT_EQ(asset->mSHData.size(), gsa::CalcSHDataSize(300, asset->mSHFormat));
        EXPECT_TRUE(AllZero(asset->mSHData));
        for (const auto& chunk : asset->mChunks) {
            EXPECT_EQ(chunk.shR, 0x7C007C00u);
            EXPECT_EQ(chunk.shG, 0x7C007C00u);
            EXPECT_EQ(chunk.shB, 0x7C007C00u);
        }
    }
}

TEST(AssetCreator, DegreeOneF32RecordInterleavesTheChannels) {
    const auto path = splattest::TestFolder() / "degree1.ply";
    plywriter::Splat splat;
    // The file stores all red coefficients, then green, then blue. The asset's F32 record
    // interleaves them per coefficient, so record[k*3+c] holds c*3+k, which gives the expected
    // list. The record is 48 floats (192 bytes) even at degree 1, and the slots past the 9 used
    // are zero.
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) splat.mRest[k][c] = static_cast<float>(c * 3 + k);  // f_rest_{c*3+k}
    }
    plywriter::WriteSplatFile(path, std::vector{splat}, Degree(1));
    const auto asset = CreateAsset(path, Preset(0), true);
    ASSERT_EQ(asset->mSHData.size(), 192u);
    float record[48];
    std::memcpy(record, asset->mSHData.data(), 192);
    const float expected[9] = {0, 3, 6, 1, 4, 7, 2, 5, 8};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(record[i], expected[i]) << i;
    for (int i = 9; i < 48; ++i) EXPECT_EQ(record[i], 0.0f) << i;
}

// Splats along x in file order, so that the Morton order is the file order: red rises and
// opacity falls across each chunk, which makes every texel recognisable.
TEST(AssetCreator, PlacesTexelsInMortonTiles) {
    const auto path = splattest::TestFolder() / "row.ply";
    // 33024 = 129 * 256 splats fill 129 chunks. That is one more than the 128 16x16 tiles that fit
    // in a 2048-wide band, so the texture grows to 32 rows.
    std::vector<plywriter::Splat> splats(33024);  // 129 full chunks
    for (size_t i = 0; i < splats.size(); ++i) {
        splats[i].mPosition.x = static_cast<float>(i);
        // Red and opacity span the same range inside every chunk. The expected texels, (i % 256) /
        // 255 for red and 1 and 0 for alpha at each chunk's ends, show each channel mapped from
        // its chunk's range onto 0..1.
        splats[i].mDC.r = static_cast<float>(i % 256);
        splats[i].mOpacity = -static_cast<float>(i % 256) * 0.01f;
    }
    plywriter::WriteSplatFile(path, splats, Degree(0));
    const auto asset = CreateAsset(path, Preset(0), true);
    ASSERT_EQ(asset->mColorTextureSize.mHeight, 32);
    const auto texel = [&](uint32_t x, uint32_t y) {
        float rgba[4];
        // Row-major texel address, 16 bytes per RGBA_F32 texel, computed in 64 bits.
        std::memcpy(rgba, asset->mColorData.data() + (uint64_t{y} * 2048 + x) * 16, 16);
        return glm::vec4(rgba[0], rgba[1], rgba[2], rgba[3]);
    };
    struct Placement {
        uint32_t mSplat, mX, mY;
    };
    // Within a tile the index is Morton-decoded (1 → (1,0), 2 → (0,1), 255 → (15,15)). Tiles run
    // along the row: chunk 1 starts at x = 16 and chunk 127 ends at x = 2047. Chunk 128 (splat
    // 32768) starts the next band at y = 16.
    for (const auto& [splat, x, y] : std::vector<Placement>{{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1},
                                                             {255, 15, 15}, {256, 16, 0}, {32767, 2047, 15},
                                                             {32768, 0, 16}}) {
        SCOPED_TRACE(splat);
        const glm::vec4 value = texel(x, y);
        EXPECT_NEAR(value.r, static_cast<float>(splat % 256) / 255.0f, 1e-5f);
        if (splat % 256 == 0) EXPECT_EQ(value.a, 1.0f);
        if (splat % 256 == 255) EXPECT_EQ(value.a, 0.0f);
    }
    EXPECT_EQ(texel(16, 16), glm::vec4(0.0f));  // splat 33024 does not exist
}

TEST(AssetCreator, SizesOfThePresets) {
    const auto folder = splattest::TestFolder();
    // At preset 2 and degree 3, each of 1000 splats takes 4 position, 8 other and 32 SH bytes.
    // That gives ceil(1000 / 256) = 4 chunks and an RGBA_UNorm8 texture of 4 bytes per texel.
    plywriter::WriteSplatFile(folder / "thousand.ply", plywriter::RandomSplats(1).Take(1000), Degree(3));
    const auto display = CreateAsset(folder / "thousand.ply", Preset(2), true);
    EXPECT_EQ(display->mPosData.size(), 4000u);
    EXPECT_EQ(display->mOtherData.size(), 8000u);
    EXPECT_EQ(display->mSHData.size(), 32000u);
    EXPECT_EQ(display->mChunks.size(), 4u);
    EXPECT_EQ(display->mColorData.size(), 2048u * 16 * 4);

    plywriter::WriteSplatFile(folder / "three.ply", plywriter::RandomSplats(1).Take(3), Degree(3));
    // At preset 1, three splats need 18 position bytes (6 each) and 30 other bytes (10 each), yet
    // the buffers hold 24 and 32. The expected zeros at bytes 18 and 31 lie in that padding.
    const auto exported = CreateAsset(folder / "three.ply", Preset(1), true);
    EXPECT_EQ(exported->mPosData.size(), 24u);
    EXPECT_EQ(exported->mOtherData.size(), 32u);
    EXPECT_EQ(exported->mPosData[18], 0);
    EXPECT_EQ(exported->mOtherData[31], 0);
}

// The user's message (or the failing function and message) of a CreateAsset call, "" on success.
std::string FailureOf(const std::filesystem::path& path, const Settings& settings, bool readData = true) {
    try {
        CreateAsset(path, settings, readData);
    } catch (const PLYFileReader::LoadModelException& error) {
        return "reader: " + error.mMessage;
    } catch (const tq::Exception& error) {
        // Every creator failure here is expected to carry code 1.
        EXPECT_EQ(error.GetCode(), 1);
        const std::string text = error.what();
        // The function name is the text between "Throw in function " and the next "()". The
        // message is the text between 'with message "' and the last '" and code'. The offsets 18
        // and 14 are the lengths of those markers.
        const auto function = text.find("Throw in function ") + 18;
        const auto message = text.find("with message \"") + 14;
        return text.substr(function, text.find("()", function) - function) + ": " +
               text.substr(message, text.rfind("\" and code") - message);
    }
    return "";
}

TEST(AssetCreator, FailsInTheOrderOfTheSteps) {
    const auto folder = splattest::TestFolder();
    // The expected messages show the order of CreateAsset's checks. The file is read first, so a
    // bad file fails in the reader even at preset 4. Clustering presets are refused next, then
    // position, scale and colour formats are sized, and BC7 fails last, while the colour data is
    // built. The last case has invalid position and SH numbers yet still reports clustering.
    const auto good = folder / "good.ply";
    plywriter::WriteSplatFile(good, plywriter::RandomSplats(2).Take(10), Degree(1));
    const auto bad = folder / "bad.ply";
    plywriter::WriteRawFile(bad, "ply\nformat ascii 1.0\nend_header\n");
    // Quality 5 with raw enum values lets a case set format numbers that no preset produces.
    const auto byHand = [](uint32_t pos, uint32_t scale, uint32_t sh, uint32_t color) {
        Settings settings;
        settings.mQuality = 5;
        settings.mPosFormat = gsa::VectorFormat(pos);
        settings.mScaleFormat = gsa::VectorFormat(scale);
        settings.mSHFormat = gsa::SHFormat(sh);
        settings.mColorFormat = gsa::ColorFormat(color);
        return settings;
    };
    struct Case {
        std::string mName;
        std::filesystem::path mPath;
        Settings mSettings;
        std::string mFailure;
    };
    const std::vector<Case> cases = {
        {"preset 3", good, Preset(3), "CreateAsset: Clustering is not supported yet."},
        {"preset 4", good, Preset(4), "CreateAsset: Clustering is not supported yet."},
        {"bad file at preset 4", bad, Preset(4), "reader: Unexpected file format."},
        {"position format", good, byHand(4, 5, 0, 4), "GetVectorSize: Failed to get size of the VectorFormat 4"},
        {"scale format", good, byHand(0, 5, 0, 4), "GetVectorSize: Failed to get size of the VectorFormat 5"},
        {"colour format", good, byHand(0, 0, 0, 4), "CalcColorDataSize: Failed to get the color data size of format 4"},
        {"BC7", good, byHand(0, 0, 0, 3), "CreateColorData: BC7 compression is not supported yet."},
        {"clustering before formats", good, byHand(4, 4, 9, 3), "CreateAsset: Clustering is not supported yet."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mName);
        EXPECT_EQ(FailureOf(c.mPath, c.mSettings), c.mFailure);
    }

    // Without readData, formats that failed above pass, and only the header is used. The count and
    // SH degree come from the file and the formats are copied as given. The buffers stay empty,
    // the texture height is 0 and the bounds are zero, unlike the inverted bounds of an empty
    // file.
    EXPECT_EQ(FailureOf(good, byHand(4, 5, 9, 4), false), "");
    const auto header = CreateAsset(good, byHand(4, 5, 9, 4), false);
    EXPECT_EQ(header->mSplatCount, 10u);
    EXPECT_EQ(header->mSHDegree, 1u);
    EXPECT_EQ(static_cast<uint32_t>(header->mPosFormat), 4u);
    EXPECT_EQ(static_cast<uint32_t>(header->mColorFormat), 4u);
    EXPECT_TRUE(header->mPosData.empty() && header->mColorData.empty() && header->mChunks.empty());
    EXPECT_EQ(header->mColorTextureSize.mHeight, 0);
    EXPECT_EQ(header->mBoundsMax, glm::vec3(0.0f));
}

TEST(AssetCreator, BytesDoNotDependOnUnusedPropertiesOrThreads) {
    const auto folder = splattest::TestFolder();
    // The flagged file declares an extra uchar ahead of x and prefixes each record with one byte.
    // Identical output shows the unused property is skipped.
    const auto splats = plywriter::RandomSplats(9).Take(5000);
    plywriter::WriteSplatFile(folder / "plain.ply", splats, Degree(2));
    // The same splats behind a leading uchar property.
    std::string header = plywriter::MakeHeader(splats.size(), Degree(2));
    header.insert(header.find("property float x"), "property uchar flags\n");
    std::vector<uint8_t> body;
    for (const auto& splat : splats) {
        body.push_back(0x5A);
        const auto record = plywriter::EncodeRecord(splat, Degree(2));
        body.insert(body.end(), record.begin(), record.end());
    }
    plywriter::WriteRawFile(folder / "flagged.ply", header, body);

    for (uint32_t quality : {0u, 2u}) {
        SCOPED_TRACE(quality);
        const auto parallel = CreateAsset(folder / "plain.ply", Preset(quality), true);
        ExpectSameBytes(*parallel, *CreateAsset(folder / "flagged.ply", Preset(quality), true));
        // Limits TBB to one thread until the end of this loop pass. The third conversion therefore
        // runs serially and must match the parallel first one.
        tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
        ExpectSameBytes(*parallel, *CreateAsset(folder / "plain.ply", Preset(quality), true));
    }
}

// Reads the bytes as consecutive floats; a tail of fewer than 4 bytes is not checked.
bool Finite(const std::vector<uint8_t>& floatBytes) {
    for (size_t offset = 0; offset + 4 <= floatBytes.size(); offset += 4) {
        float value;
        std::memcpy(&value, floatBytes.data() + offset, 4);
        if (!std::isfinite(value)) return false;
    }
    return true;
}

TEST(AssetCreator, DegenerateSplatsEncodeToFiniteBytes) {
    const auto folder = splattest::TestFolder();
    // far has one splat and plane has 300 splats, all with x = 1000, so the x extent of their
    // chunks is zero; decoding must still give back exactly 1000.
    plywriter::Splat far;
    far.mPosition = {1000.0f, 0.0f, 0.0f};
    plywriter::WriteSplatFile(folder / "far.ply", std::vector{far}, Degree(1));

    auto plane = plywriter::RandomSplats(4).Take(300);
    for (auto& splat : plane) splat.mPosition.x = 1000.0f;
    plywriter::WriteSplatFile(folder / "plane.ply", plane, Degree(1));

    // A NaN scale and an all-zero quaternion, next to an ordinary splat at (1, 1, 1), must encode
    // identically twice. The bounds come only from the two positions, 0 and 1.
    plywriter::Splat broken;
    broken.mScale = glm::vec3(std::nanf(""));
    broken.mRotation = glm::vec4(0.0f);
    plywriter::Splat neighbour;
    neighbour.mPosition = {1.0f, 1.0f, 1.0f};
    plywriter::WriteSplatFile(folder / "broken.ply", std::vector{broken, neighbour}, Degree(1));

    for (uint32_t quality : {0u, 1u, 2u}) {
        SCOPED_TRACE(quality);
        for (const char* name : {"far.ply", "plane.ply"}) {
            SCOPED_TRACE(name);
            const auto asset = CreateAsset(folder / name, Preset(quality), true);
            for (const auto& splat : splatref::DecodeAll(splattest::ModelOf(*asset))) {
                EXPECT_EQ(splat.mPosition.x, 1000.0f);
            }
        }
        const auto asset = CreateAsset(folder / "broken.ply", Preset(quality), true);
        ExpectSameBytes(*asset, *CreateAsset(folder / "broken.ply", Preset(quality), true));
        EXPECT_EQ(RotationWord(*asset, 0), 0xDFF7FDFFu);  // the file's splat 0 sorts first
        // Only preset 0 stores scale as F32x3, so only there is mOtherData read as floats.
        if (quality == 0) EXPECT_TRUE(Finite(asset->mOtherData));
        EXPECT_EQ(asset->mBoundsMin, glm::vec3(0.0f));
        EXPECT_EQ(asset->mBoundsMax, glm::vec3(1.0f));
    }
}

// Every float of a decoded splat is finite.
bool Finite(const splatref::DecodedSplat& splat) {
    static_assert(sizeof splat % sizeof(float) == 0);  // floats only
    // The struct is copied into a float array rather than cast, so each value is read as a real
    // float object.
    std::array<float, sizeof splat / sizeof(float)> floats;
    std::memcpy(floats.data(), &splat, sizeof splat);
    return std::all_of(floats.begin(), floats.end(), [](float v) { return std::isfinite(v); });
}

// One splat with colour and SH coefficients of ±1e30 and x = 3e38 among ordinary ones: its chunk's
// ranges reach past the half range, yet every splat decodes to finite values in every format.
TEST(AssetCreator, ValuesPastTheHalfRangeDecodeFinite) {
    const auto path = splattest::TestFolder() / "huge.ply";
    auto splats = plywriter::RandomSplats(5).Take(1000);
    splats[500].mDC = {1e30f, -1e30f, 0.5f};
    splats[500].mRest[0] = {1e30f, -1e30f, 0.5f};
    splats[500].mPosition.x = 3e38f;
    plywriter::WriteSplatFile(path, splats, Degree(3));
    Settings halfSH = Preset(1);
    // Preset 1 with quality set to 5 keeps its formats but swaps in F16 SH, a fourth SH format to
    // cover.
    halfSH.mQuality = 5;
    halfSH.mSHFormat = gsa::SHFormat::F16;
    for (const Settings& settings : {Preset(0), Preset(1), Preset(2), halfSH}) {
        SCOPED_TRACE(::testing::Message() << "SH format " << static_cast<uint32_t>(settings.mSHFormat));
        const auto decoded = splatref::DecodeAll(splattest::ModelOf(*CreateAsset(path, settings, true)));
        // All 1000 decoded splats must be finite, not only splat 500, because the outlier widens
        // the ranges of its whole chunk.
        EXPECT_EQ(std::count_if(decoded.begin(), decoded.end(), [](const auto& splat) { return !Finite(splat); }), 0);
    }
}

// Folds each byte into a 64-bit value by xor, then multiply by a fixed odd constant. It covers the
// four buffers, the chunk table, the bounds and the texture size in that order, so any changed
// byte or reordered field changes the result.
uint64_t Digest(const gsa::Asset& asset) {
    uint64_t digest = 0xCBF29CE484222325ull;
    const auto add = [&](const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) digest = (digest ^ bytes[i]) * 0x100000001B3ull;
    };
    for (const auto* array : {&asset.mPosData, &asset.mOtherData, &asset.mColorData, &asset.mSHData}) {
        add(array->data(), array->size());
    }
    add(asset.mChunks.data(), asset.mChunks.size() * sizeof(gsa::ChunkInfo));
    add(&asset.mBoundsMin, sizeof asset.mBoundsMin);
    add(&asset.mBoundsMax, sizeof asset.mBoundsMax);
    add(&asset.mColorTextureSize, sizeof asset.mColorTextureSize);
    return digest;
}

// Every preset (5 with formats set by hand) encodes files of each degree to exactly the bytes
// these digests were taken from; 3 and 4 refuse clustering and 6 is no preset.
TEST(AssetCreator, EncodedBytesOfEveryPresetStayTheSame) {
    const auto folder = splattest::TestFolder();
    // Files of degree 0 to 3 use seed 11 + degree and 3000 + 77 * degree splats; e.g. degree 2
    // uses seed 13 and 3154 splats. The digests hold only for these exact inputs.
    for (uint32_t degree = 0; degree <= 3; ++degree) {
        plywriter::WriteSplatFile(folder / fmt::format("degree{}.ply", degree),
                                  plywriter::RandomSplats(11 + degree).Take(3000 + 77 * degree), Degree(degree));
    }
    const std::vector<std::array<uint64_t, 4>> expected = {  // presets 0, 1, 2, 5 by degree
        {0x593806DEF3719BF8ull, 0x00DD53CCCAC23D4Dull, 0x3B75D67C18829C9Dull, 0xCF0E22FA0E5E8BF0ull},
        {0x357642F7D247414Dull, 0x84D5AB42510942BAull, 0x5E0C1E1C9BDC2388ull, 0xE9ECBADD6B29BD2Eull},
        {0xBFE5CC77CE82D7A9ull, 0x19FC1A82F65331E2ull, 0xC0378F91A77E4809ull, 0x0478877C2BC31BCBull},
        {0x47074C5AB43DF565ull, 0xC0BEEAD8BE36B952ull, 0x8EE4C90FDF9EF0EFull, 0x944F8BAC8C66C2FDull},
    };
    // The formats are set before ApplyQualityLevel: presets 0 to 4 overwrite them and 5 keeps
    // them, so row 3 of expected covers the hand-set case.
    for (uint32_t quality = 0; quality <= 6; ++quality) {
        Settings settings;
        settings.mQuality = quality;
        settings.mPosFormat = gsa::VectorFormat::UNorm16x3;
        settings.mScaleFormat = gsa::VectorFormat::UNorm6_5_5;
        settings.mSHFormat = gsa::SHFormat::F16;
        settings.mColorFormat = gsa::ColorFormat::RGBA_F16;
        if (quality == 6) {
            EXPECT_THROW(settings.ApplyQualityLevel(), tq::Exception);
            continue;
        }
        settings.ApplyQualityLevel();
        for (uint32_t degree = 0; degree <= 3; ++degree) {
            SCOPED_TRACE(::testing::Message() << "preset " << quality << ", degree " << degree);
            const auto path = folder / fmt::format("degree{}.ply", degree);
            if (quality == 3 || quality == 4) {
                EXPECT_EQ(FailureOf(path, settings), "CreateAsset: Clustering is not supported yet.");
                continue;
            }
            // Presets 0, 1 and 2 index rows 0 to 2, and preset 5 uses row 3. Any encoder change
            // that alters a byte needs new digests.
            EXPECT_EQ(Digest(*CreateAsset(path, settings, true)), expected[quality < 3 ? quality : 3][degree]);
        }
    }
}

}  // namespace
