// The scene export's computation through the renderer on the stand-in device: records against
// tests/support's reference decoder, placement and SH equivariance, mixed SH degrees, the splats
// it leaves out, the offsets of several models, and exports that make nothing.

#include <cmath>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <mtl/Testing.h>

#include "DeviceTestSupport.h"
#include "EncodedAsset.h"
#include "Nimbrel/GaussianSplatAssetCreator.h"
#include "Nimbrel/GaussianSplatRenderer.h"
#include "PlyWriter/SplatFile.h"
#include "SphericalHarmonicsRotation.h"
#include "SplatParameters/SplatParameters.h"
#include "SplatReference/ReferenceDecoder.h"
#include "SplatReference/SHEvaluator.h"
#include "SplatTestFiles.h"

namespace {

namespace gsa = GaussianSplatAsset;

// Coefficients per colour channel beyond the constant one at degree 3: (3+1)² − 1 = 15.
constexpr size_t kRestPerChannel = 15;

// Splats a file can carry back through the export within the tolerances: colours away from the
// clamps (f_dc in ±1.7) and opacities in [0.05, 0.95].
std::vector<plywriter::Splat> ExportableSplats(size_t count, uint32_t seed) {
    // Seeded per call, so each test gets the same splats on every run.
    std::mt19937 random(seed);
    const auto uniform = [&](float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(random);
    };
    std::vector<plywriter::Splat> splats(count);
    for (plywriter::Splat& s : splats) {
        s.mPosition = {uniform(-5, 5), uniform(-5, 5), uniform(-5, 5)};
        s.mDC = {uniform(-1.7f, 1.7f), uniform(-1.7f, 1.7f), uniform(-1.7f, 1.7f)};
        for (glm::vec3& c : s.mRest) c = {uniform(-0.5f, 0.5f), uniform(-0.5f, 0.5f), uniform(-0.5f, 0.5f)};
        const float opacity = uniform(0.05f, 0.95f);
        // The file holds opacity as a logit: 0.5 is stored as 0, and 0.9 as about 2.197.
        s.mOpacity = std::log(opacity / (1.0f - opacity));
        s.mScale = {uniform(-4, -1), uniform(-4, -1), uniform(-4, -1)};
        const glm::quat q = glm::normalize(glm::quat(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)));
        // The rotation is stored in the order w, x, y, z.
        s.mRotation = {q.w, q.x, q.y, q.z};
    }
    return splats;
}

// Coefficient k (1 to 15) of channel c (0 red, 1 green, 2 blue) of a record.
float Rest(const ExportSplatData& record, int channel, size_t k) {
    // Copies 45 floats starting at shR14: all 15 red coefficients, then green, then blue. Green
    // coefficient 1 is index 15, and blue coefficient 15 is index 44.
    float rest[3 * kRestPerChannel];
    std::memcpy(rest, record.shR14, sizeof rest);
    return rest[channel * kRestPerChannel + k - 1];
}

std::array<glm::vec3, 15> RestOf(const ExportSplatData& record) {
    std::array<glm::vec3, 15> sh;
    for (size_t k = 1; k <= 15; ++k) sh[k - 1] = {Rest(record, 0, k), Rest(record, 1, k), Rest(record, 2, k)};
    return sh;
}

bool AllFinite(const ExportSplatData& record) {
    // Skips the 4-byte skip field and checks the 62 floats after it; 4 + 62 × 4 = 252 bytes, the
    // same per-record size the oversized-export message implies.
    const auto* floats = reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(&record) + 4);
    return std::all_of(floats, floats + 62, [](float v) { return std::isfinite(v); });
}

// Every byte after `skip` is 0.
bool LeftOut(const ExportSplatData& record) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    // A left-out record must also have skip exactly 1.
    return record.skip == 1 && std::all_of(bytes + 4, bytes + sizeof record, [](uint8_t b) { return b == 0; });
}

// The denominator is held at 10⁻⁶, so opacities at or above 1 still give a finite value: 1.2 gives
// log(1.2 / 10⁻⁶) ≈ 14.0.
float Logit(float o) { return std::log(o / std::max(1.0f - o, 0.000001f)); }

void ExpectNear(float actual, float expected, const char* what) {
    // The tolerance is an absolute 10⁻⁵ for values up to 1 in size and relative beyond that: an
    // expected value of 200 allows 0.002.
    EXPECT_NEAR(actual, expected, 1e-5f * std::max(1.0f, std::abs(expected))) << what;
}

// Identity Wigner matrices of bands 1 to 3.
std::vector<float> Identity(uint32_t size) {
    std::vector<float> matrix(size * size, 0.0f);
    for (uint32_t i = 0; i < size; ++i) matrix[i * size + i] = 1.0f;
    return matrix;
}

class ExportTest : public gpu_test::DeviceTest {
protected:
    const gsa::Asset& MakeAsset(const std::vector<plywriter::Splat>& splats, uint32_t preset, uint32_t degree = 3) {
        // The file name counts the assets made so far, so every asset in a test has its own file.
        const auto path = mFolder / ("asset" + std::to_string(mAssets.size()) + ".ply");
        plywriter::Layout layout;
        layout.mDegree = degree;
        plywriter::WriteSplatFile(path, splats, layout);
        GaussianSplatAssetCreator::Settings settings;
        settings.mQuality = preset;
        settings.ApplyQualityLevel();
        // mAssets is a deque, whose emplace_back keeps earlier elements in place, so references
        // returned earlier stay valid.
        return *mAssets.emplace_back(GaussianSplatAssetCreator::CreateAsset(path, settings, true));
    }

    // One export instance per Transform, identity otherwise: Q = (0, 0, 0, 1), identity bands.
    static ModelInfo Model(const gsa::Asset& asset, std::vector<glm::mat4> transforms = {glm::mat4(1.0f)},
                           int32_t modelNumber = 1, float splatScale = 1.0f) {
        // Every transform adds an instance under the same model number; the quaternion is passed
        // as x, y, z, w, so (0, 0, 0, 1) is the identity.
        ModelInfo model("model.ply", &asset);
        for (const glm::mat4& transform : transforms) {
            model.AddExportInstance(modelNumber, glm::mat4(1.0f), transform, glm::inverse(transform), glm::mat4(1.0f),
                                    {0, 0, 0, 1}, splatScale, Identity(3), Identity(5), Identity(7));
        }
        return model;
    }

    std::vector<ExportSplatData> Export(const std::vector<ModelInfo>& models) {
        // Exports with the current packed parameters and no lights.
        return mRenderer.ExportData(mParameters.Packed(), {}, models);
    }

    // Each record against the reference decode of its splat, placed by `transform`.
    static void ExpectRoundTrip(const gsa::Asset& asset, const ExportSplatData* records,
                                const glm::mat4& transform = glm::mat4(1.0f), float splatScale = 1.0f) {
        const auto decoded = splatref::DecodeAll(splattest::ModelOf(asset));
        // A degree-2 asset uses 8 coefficients per channel, and every coefficient above that must
        // be 0.
        const size_t rest = (asset.mSHDegree + 1) * (asset.mSHDegree + 1) - 1;
        for (size_t i = 0; i < decoded.size(); ++i) {
            SCOPED_TRACE(i);
            const splatref::DecodedSplat& d = decoded[i];
            const ExportSplatData& r = records[i];
            ASSERT_EQ(r.skip, 0u);
            const glm::vec3 pos = glm::vec3(transform * glm::vec4(d.mPosition, 1.0f));
            for (int a = 0; a < 3; ++a) {
                ExpectNear(r.pos[a], pos[a], "pos");
                EXPECT_EQ(r.nor[a], 0.0f);
                ExpectNear(r.dc0[a], (d.mColor[a] - 0.5f) * 3.5449076f, "dc0");
                // splatScale multiplies the decoded scale before the log, so a factor of 2 adds
                // log 2 ≈ 0.693.
                ExpectNear(r.scale[a], std::log(splatScale * d.mScale[a]), "scale");
                for (size_t k = 1; k <= kRestPerChannel; ++k) {
                    ExpectNear(Rest(r, a, k), k <= rest ? d.mSH[k - 1][a] : 0.0f, "rest");
                }
            }
            ExpectNear(r.opacity, Logit(d.mOpacity), "opacity");
            // q and −q are the same rotation, so the sign comes from the product of the w
            // components and the record may match either one.
            const float sign = r.rot[0] * d.mRotation.w >= 0.0f ? 1.0f : -1.0f;
            const glm::vec4 rot(d.mRotation.w, d.mRotation.x, d.mRotation.y, d.mRotation.z);
            for (int a = 0; a < 4; ++a) ExpectNear(r.rot[a], sign * rot[a], "rot");
        }
    }

    std::filesystem::path mFolder = splattest::TestFolder();
    // mRender, mDevice and mRenderer are declared in dependency order, so each is built after the
    // one it uses and destroyed before it.
    tq::UniquePtr<tq::render::Render> mRender = tq::render::Render::Create(tq::render::GAPI::Default);
    tq::render::Device& mDevice = mRender->GetAnyDevice();
    GaussianSplatRenderer mRenderer{mDevice};
    splattest::SplatParameters mParameters;
    std::deque<tq::UniquePtr<gsa::Asset>> mAssets;
};

TEST_F(ExportTest, RecordsAreTheDecodedSplatsInFileTerms) {
    const std::vector<plywriter::Splat> splats = ExportableSplats(600, 1);
    // Presets 0 and 1 each make an asset from the same splats, and both must round-trip.
    for (uint32_t preset : {0u, 1u}) {
        SCOPED_TRACE(preset);
        const gsa::Asset& asset = MakeAsset(splats, preset);
        const std::vector<ExportSplatData> records = Export({Model(asset)});
        ASSERT_EQ(records.size(), 600u);
        ExpectRoundTrip(asset, records.data());
        // The same asset with a splat scale of 2 moves only the scale fields.
        const std::vector<ExportSplatData> scaled = Export({Model(asset, {glm::mat4(1.0f)}, 1, 2.0f)});
        ExpectRoundTrip(asset, scaled.data(), glm::mat4(1.0f), 2.0f);
    }
}

TEST_F(ExportTest, PlacementAndSHFollowTheInstancesRotation) {
    const gsa::Asset& asset = MakeAsset(ExportableSplats(300, 2), 0);
    const auto decoded = splatref::DecodeAll(splattest::ModelOf(asset));
    std::mt19937 random(7);
    std::normal_distribution<float> normal;
    for (const glm::quat q : {glm::normalize(glm::quat(0.8f, 0.3f, -0.4f, 0.35f)),
                              glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1))}) {
        SCOPED_TRACE(testing::Message() << q.w << " " << q.x << " " << q.y << " " << q.z);
        const glm::mat4 rotation = glm::mat4_cast(q);
        // unscale translates by (1, 2, 3) and scales by 1.5; positions get it after the rotation.
        const glm::mat4 unscale = glm::scale(glm::translate(glm::mat4(1.0f), {1, 2, 3}), glm::vec3(1.5f));
        // Bands built from the conjugate of q make coefficients evaluated along R d equal the
        // source's along d, which is the check below.
        const sh::Rotation bands(3, glm::conjugate(q));
        ModelInfo model("model.ply", &asset);
        // The instance quaternion is passed as x, y, z, w.
        model.AddExportInstance(1, glm::mat4(1.0f), rotation, glm::inverse(rotation), unscale, {q.x, q.y, q.z, q.w},
                                1.0f, bands.band_rotation(1).mData, bands.band_rotation(2).mData,
                                bands.band_rotation(3).mData);
        const std::vector<ExportSplatData> records = Export({model});
        for (size_t i = 0; i < decoded.size(); ++i) {
            SCOPED_TRACE(i);
            const splatref::DecodedSplat& d = decoded[i];
            const ExportSplatData& r = records[i];
            const glm::vec3 pos = glm::vec3(unscale * rotation * glm::vec4(d.mPosition, 1.0f));
            for (int a = 0; a < 3; ++a) ExpectNear(r.pos[a], pos[a], "pos");
            const glm::quat local(d.mRotation.w, d.mRotation.x, d.mRotation.y, d.mRotation.z);
            // The record's rotation is q applied after the splat's own rotation.
            const glm::quat turned = q * local;
            const glm::vec4 rot(turned.w, turned.x, turned.y, turned.z);
            for (int a = 0; a < 4; ++a) ExpectNear(r.rot[a], rot[a], "rot");
            const glm::vec3 direction = glm::normalize(glm::vec3(normal(random), normal(random), normal(random)));
            const glm::vec3 exported = splatref::EvaluateSH(RestOf(r), 3, glm::mat3(rotation) * direction);
            const glm::vec3 source = splatref::EvaluateSH(d.mSH, 3, direction);
            for (int a = 0; a < 3; ++a) EXPECT_NEAR(exported[a], source[a], 1e-5f);
        }
    }
}

TEST_F(ExportTest, CoefficientsAboveEachAssetsDegreeAreZero) {
    const std::vector<plywriter::Splat> splats = ExportableSplats(300, 3);
    std::vector<const gsa::Asset*> assets;
    // Four assets of degrees 0 to 3 are made from the same splats with preset 1.
    for (uint32_t degree = 0; degree <= 3; ++degree) assets.push_back(&MakeAsset(splats, 1, degree));
    // Multiply blending with ramp 1 scales the used coefficients by the gradient.
    const glm::vec4 gradient(0.5f, 2.0f, 0.25f, 1.0f);
    ModelConstants1& m = mParameters.Model(1);
    m.model_effects_splatColor_enabled = 1;
    // Model number 1 gets the colour effect; every model built by Model uses number 1, so all four
    // assets are affected.
    m.model_effects_splatColor_blending = 2;
    std::fill(mParameters.Gradient(1).begin(), mParameters.Gradient(1).end(), gradient);

    const auto check = [&](const gsa::Asset& asset, const ExportSplatData* records) {
        const auto decoded = splatref::DecodeAll(splattest::ModelOf(asset));
        // The used coefficient counts are 0, 3, 8 and 15 for degrees 0 to 3, so a degree-0 record
        // must carry only zeros.
        const size_t used = (asset.mSHDegree + 1) * (asset.mSHDegree + 1) - 1;
        for (size_t i = 0; i < decoded.size(); ++i) {
            ASSERT_TRUE(AllFinite(records[i])) << "degree " << asset.mSHDegree << " splat " << i;
            for (int c = 0; c < 3; ++c) {
                for (size_t k = 1; k <= kRestPerChannel; ++k) {
                    const float expected = k <= used ? gradient[c] * decoded[i].mSH[k - 1][c] : 0.0f;
                    ASSERT_NEAR(Rest(records[i], c, k), expected, 1e-5f)
                        << "degree " << asset.mSHDegree << " splat " << i << " channel " << c << " k " << k;
                }
            }
        }
    };
    std::vector<ModelInfo> all;
    for (const gsa::Asset* asset : assets) {
        check(*asset, Export({Model(*asset)}).data());
        all.push_back(Model(*asset));
    }
    // Exported together, the four assets' 300-record runs follow one another, and each run is
    // still zero above its own degree.
    const std::vector<ExportSplatData> together = Export(all);
    ASSERT_EQ(together.size(), 4 * splats.size());
    for (size_t a = 0; a < assets.size(); ++a) check(*assets[a], together.data() + a * splats.size());
}

TEST_F(ExportTest, LeftOutSplatsCarryOnlyTheirSkip) {
    const gsa::Asset& asset = MakeAsset(ExportableSplats(600, 4), 0);
    const auto decoded = splatref::DecodeAll(splattest::ModelOf(asset));
    // Each export follows a full one with default parameters that keeps every splat, so zeros in a
    // left-out record are written by the second export rather than left over.
    const auto exportAfterFullOne = [&] {
        splattest::SplatParameters plain;
        EXPECT_EQ(mRenderer.ExportData(plain.Packed(), {}, {Model(asset)}).size(), decoded.size());
        return Export({Model(asset)});
    };
    ModelConstants1& m = mParameters.Model(1);

    // Crop: a sphere of radius 4 at the origin keeps the splats inside it; inverted, those outside.
    m.model_crop_shape_enabled = 1;
    m.model_crop_shape_type = 0;
    // A sphere of radius 4; the fourth component is 0.
    m.crop_shape_halfSize = glm::vec4(4, 4, 4, 0);
    for (int32_t invert : {0, 1}) {
        m.model_crop_shape_invert = invert;
        const std::vector<ExportSplatData> records = exportAfterFullOne();
        for (size_t i = 0; i < decoded.size(); ++i) {
            const float d = glm::length(decoded[i].mPosition) / 4.0f;
            // Splats within 10⁻⁴ of the surface are skipped, since rounding could put them on
            // either side.
            if (std::abs(d - 1.0f) < 1e-4f) continue;
            // A splat outside (d ≥ 1) goes unless the crop is inverted, and one inside goes only
            // when it is.
            const bool removed = (d >= 1.0f) != (invert == 1);
            EXPECT_TRUE(removed ? LeftOut(records[i]) : records[i].skip == 0) << "invert " << invert << " splat " << i;
        }
    }
    m.model_crop_shape_enabled = 0;

    // Y plane at the two-sigma top of splat 0: splat 0 touches it and goes.
    const splatref::DecodedSplat& first = decoded[0];
    const glm::quat q(first.mRotation.w, first.mRotation.x, first.mRotation.y, first.mRotation.z);
    const glm::mat3 sigma(glm::vec3(first.mScale.x, 0, 0), glm::vec3(0, first.mScale.y, 0),
                          glm::vec3(0, 0, first.mScale.z));
    // The columns of axes are the splat's rotated scale axes; the eight ±1 corners give its box at
    // two sigma, and top is that box's highest y.
    const glm::mat3 axes = glm::mat3_cast(q) * sigma;
    // Starts at the lowest finite float so the first corner always replaces it.
    float top = -3.40282347e38f;
    for (int e = 0; e < 8; ++e) {
        const glm::vec3 corner(e & 1 ? 1.0f : -1.0f, e & 2 ? 1.0f : -1.0f, e & 4 ? 1.0f : -1.0f);
        top = std::max(top, (first.mPosition + 2.0f * (axes * corner)).y);
    }
    m.model_crop_yPlane_enabled = 1;
    m.model_crop_yPlane_altitude = top;
    // With the plane exactly at the top, splat 0 is left out; 10⁻³ higher keeps it.
    EXPECT_TRUE(LeftOut(exportAfterFullOne()[0]));
    m.model_crop_yPlane_altitude = top + 1e-3f;
    EXPECT_EQ(exportAfterFullOne()[0].skip, 0u);
    m.model_crop_yPlane_enabled = 0;

    // Opacity factor 0 leaves every splat out; factor 2 doubles the opacity, unclamped.
    m.model_effects_splatOpacity_enabled = 1;
    // Equal minimum and maximum fix the factor for every splat.
    m.model_effects_splatOpacity_minValue = m.model_effects_splatOpacity_maxValue = 0.0f;
    for (const ExportSplatData& record : exportAfterFullOne()) ASSERT_TRUE(LeftOut(record));
    m.model_effects_splatOpacity_minValue = m.model_effects_splatOpacity_maxValue = 2.0f;
    const std::vector<ExportSplatData> doubled = exportAfterFullOne();
    for (size_t i = 0; i < decoded.size(); ++i) {
        // A decoded opacity of 0.3 becomes 0.6 with logit log(1.5) ≈ 0.405; 0.7 becomes 1.4, where
        // the held denominator applies.
        const float o = 2.0f * decoded[i].mOpacity;
        ExpectNear(doubled[i].opacity, std::log(o / std::max(1.0f - o, 0.000001f)), "opacity");
    }
}

TEST_F(ExportTest, RecordsFollowModelsInstancesAndSplatsWithTheirOwnConstants) {
    const gsa::Asset& a = MakeAsset(ExportableSplats(300, 5), 0);
    const gsa::Asset& empty = MakeAsset({}, 0);
    const gsa::Asset& b = MakeAsset(ExportableSplats(700, 6), 0);
    // Model number 2 crops everything: an instance that took its constants would be left out.
    ModelConstants1& cropAll = mParameters.Model(2);
    // An inverted crop with half size 1000 removes everything inside it, which covers every splat
    // here.
    cropAll.model_crop_shape_enabled = 1;
    cropAll.model_crop_shape_invert = 1;
    cropAll.crop_shape_halfSize = glm::vec4(1000.0f);
    mParameters.Model(3);
    const glm::mat4 left = glm::translate(glm::mat4(1.0f), {-3, 0, 1});
    const glm::mat4 right = glm::translate(glm::mat4(1.0f), {4, 2, 0});
    const std::vector<ExportSplatData> records =
        Export({Model(a, {left, right}, 1), Model(empty, {glm::mat4(1.0f)}, 2), Model(b, {right}, 3)});
    ASSERT_EQ(records.size(), 1300u);
    ExpectRoundTrip(a, records.data(), left);
    ExpectRoundTrip(a, records.data() + 300, right);
    ExpectRoundTrip(b, records.data() + 600, right);
}

TEST_F(ExportTest, LightsAddTheirColourAtTheWorldPosition) {
    const gsa::Asset& asset = MakeAsset(ExportableSplats(50, 11), 0);
    const auto decoded = splatref::DecodeAll(splattest::ModelOf(asset));
    tq::LightInfo lights[2];
    lights[0].mColor = {0.2f, 0.1f, 0.05f, 1.0f};
    lights[0].mIntensity = 0.5f;
    lights[1].mColor = {0.1f, 0.3f, 0.2f, 1.0f};
    lights[1].mPosition = {2, 0, 1, 1};
    lights[1].mIntensity = 2.0f;
    lights[1].mFalloffType = tq::LightFalloff::Smooth;
    lights[1].mFalloffDistance = 3.0f;
    const glm::mat4 transform = glm::translate(glm::mat4(1.0f), {1, -2, 0.5f});
    const std::vector<ExportSplatData> records =
        mRenderer.ExportData(mParameters.Packed(), lights, {Model(asset, {transform})});
    for (size_t i = 0; i < decoded.size(); ++i) {
        SCOPED_TRACE(i);
        const glm::vec3 wp = glm::vec3(transform * glm::vec4(decoded[i].mPosition, 1.0f));
        // r is the distance to light 1 over its falloff distance 3, so light 1 adds colour × 2 /
        // (1 + r²): at 3 units r = 1 and it adds exactly its colour. Light 0 adds colour × 0.5
        // wherever the splat is.
        const float r = glm::length(glm::vec3(lights[1].mPosition) - wp) / 3.0f;
        const glm::vec3 light = glm::vec3(lights[0].mColor) * 0.5f + glm::vec3(lights[1].mColor) * 2.0f / (1 + r * r);
        for (int a = 0; a < 3; ++a) {
            // The light is added to the decoded colour before the dc0 conversion.
            ExpectNear(records[i].dc0[a], (decoded[i].mColor[a] + light[a] - 0.5f) * 3.5449076f, "dc0");
        }
    }
}

TEST_F(ExportTest, NothingToExportMakesNothing) {
    const gsa::Asset& empty = MakeAsset({}, 0);
    const gsa::Asset& some = MakeAsset(ExportableSplats(10, 8), 0);
    ModelInfo withoutInstances("model.ply", &some);
    // Live buffers, textures and command buffers, compared before and after the exports.
    const auto counts = [] {
        return std::array{mtl::test::LiveObjectCount(mtl::ObjectKind::Buffer),
                          mtl::test::LiveObjectCount(mtl::ObjectKind::Texture),
                          mtl::test::LiveObjectCount(mtl::ObjectKind::CommandBuffer)};
    };
    const auto before = counts();
    // No models, a model without instances, and instances of empty assets all give no records.
    EXPECT_TRUE(Export({}).empty());
    EXPECT_TRUE(Export({withoutInstances}).empty());
    EXPECT_TRUE(Export({Model(empty), Model(empty, {glm::mat4(1.0f), glm::mat4(1.0f)}, 2)}).empty());
    // The counts are compared only when the live-object registry is enabled.
    if (mtl::test::LiveObjectRegistryEnabled()) {
        EXPECT_EQ(counts(), before);
    }
}

TEST_F(ExportTest, OversizedExportFailsBeforeAnythingIsMade) {
    gsa::Asset huge;
    // Only the splat count is set; the export must fail on that number alone.
    huge.mSplatCount = 4300000;
    const auto buffers = mtl::test::LiveObjectCount(mtl::ObjectKind::Buffer);
    // Two instances of 4,300,000 splats are 8,600,000 records; at 252 bytes each that is
    // 2,167,200,000 bytes, which is past 2,147,483,647.
    EXPECT_TQ_FAILURE(Export({Model(huge, {glm::mat4(1.0f), glm::mat4(1.0f)})}),
                      "The GPU buffer \"ExportSplatData\" would need 2167200000 bytes, more than the maximum of "
                      "2147483647");
    if (mtl::test::LiveObjectRegistryEnabled()) {
        EXPECT_EQ(mtl::test::LiveObjectCount(mtl::ObjectKind::Buffer), buffers);
    }
    const gsa::Asset& asset = MakeAsset(ExportableSplats(20, 9), 0);
    // A normal export still round-trips after the failure.
    ExpectRoundTrip(asset, Export({Model(asset)}).data());
}

TEST_F(ExportTest, BandRotationsOfTheWrongSizeFail) {
    const gsa::Asset& asset = MakeAsset(ExportableSplats(20, 10), 0, 2);
    ModelInfo drawn("model.ply", &asset);
    // AddInstance gives no band rotations, so band 1 has size 0 and the export fails on it.
    drawn.AddInstance(1, glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f));
    EXPECT_TQ_FAILURE(Export({drawn}), "Wrong size 0 of the band 1 SH rotation");
    ModelInfo shortBand("model.ply", &asset);
    // Band 2 gets 4 × 4 = 16 entries where a 5 × 5 matrix of 25 is used elsewhere; band 3 is left
    // empty.
    shortBand.AddExportInstance(1, glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f), {0, 0, 0, 1},
                                1.0f, Identity(3), Identity(4), {});
    EXPECT_TQ_FAILURE(Export({shortBand}), "Wrong size 16 of the band 2 SH rotation");
    // Bands above the asset's degree are not read.
    ModelInfo noThirdBand("model.ply", &asset);
    noThirdBand.AddExportInstance(1, glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f),
                                  {0, 0, 0, 1}, 1.0f, Identity(3), Identity(5), {});
    ExpectRoundTrip(asset, Export({noThirdBand}).data());
}

}  // namespace
