// Model loading: the cache value's key and load policy, a failed file's staleness, the models
// and progress of MakeModelsAndAssets through the real effect attached to our host, and the
// placement matrices and export transforms.

#include <cmath>
#include <new>
#include <random>
#include <stdexcept>

#include <fmt/format.h>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EffectTestSupport.h"
#include "Nimbrel/CacheableAsset.h"
#include "Nimbrel/ModelPlacement.h"
#include "Nimbrel/ModelsAndAssets.h"
#include "Nimbrel/PLYFileReader.h"
#include "PlyWriter/SplatFile.h"
#include "Plugin.h"
#include "PluginBase/ComputeCache/MD5.h"
#include "PluginBase/Exception.h"
#include "PluginBase/Misc/RotationMatrices.h"
#include "SplatReference/SHEvaluator.h"
#include "SphericalHarmonicsRotation.h"

namespace {

using effecttest::AttachedEffect;
using effecttest::DrawState;
using effecttest::PackedModels;
using effecttest::WriteSplats;
using testing::ElementsAre;
using Settings = GaussianSplatAssetCreator::Settings;

// Only the quality is set here. ApplyQualityLevel fills the formats from it, so Preset(n) holds
// the settings that quality level implies.
Settings Preset(uint32_t quality) {
    Settings settings;
    settings.mQuality = quality;
    settings.ApplyQualityLevel();
    return settings;
}

CacheableAsset::Options Options(const std::filesystem::path& path, uint32_t quality = 2) {
    CacheableAsset::Options options;
    options.mPath = path;
    options.mSettings = Preset(quality);
    return options;
}

// A fresh hasher is made for each key, so equal options always give equal keys.
tq::ComputeKey Key(const CacheableAsset::Options& options) {
    return CacheableAsset::GenerateKey(*tq::HasherBase::Make(), options);
}

// The tests reach the loaded effect's Plugin object through the plugin base.
Plugin& ThePlugin() { return static_cast<Plugin&>(tq::GetPluginBase()); }

TEST(ModelCacheKey, DigestOfTheCharactersThenTheSettings) {
    const CacheableAsset::Options options = Options("/scans/é.ply");
    std::vector<uint8_t> bytes;
    // The path is hashed as UTF-32 code points, each as four little-endian bytes, so the two UTF-8
    // bytes of é contribute the single code point U+00E9.
    for (const char32_t c : std::u32string(U"/scans/\u00E9.ply")) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(c >> shift));
    }
    // After the path come five little-endian 32-bit words: the quality (2 here), then the
    // position, scale, SH and colour formats.
    for (const uint32_t word : {2u, static_cast<uint32_t>(options.mSettings.mPosFormat),
                                static_cast<uint32_t>(options.mSettings.mScaleFormat),
                                static_cast<uint32_t>(options.mSettings.mSHFormat),
                                static_cast<uint32_t>(options.mSettings.mColorFormat)}) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(word >> shift));
    }
    // The key is the plain MD5 of those bytes, with nothing else mixed in.
    tq::MD5 md5;
    md5.update(bytes.data(), static_cast<uint32_t>(bytes.size()));
    md5.finalize();
    EXPECT_EQ(Key(options).mBytes, md5.digest());

    // Changing only the quality changes the key.
    EXPECT_NE(Key(Options("a.ply", 1)), Key(Options("a.ply", 2)));
    // The path is hashed as written, with no normalisation of "./".
    EXPECT_NE(Key(Options("a.ply")), Key(Options("./a.ply")));
    // Paths that differ only in bytes that are not valid UTF-8 still get different keys.
    EXPECT_NE(Key(Options("bad\xFF.ply")), Key(Options("bad\xFE.ply")));
}

TEST(ModelLoadPolicy, KeepsEveryFailureButRunningOutOfMemory) {
    const AssetLoad loaded = LoadAsset([] { return tq::MakeUnique<GaussianSplatAsset::Asset>(); });
    EXPECT_NE(loaded.mAsset, nullptr);
    EXPECT_EQ(loaded.mError, "");

    const AssetLoad badFile = LoadAsset([]() -> tq::UniquePtr<GaussianSplatAsset::Asset> {
        TQ_THROW_AS(PLYFileReader::LoadModelException, 1, "Not a splat file.");
    });
    EXPECT_EQ(badFile.mAsset, nullptr);
    // A LoadModelException yields a long mError naming the message and status, while mMessage
    // keeps the bare text.
    EXPECT_THAT(badFile.mError, testing::HasSubstr("with message \"Not a splat file.\" and code kOfxStatFailed"));
    EXPECT_EQ(badFile.mMessage, "Not a splat file.");

    const AssetLoad framework = LoadAsset([]() -> tq::UniquePtr<GaussianSplatAsset::Asset> { TQ_THROW(1, "Bad."); });
    EXPECT_THAT(framework.mError, testing::HasSubstr("with message \"Bad.\""));
    // For other framework exceptions, mMessage is the whole error text.
    EXPECT_EQ(framework.mMessage, framework.mError);

    const AssetLoad standard = LoadAsset([]() -> tq::UniquePtr<GaussianSplatAsset::Asset> {
        throw std::length_error("vector too long");
    });
    EXPECT_EQ(standard.mAsset, nullptr);
    // A standard exception gives its what() text as both fields.
    EXPECT_EQ(standard.mError, "vector too long");
    EXPECT_EQ(standard.mMessage, "vector too long");

    // Running out of memory is the only case tested that escapes LoadAsset; the others all become
    // failed loads.
    EXPECT_THROW(LoadAsset([]() -> tq::UniquePtr<GaussianSplatAsset::Asset> { throw std::bad_alloc(); }),
                 std::bad_alloc);
}

TEST(CacheableAssetTest, FailedLoadGoesStaleWhenItsFileChangesAndAGoodOneNever) {
    const auto folder = effecttest::TestFolder();
    const auto path = folder / "later.ply";
    // The file does not exist yet, so the load fails when opening it.
    const CacheableAsset missing(Options(path));
    EXPECT_EQ(missing.mAsset, nullptr);
    EXPECT_THAT(missing.mError, testing::HasSubstr("Failed to open the file."));
    // A failed entry is not stale while its file stays absent, since nothing has changed since the
    // attempt.
    EXPECT_FALSE(missing.IsStale());
    EXPECT_EQ(missing.GetApproxSize(), 0u);

    WriteSplats(path);
    // Creating the file counts as a change, so the failed entry is now stale.
    EXPECT_TRUE(missing.IsStale());
    const CacheableAsset good(Options(path));
    ASSERT_NE(good.mAsset, nullptr);
    EXPECT_EQ(good.mError, "");
    // A good load reports the asset's total size, where the failed one reported 0.
    EXPECT_EQ(good.GetApproxSize(), GaussianSplatAsset::GetSizeInfo(*good.mAsset).mTotalSize);
    std::filesystem::remove(path);
    // A good load is not stale even after its file is removed.
    EXPECT_FALSE(good.IsStale());

    // This file opens but has no vertex element, so it does not load.
    plywriter::WriteRawFile(path, "ply\nformat ascii 1.0\nend_header\n");
    const CacheableAsset bad(Options(path));
    EXPECT_EQ(bad.mAsset, nullptr);
    EXPECT_FALSE(bad.mMessage.empty());
    // The bad entry goes stale only once the file changes again.
    EXPECT_FALSE(bad.IsStale());
    WriteSplats(path);
    EXPECT_TRUE(bad.IsStale());
}

// ---- MakeModelsAndAssets through the real effect ----

class ModelsAndAssetsTest : public testing::Test {
protected:
    ModelsAndAssets Make(const std::vector<std::string>& paths, bool showProgress = true, bool exportMode = false,
                         uint32_t quality = 2) {
        // Packed() is rebuilt on every call, so setters applied to mPacked between calls take
        // effect.
        return MakeModelsAndAssets(DrawState(paths), mPacked.Packed(), Preset(quality), showProgress, exportMode);
    }
    // The progress calls of one draw: this call's, then the caller's completion.
    std::vector<std::string> DrawProgress(const std::vector<std::string>& paths) {
        mEffect.Host().ClearLogs();
        const ModelsAndAssets models = Make(paths);
        // When Make started a bar, the helper finishes it as a draw would: an update to the full
        // total, then the end. These produce the final "update 1" and "end" entries.
        if (models.mProgressTotal > 0) {
            ThePlugin().DrawingProgressUpdate(models.mProgressTotal, models.mProgressTotal);
            ThePlugin().DrawingProgressEnd();
        }
        return mEffect.Progress();
    }

    // mEffect is declared first, so the effect is attached before mPacked and mFolder are built
    // and is detached after they are gone.
    AttachedEffect mEffect;
    PackedModels mPacked;
    std::filesystem::path mFolder = effecttest::TestFolder();
};

TEST_F(ModelsAndAssetsTest, NothingSetOrShownLoadsNothing) {
    const std::string a = (mFolder / "a.ply").string();
    WriteSplats(a);
    // No paths at all leaves every slot unset.
    EXPECT_TRUE(Make({}).mModels.empty());
    mPacked.SetShown(1, false);
    const ModelsAndAssets hidden = Make({a});
    EXPECT_TRUE(hidden.mModels.empty());
    // A hidden slot is not loaded, so it counts no progress and leaves nothing in the cache.
    EXPECT_EQ(hidden.mProgressTotal, 0);
    EXPECT_TRUE(mEffect.Progress().empty());
    EXPECT_FALSE(ThePlugin().HasCachedModel(a, Preset(2)));
}

TEST_F(ModelsAndAssetsTest, ProgressCountsNewFilesOnceAndFailuresNot) {
    const std::string a = (mFolder / "a.ply").string();
    const std::string b = (mFolder / "b.ply").string();
    const std::string c = (mFolder / "c.ply").string();
    const std::string bad = (mFolder / "bad.ply").string();
    for (const std::string& path : {a, b, c}) WriteSplats(path);
    plywriter::WriteRawFile(bad, "not a ply file\n");
    // One new file: Make reports 1/3 and 2/3, and the helper's completion adds 1 and end.
    EXPECT_THAT(DrawProgress({a}), ElementsAre("start Loading Models LoadingModels", "update 0.333333",
                                               "update 0.666667", "update 1", "end"));
    // a is cached; b, c and bad are new: bad adds no step, and a second use of b none either.
    EXPECT_THAT(DrawProgress({a, bad, b, c, b}), ElementsAre("start Loading Models LoadingModels", "update 0.2",
                                                             "update 0.4", "update 0.6", "update 1", "end"));
    // Every path is cached by now, the failed one included, so no bar starts at all.
    EXPECT_TRUE(DrawProgress({a, bad, b, c}).empty());
}

TEST_F(ModelsAndAssetsTest, OneModelPerFileWithItsSlotsInOrder) {
    const std::string a = (mFolder / "a.ply").string();
    const std::string b = (mFolder / "b.ply").string();
    const std::string bad = (mFolder / "bad.ply").string();
    WriteSplats(a, 10);
    WriteSplats(b, 20);
    plywriter::WriteRawFile(bad, "ply\n");
    mPacked.SetShown(4, false);
    // Slots 1 to 7 hold a, bad, b, b (hidden by slot 4's flag), a, unset, and "./a.ply". Models
    // come out in order of each path's first shown slot: a at 1 and 5, b at 3, "./a.ply" at 7.
    const ModelsAndAssets models = Make({a, bad, b, b, a, "", (mFolder / "./a.ply").string()});
    // bad yields no model, leaving three models with one asset each.
    ASSERT_EQ(models.mModels.size(), 3u);
    ASSERT_EQ(models.mAssets.size(), 3u);
    const auto numbers = [](const ModelInfo& model) {
        std::vector<int> result;
        for (const auto& instance : model.mInstances) result.push_back(instance.mModelNumber);
        return result;
    };
    EXPECT_EQ(models.mModels[0].mPath, a);
    EXPECT_THAT(numbers(models.mModels[0]), ElementsAre(1, 5));
    // The model's asset pointer is the one its cache entry owns.
    EXPECT_EQ(models.mModels[0].mAsset, models.mAssets[0]->mAsset.get());
    EXPECT_EQ(models.mModels[0].mAsset->mSplatCount, 10u);
    EXPECT_THAT(numbers(models.mModels[1]), ElementsAre(3));
    EXPECT_EQ(models.mModels[1].mAsset->mSplatCount, 20u);
    EXPECT_THAT(numbers(models.mModels[2]), ElementsAre(7));  // "./a.ply" is another path
    // Draw instances carry no export fields.
    const ModelInfo::Instance& instance = models.mModels[0].mInstances[0];
    EXPECT_EQ(instance.mUnscale, glm::mat4(0.0f));
    EXPECT_EQ(instance.mRotation, glm::vec4(0.0f));
    EXPECT_EQ(instance.mSplatScale, 1.0f);
    EXPECT_TRUE(instance.mWignerD1.empty() && instance.mWignerD2.empty() && instance.mWignerD3.empty());
}

TEST_F(ModelsAndAssetsTest, BadFileIsNotReadAgainUntilItChanges) {
    const std::string path = (mFolder / "scan.ply").string();
    // The missing file fails to load, and the failure itself is cached.
    EXPECT_TRUE(Make({path}).mModels.empty());  // missing
    const CacheableAsset* failed = ThePlugin().GetCachedModel(path, Preset(2)).Get();
    EXPECT_TRUE(ThePlugin().HasCachedModel(path, Preset(2)));
    EXPECT_TRUE(Make({path}).mModels.empty());
    // The same cache entry comes back, so the file was not opened a second time.
    EXPECT_EQ(ThePlugin().GetCachedModel(path, Preset(2)).Get(), failed);  // not read again

    plywriter::WriteRawFile(path, "ply\nformat binary_little_endian 1.0\nend_header\n");  // half-copied
    // Writing the file makes the failed entry stale, and HasCachedModel then reports it absent.
    EXPECT_FALSE(ThePlugin().HasCachedModel(path, Preset(2)));
    EXPECT_TRUE(Make({path}).mModels.empty());
    // The new contents still fail, and that failure replaces the stale entry.
    EXPECT_TRUE(ThePlugin().HasCachedModel(path, Preset(2)));

    WriteSplats(path, 12);
    // Five entries (start, two updates, the helper's update 1 and end) show the now-good file was
    // loaded anew.
    EXPECT_THAT(DrawProgress({path}), testing::SizeIs(5));
    const ModelsAndAssets repaired = Make({path});
    ASSERT_EQ(repaired.mModels.size(), 1u);
    EXPECT_EQ(repaired.mModels[0].mAsset->mSplatCount, 12u);
    // A good load keeps its first contents.
    WriteSplats(path, 30);
    EXPECT_TRUE(ThePlugin().HasCachedModel(path, Preset(2)));
    // The good entry is not stale, so its first 12 splats stay.
    EXPECT_EQ(Make({path}).mModels[0].mAsset->mSplatCount, 12u);
}

TEST_F(ModelsAndAssetsTest, ExportLoadsItsOwnPresetWithoutProgressAndFillsTheExportFields) {
    const std::string a = (mFolder / "a.ply").string();
    WriteSplats(a);
    // a is loaded under quality 2 first, so the export's quality-1 load needs its own cache entry.
    Make({a});
    mEffect.Host().ClearLogs();
    // This call asks for no progress, export mode and quality 1.
    const ModelsAndAssets exported = Make({a}, false, true, 1);
    EXPECT_TRUE(mEffect.Progress().empty());
    EXPECT_EQ(exported.mProgressTotal, 0);
    EXPECT_TRUE(ThePlugin().HasCachedModel(a, Preset(1)));
    ASSERT_EQ(exported.mModels.size(), 1u);
    const ModelInfo::Instance& instance = exported.mModels[0].mInstances[0];
    // The quaternion is stored as x, y, z, w, so this is the identity rotation.
    EXPECT_EQ(instance.mRotation, glm::vec4(0, 0, 0, 1));
    EXPECT_EQ(instance.mSplatScale, 1.0f);
    // There is one matrix per SH band l with (2l + 1)² entries: 9, 25 and 49.
    EXPECT_EQ(instance.mWignerD1.size(), 9u);
    EXPECT_EQ(instance.mWignerD2.size(), 25u);
    EXPECT_EQ(instance.mWignerD3.size(), 49u);
    // Unscale: back to file units about the frame's centre (1920 x 1080, scale 1000).
    const glm::vec4 centre = instance.mUnscale * glm::vec4(960.0f, 540.0f, 1000.0f, 1.0f);
    EXPECT_NEAR(centre.x, 0.0f, 1e-6f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-6f);
    EXPECT_NEAR(centre.z, 1.0f, 1e-6f);
}

TEST(ModelsAndAssetsFailures, AFailureAfterTheBarStartedEndsIt) {
    AttachedEffect effect;
    PackedModels packed;
    const auto folder = effecttest::TestFolder();
    const std::string a = (folder / "a.ply").string();
    WriteSplats(a);
    nlohmann::json state = DrawState({a});
    // Slot 2 holds a string where a byte array is expected, so reading it as bytes throws a JSON
    // type error.
    state["Model2"] = "not an array";
    EXPECT_THROW(MakeModelsAndAssets(state, packed.Packed(), Preset(2), true, false), nlohmann::json::type_error);
    // Pass 1 reads every slot before it starts the bar, so nothing was started.
    EXPECT_TRUE(effect.Progress().empty());

    // A placement that cannot be read fails after loading a.
    tq::PackedParameters shortCpp(tq::PluginStatePart{});
    // Byte 64 of every ModelConstants is set, so every model is shown. Only the ModelCpp structs
    // are cut to 16 bytes, too short for a placement to be read.
    std::array<uint8_t, 256> constants{};
    constants[64] = 1;
    std::array<uint8_t, 16> cpp{};
    // All names are pushed before any AddStruct, so the vector never grows while the structs are
    // given its strings.
    std::vector<std::string> names;
    for (int model = 1; model <= 10; ++model) {
        names.push_back(fmt::format("ModelConstants{}", model));
        names.push_back(fmt::format("ModelCpp{}", model));
    }
    for (size_t i = 0; i < names.size(); i += 2) {
        shortCpp.AddStruct(names[i], {constants.data(), constants.size()});
        shortCpp.AddStruct(names[i + 1], {cpp.data(), cpp.size()});
    }
    const std::string b = (folder / "b.ply").string();
    WriteSplats(b);
    // Loading b starts the bar, and reading its placement from the 16-byte struct then throws.
    EXPECT_THROW(MakeModelsAndAssets(DrawState({b}), shortCpp, Preset(2), true, false), tq::Exception);
    // The bar reached 2/3 and was ended without the final full update.
    EXPECT_THAT(effect.Progress(), ElementsAre("start Loading Models LoadingModels", "update 0.333333",
                                               "update 0.666667", "end"));
}

// ---- Placement matrices and export transforms ----

constexpr tq::HostKind kHosts[] = {tq::HostKind::Generic, tq::HostKind::DaVinciResolve, tq::HostKind::Nuke};

void ExpectMatrixNear(const glm::mat4& actual, const glm::mat4& expected, float tolerance, const std::string& label) {
    for (int i = 0; i < 16; ++i) {
        // glm matrices are column-major, so element i is column i / 4, row i % 4.
        EXPECT_NEAR(actual[i / 4][i % 4], expected[i / 4][i % 4], tolerance) << label << " element " << i;
    }
}

// The draws happen in a fixed order, so one seed always yields the same placements, and reordering
// them changes every later one. Angles lie in (-3, 3), scales in (0.3, 2) and offsets in (-2, 2).
ModelPlacement RandomPlacement(std::mt19937& generator, bool uniform) {
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
    std::uniform_real_distribution<float> scale(0.3f, 2.0f);
    std::uniform_real_distribution<float> offset(-2.0f, 2.0f);
    ModelPlacement placement;
    placement.mAnchor = {offset(generator), offset(generator), offset(generator)};
    placement.mAlignScale = scale(generator);
    placement.mAlignRotation = {angle(generator), angle(generator), angle(generator)};
    placement.mPosition = {offset(generator), offset(generator), offset(generator)};
    placement.mScale = scale(generator);
    // A uniform placement repeats mScale on every axis; otherwise the three axis scales are drawn
    // independently.
    placement.mAxisScales = uniform ? glm::vec3(placement.mScale)
                                    : glm::vec3(scale(generator), scale(generator), scale(generator));
    placement.mRotation = {angle(generator), angle(generator), angle(generator)};
    return placement;
}

TEST(PlacementMatrices, WorldToObjectUndoesTransformAndAlignOnEveryHost) {
    std::mt19937 generator(3);
    for (const tq::HostKind host : kHosts) {
        for (int i = 0; i < 20; ++i) {
            // Even-numbered placements are uniform and odd ones are not, all with a global scale
            // of 2.5.
            const InstanceMatrices m = MakeInstanceMatrices(RandomPlacement(generator, i % 2 == 0), 2.5, host);
            // The product must be the identity within 2e-5, which makes WorldToObject the inverse
            // of Transform times Align.
            ExpectMatrixNear(m.mWorldToObject * m.mTransform * m.mAlign, glm::mat4(1.0f), 2e-5f,
                             "host " + std::to_string(static_cast<int>(host)));
        }
    }
}

TEST(PlacementMatrices, WorkedExampleAndZeroScales) {
    ModelPlacement placement;
    placement.mAnchor = {1, 0, 0};
    placement.mAlignScale = 0.5f;
    placement.mAlignRotation = {0, 0, glm::half_pi<float>()};
    placement.mPosition = {0, 0, 2000};
    placement.mScale = 2.0f;
    placement.mAxisScales = glm::vec3(2.0f);
    const InstanceMatrices m = MakeInstanceMatrices(placement, 1000.0, tq::HostKind::Generic);
    // The expected point matches this trace: times 1000 gives (1, 2, 0); less the anchor, (0, 2,
    // 0); halved, (0, 1, 0); turned a quarter about z, (-1, 0, 0); doubled, (-2, 0, 0); plus the
    // position, (-2, 0, 2000).
    const glm::vec4 p = m.mTransform * m.mAlign * glm::vec4(0.001f, 0.002f, 0.0f, 1.0f);
    EXPECT_NEAR(p.x, -2.0f, 1e-4f);
    EXPECT_NEAR(p.y, 0.0f, 1e-4f);
    EXPECT_NEAR(p.z, 2000.0f, 1e-3f);

    for (const tq::HostKind host : kHosts) {
        placement.mAlignScale = 0.0f;
        placement.mScale = 0.0f;
        // Every scale is zero, one of them negative zero, so the forward matrices are singular.
        placement.mAxisScales = {0.0f, -0.0f, 3.0f};
        placement.mRotation = {0.3f, 0.2f, 0.1f};
        for (const double globalScale : {0.0, 1000.0}) {
            const InstanceMatrices zero = MakeInstanceMatrices(placement, globalScale, host);
            for (int i = 0; i < 16; ++i) {
                // The inverse must still hold only finite values, for both a zero and a non-zero
                // global scale.
                EXPECT_TRUE(std::isfinite(zero.mWorldToObject[i / 4][i % 4])) << "element " << i;
            }
        }
    }
}

TEST(ReadPlacement, MembersAtTheirOffsetsAndTheUniformSwitch) {
    PackedModels packed;
    // Only model 3 is changed. The constructor left it shown, with scale 1 and the uniform switch
    // on.
    packed.SetVec3(3, PackLayout::ModelCpp::align_anchorPoint, {1, 2, 3});
    packed.SetFloat(3, PackLayout::ModelCpp::align_scale, 0.5f);
    packed.SetVec3(3, PackLayout::ModelCpp::align_rotation, {0.1f, 0.2f, 0.3f});
    packed.SetVec3(3, PackLayout::ModelCpp::transform_position, {4, 5, 6});
    packed.SetFloat(3, PackLayout::ModelCpp::transform_scale, 2.0f);
    packed.SetVec3(3, PackLayout::ModelCpp::transform_xScale, {1, 3, 5});
    packed.SetVec3(3, PackLayout::ModelCpp::transform_rotation, {0.4f, 0.5f, 0.6f});
    const auto& cpp = packed.Packed().GetStructInfoByName("ModelCpp3");
    ModelPlacement placement = ModelPlacement::Read(cpp);
    EXPECT_EQ(placement.mAnchor, glm::vec3(1, 2, 3));
    EXPECT_EQ(placement.mAlignScale, 0.5f);
    EXPECT_EQ(placement.mAlignRotation, glm::vec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(placement.mPosition, glm::vec3(4, 5, 6));
    // With the uniform switch on, mAxisScales repeats transform_scale and the xScale vector is
    // ignored.
    EXPECT_EQ(placement.mAxisScales, glm::vec3(2.0f));
    EXPECT_EQ(placement.mRotation, glm::vec3(0.4f, 0.5f, 0.6f));
    packed.SetInt(3, PackLayout::ModelCpp::transform_uniformScale, 0);
    placement = ModelPlacement::Read(packed.Packed().GetStructInfoByName("ModelCpp3"));
    // With the switch off, each axis scale is transform_scale times its xScale component: 2 × (1,
    // 3, 5).
    EXPECT_EQ(placement.mAxisScales, glm::vec3(2, 6, 10));
    EXPECT_EQ(placement.mScale, 2.0f);
}

TEST(ExportTransforms, ZeroAnglesGiveTheIdentity) {
    const ModelPlacement placement;
    for (const tq::HostKind host : kHosts) {
        // Zero angles must give identity results whatever the host, global scale or frame size.
        const ExportTransforms exported = MakeExportTransforms(placement, 10.0, {640, 480}, host);
        EXPECT_EQ(exported.mRotation, glm::vec4(0, 0, 0, 1));
        const std::vector<float>* bands[] = {&exported.mWignerD1, &exported.mWignerD2, &exported.mWignerD3};
        for (int l = 1; l <= 3; ++l) {
            const int size = 2 * l + 1;
            ASSERT_EQ(bands[l - 1]->size(), static_cast<size_t>(size * size));
            for (int i = 0; i < size * size; ++i) {
                // Element i is at row i / size and column i % size, so it must be 1 on the
                // diagonal and 0 elsewhere.
                EXPECT_NEAR((*bands[l - 1])[i], i / size == i % size ? 1.0f : 0.0f, 1e-6f);
            }
        }
    }
}

TEST(ExportTransforms, TheQuaternionTurnsAsTheMatricesAndTheBandsFollowIt) {
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (const tq::HostKind host : kHosts) {
        for (int i = 0; i < 10; ++i) {
            const ModelPlacement placement = RandomPlacement(generator, true);
            const InstanceMatrices m = MakeInstanceMatrices(placement, 1.0, host);
            const ExportTransforms exported = MakeExportTransforms(placement, 1.0, {100, 100}, host);
            // glm::quat takes w first, while mRotation stores it last.
            const glm::quat q(exported.mRotation.w, exported.mRotation.x, exported.mRotation.y, exported.mRotation.z);
            EXPECT_NEAR(exported.mSplatScale, placement.mAlignScale * placement.mScale, 1e-6f);
            // Transform·Align's linear part is Q times the two uniform scales.
            const glm::mat3 linear = glm::mat3(m.mTransform * m.mAlign) / (placement.mAlignScale * placement.mScale);
            const glm::vec3 d = glm::normalize(glm::vec3(uniform(generator), uniform(generator), uniform(generator)));
            const glm::vec3 expected = linear * d;
            const glm::vec3 turned = q * d;
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(turned[k], expected[k], 1e-5f);

            // The exported coefficients seen from Q·d are the file's seen from d.
            std::array<glm::vec3, 15> source{};
            // There are fifteen RGB coefficients, bands 1 to 3, with no band 0 term.
            for (glm::vec3& c : source) c = {uniform(generator), uniform(generator), uniform(generator)};
            std::array<glm::vec3, 15> rotated{};
            const std::vector<float>* bands[] = {&exported.mWignerD1, &exported.mWignerD2, &exported.mWignerD3};
            for (int l = 1; l <= 3; ++l) {
                const int size = 2 * l + 1;
                for (int r = 0; r < size; ++r) {
                    for (int c = 0; c < size; ++c) {
                        // Band l starts at index l² - 1 of the array (band 1 at 0, band 2 at 3,
                        // band 3 at 8), and each band is multiplied by its row-major Wigner
                        // matrix.
                        rotated[l * l - 1 + r] += (*bands[l - 1])[r * size + c] * source[l * l - 1 + c];
                    }
                }
            }
            // The rotated coefficients evaluated at the turned direction must equal the file's
            // coefficients evaluated at the original direction.
            const glm::vec3 seen = splatref::EvaluateSH(rotated, 3, turned);
            const glm::vec3 original = splatref::EvaluateSH(source, 3, d);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(seen[k], original[k], 1e-5f);
        }
    }
}

}  // namespace
