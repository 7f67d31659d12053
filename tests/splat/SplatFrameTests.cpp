// Whole frames of the splat renderer on the stand-in device: the recorded constants, the image
// against a worked fixture and a double-precision reference, threads, the Z-depth output, the
// near plane, tiles, empty models and a missing structure.

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <tbb/global_control.h>

#include "DeviceTestSupport.h"
#include "EncodedAsset.h"
#include "FrameTestSupport.h"
#include "Nimbrel/GaussianSplatAssetCreator.h"
#include "Nimbrel/GaussianSplatRenderer.h"
#include "PlyWriter/SplatFile.h"
#include "Render.h"
#include "RendererTestSupport.h"
#include "SplatParameters/SplatParameters.h"
#include "SplatReference/ReferenceDecoder.h"
#include "SplatTestFiles.h"

// Read access to the renderer's frame resources.
struct GaussianSplatRendererProbe {
    // Stays null until a frame has run with Z-depth drawing on, as the lifecycle test expects. The
    // renderer keeps ownership of the texture.
    static const tq::render::Texture* ZDepthTarget(const GaussianSplatRenderer& r) { return r.mZDepthRT.get(); }
    static Buffer& ViewData(GaussianSplatRenderer& r) { return r.mSplatViewData; }
    static Buffer& SortKeys(GaussianSplatRenderer& r) { return r.mSplatSortKeys; }
    static Buffer& SortDistances(GaussianSplatRenderer& r) { return r.mSplatSortDistances; }
    // Entry k belongs to the k-th instance counted across all models in the order they are passed.
    // With models {A: one instance, B: two}, entry 2 is B's second instance.
    static const CalcViewDataConstantsWithoutPadding& ViewConstants(GaussianSplatRenderer& r, size_t k) {
        return r.mCalcViewDataConstants.DoMap()[k];
    }
    static const CalcDistancesConstantsWithoutPadding& DistanceConstants(GaussianSplatRenderer& r, size_t k) {
        return r.mCalcDistancesConstants.DoMap()[k];
    }
    // One entry per instance, filled from the parameters of that instance's model number. Both
    // instances of model 7 in the constants test therefore read 0.75.
    static const ModelConstants1& ModelConstants(GaussianSplatRenderer& r, size_t k) {
        return r.mModelConstants.DoMap()[k];
    }
};

namespace {

using Probe = GaussianSplatRendererProbe;
using splat_test::MakeTarget;
using splat_test::ReadPixels;
namespace gsa = GaussianSplatAsset;

// Focal length in pixels, shared by Frame and by the reference projection. A point at (x, y, z)
// lands 100·x/z pixels from the image centre, so at z 10 one world unit spans 10 pixels.
constexpr float kFocal = 100.0f;

// Encodes linear values the way the splat file stores them: log of σ, a w-first quaternion, a DC
// coefficient of (colour − 0.5) / 0.2820948, and the logit of opacity. For opacity 0.5 the logit
// is log(1) = 0; colour 0.8 gives 0.3 / 0.2820948 ≈ 1.0635. Opacity must lie strictly between 0
// and 1, or the logit is infinite.
plywriter::Splat MakeSplat(glm::vec3 position, glm::vec3 sigma, glm::quat rotation, glm::vec3 colour, float opacity) {
    plywriter::Splat s;
    s.mPosition = position;
    s.mScale = glm::log(sigma);
    s.mRotation = {rotation.w, rotation.x, rotation.y, rotation.z};
    s.mDC = (colour - 0.5f) / 0.2820948f;
    s.mOpacity = std::log(opacity / (1.0f - opacity));
    return s;
}

// σ (0.3, 0.1, 0.1) turned 30° about z at (0, 0, 10), opacity 0.5.
plywriter::Splat FixtureSplat() {
    // At z 10 with focal 100, the 0.3 axis is about 3 pixels of σ on screen and the 0.1 axes about
    // 1 pixel.
    return MakeSplat({0, 0, 10}, {0.3f, 0.1f, 0.1f}, glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 0, 1)),
                     {0.8f, 0.6f, 0.4f}, 0.5f);
}

// Each test gets its own device, renderer, packed parameters and assets. Edits to mParameters made
// before a Draw reach that frame through Frame's packed-parameter pointer.
class FrameTest : public gpu_test::DeviceTest {
protected:
    // Writes the splats to a new PLY file, then builds an asset at quality preset `preset`.
    // `degree` sets the spherical-harmonics degree written into the file.
    const gsa::Asset& MakeAsset(const std::vector<plywriter::Splat>& splats, uint32_t preset = 0,
                                uint32_t degree = 0) {
        // Named by the number of assets made so far, so every call writes a fresh file rather than
        // overwriting one an earlier asset came from.
        const auto path = mFolder / ("asset" + std::to_string(mAssets.size()) + ".ply");
        plywriter::Layout layout;
        layout.mDegree = degree;
        plywriter::WriteSplatFile(path, splats, layout);
        GaussianSplatAssetCreator::Settings settings;
        settings.mQuality = preset;
        // Runs after mQuality is set, so the settings follow the chosen level.
        settings.ApplyQualityLevel();
        // The asset is owned by its pointer in mAssets, so the returned reference lives as long as
        // the test.
        return *mAssets.emplace_back(GaussianSplatAssetCreator::CreateAsset(path, settings, true));
    }

    // Gives the asset one instance per transform, all under one model number. The default number 1
    // is the one the gizmo and shape tests configure through mParameters.Model(1).
    static ModelInfo Model(const gsa::Asset& asset, std::vector<glm::mat4> transforms = {glm::mat4(1.0f)},
                           int32_t modelNumber = 1) {
        ModelInfo model("model.ply", &asset);
        for (const glm::mat4& transform : transforms) {
            // Passes the transform's inverse alongside it; the constants test reads it back as
            // mWorldToObject.
            model.AddInstance(modelNumber, glm::mat4(1.0f), transform, glm::inverse(transform));
        }
        return model;
    }

    // A whole w × h frame seen from the origin along +z, focal 100 pixels, near 1, far 100.
    tq::DrawInfo Frame(int width, int height, tq::NativeOrigin origin = tq::NativeOrigin::BottomLeft) {
        // The far plane and near plane of 1 set here are what the near-plane clipping test depends
        // on.
        tq::DrawInfo info = splattest::PerspectiveFrame(width, height, kFocal, 1.0f, 100.0f);
        info.mNativeOrigin = origin;
        // Points at the fixture's parameters, so tests change them before Draw rather than per
        // call.
        info.mPackedParameters = &mParameters.Packed();
        return info;
    }

    // Records a frame from the info's own view and projection, runs it to completion, then reads
    // back the target. At() indexes the result as rows from the top.
    std::vector<glm::vec4> Draw(const tq::DrawInfo& info, const std::vector<ModelInfo>& models,
                                tq::render::Texture& target) {
        auto list = mRenderer.SortAndRenderSplats(mDevice, info.mCameraInfo.mView, GetProjectionMatrix(info), info,
                                                  models, target);
        // Waiting here means the probes read after Draw see the constants of this frame.
        splat_test::Queue(mDevice).ExecuteAndWait(*list);
        return ReadPixels(mDevice, target);
    }

    std::filesystem::path mFolder = splattest::TestFolder();
    // Declared before mDevice and mRenderer, because members initialise in declaration order: the
    // device reference comes from mRender and the renderer is built on that device.
    tq::UniquePtr<tq::render::Render> mRender = tq::render::Render::Create(tq::render::GAPI::Default);
    tq::render::Device& mDevice = mRender->GetAnyDevice();
    GaussianSplatRenderer mRenderer{mDevice};
    splattest::SplatParameters mParameters;
    // Holds every asset made by MakeAsset, keeping the assets alive while ModelInfo objects point
    // at them.
    std::deque<tq::UniquePtr<gsa::Asset>> mAssets;
};

// Row-major index. The row is widened to size_t before the multiply.
glm::vec4 At(const std::vector<glm::vec4>& pixels, int width, int column, int rowFromTop) {
    return pixels[size_t(rowFromTop) * width + column];
}

// ---------------------------------------------------------------------------------------------
// Recorded constants.

TEST_F(FrameTest, RecordsEachInstancesConstantsAndModelRecords) {
    // Two assets differing in preset (0 and 2) and SH degree (1 and 3), so per-model values such
    // as _SHOrder and _SplatCount must differ between instance records.
    const gsa::Asset& a = MakeAsset(plywriter::RandomSplats(1).Take(300), 0, 1);
    const gsa::Asset& b = MakeAsset(plywriter::RandomSplats(2).Take(40), 2, 3);
    const glm::mat4 left = glm::translate(glm::mat4(1.0f), {-1, 0, 20});
    const glm::mat4 right = glm::rotate(glm::translate(glm::mat4(1.0f), {1, 0, 20}), 0.5f, glm::vec3(0, 1, 0));
    // Model numbers 3 and 7 are chosen so each can be given a distinct brightness below.
    const std::vector<ModelInfo> models{Model(a, {glm::translate(glm::mat4(1.0f), {0, 0, 15})}, 3),
                                        Model(b, {left, right}, 7)};
    mParameters.Model(3).model_effects_colorGrading_brightness = 0.25f;
    mParameters.Model(7).model_effects_colorGrading_brightness = 0.75f;
    mParameters.Common()._drawZDepthEnabled = 1;
    mParameters.Common()._zDepthNear = 2.0f;
    mParameters.Common()._zDepthFar = 30.0f;
    tq::DrawInfo info = Frame(64, 48);
    // A non-identity view keeps view and projection apart in the expected products.
    const glm::mat4 view = glm::translate(glm::mat4(1.0f), {0.5f, -0.25f, 1.0f});
    info.mCameraInfo.mView = view;
    // Two default lights: only their count is checked.
    const std::vector<tq::LightInfo> lights(2);
    info.mLights = lights.data();
    info.mLightsCount = lights.size();
    auto target = MakeTarget(mDevice, 64, 48);
    Draw(info, models, *target);

    const glm::mat4 projection = GetProjectionMatrix(info);
    // Instance k in draw order: model 0's only instance, then model 1's two instances.
    const std::vector<std::pair<const ModelInfo*, size_t>> instances{{&models[0], 0}, {&models[1], 0}, {&models[1], 1}};
    for (size_t k = 0; k < instances.size(); ++k) {
        SCOPED_TRACE("instance " + std::to_string(k));
        const ModelInfo& model = *instances[k].first;
        const ModelInfo::Instance& instance = model.mInstances[instances[k].second];
        const CalcDistancesConstantsWithoutPadding& distances = Probe::DistanceConstants(mRenderer, k);
        EXPECT_EQ(distances._CalcDistancesMatrixAlign, instance.mAlign);
        // Despite its name, this matrix is expected to be view · transform, with no projection and
        // no align.
        EXPECT_EQ(distances._CalcDistancesMatrixVP, view * instance.mTransform);
        EXPECT_EQ(distances._CalcDistancesSplatCount, model.mAsset->mSplatCount);
        EXPECT_EQ(distances._CalcDistancesInstanceIndex, k);

        const CalcViewDataConstantsWithoutPadding& c = Probe::ViewConstants(mRenderer, k);
        EXPECT_EQ(c._MatrixTransform, instance.mTransform);
        EXPECT_EQ(c._MatrixWorldToObject, instance.mWorldToObject);
        EXPECT_EQ(c._MatrixVP, projection * view);
        // Only the view-model matrix includes the align matrix, applied after the transform.
        EXPECT_EQ(c._MatrixMV, view * instance.mTransform * instance.mAlign);
        EXPECT_EQ(c._MatrixCamera, view);
        EXPECT_EQ(c._MatrixP, projection);
        EXPECT_EQ(c._VecScreenParams, glm::vec4(64, 48, 0, 0));
        // Column 3 of the inverse view is the camera position. With view translation (0.5, −0.25,
        // 1) the camera sits at (−0.5, 0.25, −1).
        EXPECT_EQ(c._VecWorldSpaceCameraPos, glm::inverse(view)[3]);
        EXPECT_EQ(c._SplatScale, 1.0f);
        EXPECT_EQ(c._SplatOpacityScale, 1.0f);
        EXPECT_EQ(c._SHOrder, model.mAsset->mSHDegree);
        EXPECT_EQ(c._SplatCount, model.mAsset->mSplatCount);
        // 1 is the code for a perspective camera with bottom-left origin; the next test lists the
        // others.
        EXPECT_EQ(c._CameraType, 1u);
        EXPECT_EQ(c._DrawingIndex, k);
        EXPECT_EQ(c._LightsCount, 2u);
        EXPECT_EQ(c._DrawZDepth, 1u);
        EXPECT_EQ(c._ZDepthNear, 2.0f);
        EXPECT_EQ(c._ZDepthFar, 30.0f);
        // Float comparison, since the limit is divided out of the projection's [0][0] element.
        EXPECT_FLOAT_EQ(c._JacobianLimit, 1.3f / projection[0][0]);
        EXPECT_EQ(Probe::ModelConstants(mRenderer, k).model_effects_colorGrading_brightness, k == 0 ? 0.25f : 0.75f);
    }
}

// Draws the same splat once per case and reads the code recorded for instance 0.
TEST_F(FrameTest, CameraTypeIsCodedByProjectionAndOrigin) {
    const gsa::Asset& asset = MakeAsset({FixtureSplat()});
    auto target = MakeTarget(mDevice, 16, 16);
    struct Case {
        tq::CameraType type;
        tq::NativeOrigin origin;
        uint32_t expected;
    };
    // Perspective is 1 with a bottom-left origin and 0 with top-left. No camera type gives 0.
    // Orthographic is 2 for either origin.
    const Case cases[] = {
        {tq::CameraType::Perspective, tq::NativeOrigin::BottomLeft, 1},
        {tq::CameraType::Perspective, tq::NativeOrigin::TopLeft, 0},
        {tq::CameraType::None, tq::NativeOrigin::TopLeft, 0},
        {tq::CameraType::Orthographic, tq::NativeOrigin::BottomLeft, 2},
        {tq::CameraType::Orthographic, tq::NativeOrigin::TopLeft, 2},
    };
    for (const Case& c : cases) {
        tq::DrawInfo info = Frame(16, 16, c.origin);
        info.mCameraInfo.mCameraType = c.type;
        Draw(info, {Model(asset)}, *target);
        EXPECT_EQ(Probe::ViewConstants(mRenderer, 0)._CameraType, c.expected)
            << "type " << int(c.type) << " origin " << int(c.origin);
    }
    // The centre origin, which the projection refuses, is coded as bottom-left.
    tq::DrawInfo centre = Frame(16, 16, tq::NativeOrigin::Center);
    // Uses an identity view and a projection taken from a bottom-left frame of the same size, so
    // the centre origin in the draw info is the only thing that differs from the first case.
    auto list = mRenderer.SortAndRenderSplats(mDevice, glm::mat4(1.0f), GetProjectionMatrix(Frame(16, 16)), centre,
                                              {Model(asset)}, *target);
    splat_test::Queue(mDevice).ExecuteAndWait(*list);
    EXPECT_EQ(Probe::ViewConstants(mRenderer, 0)._CameraType, 1u);
}

// ---------------------------------------------------------------------------------------------
// Images.

TEST_F(FrameTest, WorkedFixtureHasThePublishedOpacities) {
    // Compares three pixel alphas with fixed values to 2e-3.
    const gsa::Asset& asset = MakeAsset({FixtureSplat()});
    auto target = MakeTarget(mDevice, 64, 64);
    const std::vector<glm::vec4> pixels = Draw(Frame(64, 64), {Model(asset)}, *target);
    // Pixel (32, 32) has its centre half a pixel right of and below the splat's projected centre,
    // which lies at the image centre.
    EXPECT_NEAR(At(pixels, 64, 32, 32).a, 0.41712f, 2e-3f);
    EXPECT_NEAR(At(pixels, 64, 35, 29).a, 0.17469f, 2e-3f);
    EXPECT_NEAR(At(pixels, 64, 34, 33).a, 0.03689f, 2e-3f);
}

// A splat as the double-precision reference draws it: its decoded values at its world place.
struct ReferenceSplat {
    glm::dvec3 position;  // view space (the view is the identity)
    // Full 3×3 covariance R S Sᵀ Rᵀ in view space, including the instance's turn.
    glm::dmat3 covariance;
    glm::dvec3 colour;
    // Decoded from the asset, so any quantisation in the stored opacity reaches the reference too.
    double opacity;
};

// Decodes every splat of the asset and places it with `transform`. The result can be joined with
// other instances' splats before ReferenceImage sorts them together.
std::vector<ReferenceSplat> ReferenceSplats(const gsa::Asset& asset, const glm::mat4& transform) {
    std::vector<ReferenceSplat> splats;
    const splatref::EncodedModel model = splattest::ModelOf(asset);
    // The transform's upper-left 3×3, used to turn each splat's axes along with its position.
    const glm::dmat3 turn{glm::dmat4(transform)};
    for (uint64_t i = 0; i < asset.mSplatCount; ++i) {
        const splatref::DecodedSplat d = splatref::DecodeSplat(model, i);
        const glm::dquat q(d.mRotation.w, d.mRotation.x, d.mRotation.y, d.mRotation.z);
        // M = turn · R(q) · diag(scale), so M Mᵀ is the covariance. The scales are used as σ here,
        // not as logs.
        const glm::dmat3 m = turn * glm::mat3_cast(q) *
                             glm::dmat3(glm::dvec3(d.mScale.x, 0, 0), glm::dvec3(0, d.mScale.y, 0),
                                        glm::dvec3(0, 0, d.mScale.z));
        // The position goes through the full transform as a point (w = 1), so translation applies
        // to the position but not to the covariance.
        splats.push_back({glm::dvec3(glm::dmat4(transform) * glm::dvec4(glm::dvec3(d.mPosition), 1.0)),
                          m * glm::transpose(m), glm::dvec3(d.mColor), double(d.mOpacity)});
    }
    return splats;
}

// Each pixel composited front to back from the splats' Gaussians, cut at ±2 of their screen
// axes and below 1/255, with a bottom-left origin. Pixels near a quad's edge or the cut-off
// threshold are marked NaN: the rasteriser may place them either way.
std::vector<glm::dvec4> ReferenceImage(std::vector<ReferenceSplat> splats, int width, int height) {
    // Nearest first, for front-to-back compositing. OverlappingSplats gives each splat its own
    // depth, so the unstable order of std::sort for ties does not arise there.
    std::sort(splats.begin(), splats.end(),
              [](const ReferenceSplat& a, const ReferenceSplat& b) { return a.position.z < b.position.z; });
    // Transparent black start; colour accumulates premultiplied by alpha.
    std::vector<glm::dvec4> image(size_t(width) * height, glm::dvec4(0.0));
    // Per-pixel flag that survives later splats, so a pixel uncertain for any splat is excluded.
    std::vector<bool> uncertain(image.size(), false);
    for (const ReferenceSplat& s : splats) {
        const glm::dvec3 t = s.position;
        // Rows of the Jacobian of (f·x/z, f·y/z) with respect to (x, y, z) at the splat's centre.
        const glm::dvec3 j0(kFocal / t.z, 0.0, -kFocal * t.x / (t.z * t.z));
        const glm::dvec3 j1(0.0, kFocal / t.z, -kFocal * t.y / (t.z * t.z));
        // 2D screen covariance J Σ Jᵀ, with 0.3 pixel² added to both diagonal terms.
        const double a = glm::dot(j0, s.covariance * j0) + 0.3;
        const double b = glm::dot(j0, s.covariance * j1);
        const double c = glm::dot(j1, s.covariance * j1) + 0.3;
        // Eigenvalues of [[a, b], [b, c]] are mid ± radius. For a = 4, c = 1, b = 0: mid 2.5,
        // radius 1.5, so l1 = 4 and l2 = 1. The smaller one is kept at or above 0.1.
        const double mid = (a + c) / 2.0, radius = std::sqrt((a - c) * (a - c) / 4.0 + b * b);
        const double l1 = mid + radius, l2 = std::max(mid - radius, 0.1);
        // (b, l1 − a) is the eigenvector for l1. When b is nearly zero the matrix is diagonal, and
        // the axis with the larger diagonal term is taken.
        const glm::dvec2 e1 = std::abs(b) > 1e-12 ? glm::normalize(glm::dvec2(b, l1 - a))
                                                  : (a >= c ? glm::dvec2(1, 0) : glm::dvec2(0, 1));
        const glm::dvec2 e2(-e1.y, e1.x);
        // Projected centre in pixels from the image centre, with y pointing up.
        const glm::dvec2 centre(kFocal * t.x / t.z, kFocal * t.y / t.z);
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                // Pixel centre in the same coordinates: row 0 is the top, so y falls as row grows.
                // For width 48, column 0 sits at x −23.5.
                const glm::dvec2 p(column + 0.5 - width / 2.0, height / 2.0 - row - 0.5);
                const glm::dvec2 d = p - centre;
                // Dividing by √(2·l) makes c1² + c2² equal half the Mahalanobis distance, so
                // exp(−(c1² + c2²)) is the Gaussian. The cut |c| = 2 along e1 falls 2·√(2·l1)
                // pixels out: 5.66 pixels for l1 = 4.
                const double c1 = glm::dot(d, e1) / std::sqrt(2.0 * l1);
                const double c2 = glm::dot(d, e2) / std::sqrt(2.0 * l2);
                // The quad is a rectangle in the eigen-axes, so the larger of the two normalised
                // offsets decides coverage.
                const double edge = std::max(std::abs(c1), std::abs(c2));
                const double alpha = std::min(s.opacity * std::exp(-(c1 * c1 + c2 * c2)), 1.0);
                const size_t i = size_t(row) * width + column;
                // Marked before the skip below, so pixels just outside the quad or just under the
                // threshold are excluded as well as those just inside.
                if (std::abs(edge - 2.0) < 0.02 || std::abs(alpha - 1.0 / 255.0) < 1e-4) {
                    uncertain[i] = true;
                }
                // Pixels outside the quad or below 1/255 get nothing from this splat.
                if (edge >= 2.0 || alpha < 1.0 / 255.0) continue;
                glm::dvec4& pixel = image[i];
                // Remaining transmittance. Each later (farther) splat is weighted by what the
                // nearer ones let through.
                const double behind = 1.0 - pixel.a;
                pixel += glm::dvec4(s.colour * alpha * behind, alpha * behind);
            }
        }
    }
    // NaN is what ExpectImagesNear uses to skip a pixel.
    for (size_t i = 0; i < image.size(); ++i) {
        if (uncertain[i]) image[i] = glm::dvec4(NAN);
    }
    return image;
}

// Stops at the first channel outside tolerance. Requiring more than half the pixels to be compared
// keeps a mostly uncertain reference from passing trivially.
void ExpectImagesNear(const std::vector<glm::vec4>& actual, const std::vector<glm::dvec4>& expected, double tolerance) {
    ASSERT_EQ(actual.size(), expected.size());
    size_t compared = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        if (std::isnan(expected[i].a)) continue;
        ++compared;
        for (int k = 0; k < 4; ++k) {
            ASSERT_NEAR(actual[i][k], expected[i][k], tolerance) << "pixel " << i << " channel " << k;
        }
    }
    EXPECT_GT(compared, actual.size() / 2);
}

// Deterministic splats that overlap near the image centre. Depth 8 + 3·((7i) mod count) is a
// permutation of the slots because 7 shares no factor with 2, 3 or 5. For count 3, i = 0, 1, 2
// give z 8, 11, 14, so no two splats tie in depth.
std::vector<plywriter::Splat> OverlappingSplats(int count) {
    std::vector<plywriter::Splat> splats;
    for (int i = 0; i < count; ++i) {
        const float f = float(i) / float(count);
        splats.push_back(MakeSplat({0.3f * f - 0.15f, 0.2f - 0.4f * f, 8.0f + 3.0f * ((i * 7) % count)},
                                   {0.25f + 0.1f * f, 0.12f, 0.2f},
                                   glm::angleAxis(1.7f * f + 0.2f, glm::normalize(glm::vec3(0.3f, 1.0f - f, 0.5f))),
                                   {f, 1.0f - f, 0.5f}, 0.35f + 0.5f * f));
    }
    return splats;
}

// Each count is drawn from the file in order and again reversed. The image must match the
// reference either way, since both sort by depth rather than by file order.
TEST_F(FrameTest, OverlappingSplatsMatchTheDoublePrecisionReference) {
    for (const int count : {2, 3, 5}) {
        std::vector<plywriter::Splat> splats = OverlappingSplats(count);
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(std::to_string(count) + (reversed ? " splats, file reversed" : " splats"));
            // Reverses the same vector in place; the reversed asset is written to its own file.
            if (reversed) std::reverse(splats.begin(), splats.end());
            const gsa::Asset& asset = MakeAsset(splats);
            auto target = MakeTarget(mDevice, 48, 48);
            const std::vector<glm::vec4> pixels = Draw(Frame(48, 48), {Model(asset)}, *target);
            ExpectImagesNear(pixels, ReferenceImage(ReferenceSplats(asset, glm::mat4(1.0f)), 48, 48), 2e-3);
        }
    }
}

// The reference merges all three instances' splats into one depth sort, so instances of different
// models must interleave by depth, not draw model by model.
TEST_F(FrameTest, TwoInstancesInHalfFloatsMatchTheReference) {
    const gsa::Asset& a = MakeAsset(OverlappingSplats(3));
    const gsa::Asset& b = MakeAsset({MakeSplat({0.1f, 0.1f, 12.0f}, {0.4f, 0.3f, 0.1f}, glm::quat(1, 0, 0, 0),
                                               {0.2f, 0.9f, 0.9f}, 0.7f)},
                                    1);
    // Moves a's splats 2 units nearer, to depths of about 6, 9 and 12.
    const glm::mat4 near = glm::translate(glm::mat4(1.0f), {0.2f, 0.0f, -2.0f});
    const glm::mat4 turned = glm::rotate(glm::translate(glm::mat4(1.0f), {-0.2f, 0.1f, 3.0f}), 0.4f, glm::vec3(0, 0, 1));
    const std::vector<ModelInfo> models{Model(a, {near, turned}), Model(b, {glm::mat4(1.0f)}, 2)};
    std::vector<ReferenceSplat> reference = ReferenceSplats(a, near);
    for (const ReferenceSplat& s : ReferenceSplats(a, turned)) reference.push_back(s);
    for (const ReferenceSplat& s : ReferenceSplats(b, glm::mat4(1.0f))) reference.push_back(s);
    // A half-float target, hence the looser tolerance of 3e-3.
    auto target = MakeTarget(mDevice, 40, 40, tq::render::Format::R16G16B16A16_FLOAT);
    const std::vector<glm::vec4> pixels = Draw(Frame(40, 40), models, *target);
    ExpectImagesNear(pixels, ReferenceImage(reference, 40, 40), 3e-3);
}

// Two instances of 3000 random splats, drawn once with one worker thread and once with the default
// pool. The target bytes must match exactly.
TEST_F(FrameTest, OneThreadAndAllCoresGiveTheSameBytes) {
    std::vector<plywriter::Splat> splats = plywriter::RandomSplats(9).Take(3000);
    for (plywriter::Splat& s : splats) s.mPosition.z += 14.0f;  // in front of the camera
    const gsa::Asset& asset = MakeAsset(splats, 2, 3);
    const std::vector<ModelInfo> models{Model(asset, {glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), {1, 0, 2})})};
    auto target = MakeTarget(mDevice, 96, 96, tq::render::Format::R16G16B16A16_FLOAT);
    std::vector<glm::vec4> single;
    {
        // Caps task parallelism for as long as this object lives, so only the first Draw runs on
        // one thread.
        tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
        single = Draw(Frame(96, 96), models, *target);
    }
    const std::vector<glm::vec4> parallel = Draw(Frame(96, 96), models, *target);
    ASSERT_EQ(parallel.size(), single.size());
    // Bitwise comparison, so even rounding differences from a different work split would fail.
    EXPECT_EQ(std::memcmp(parallel.data(), single.data(), single.size() * sizeof(glm::vec4)), 0);
    // Ensures the compared images are not empty.
    EXPECT_GT(std::count_if(single.begin(), single.end(), [](const glm::vec4& p) { return p.a > 0.1f; }), 100);
}

// The near plane is 1. A small, nearly opaque splat at z 1.5 must vanish, and one at z 2.1 must
// cover the centre pixel.
TEST_F(FrameTest, SplatsNearerThanAboutTwiceTheNearPlaneAreClipped) {
    auto target = MakeTarget(mDevice, 32, 32);
    for (const float z : {1.5f, 2.1f}) {
        const gsa::Asset& asset = MakeAsset({MakeSplat({0, 0, z}, glm::vec3(0.02f), glm::quat(1, 0, 0, 0),
                                                       glm::vec3(1.0f), 0.9f)});
        const std::vector<glm::vec4> pixels = Draw(Frame(32, 32), {Model(asset)}, *target);
        // The centre pixel is drawn exactly when z exceeds 2.
        EXPECT_EQ(At(pixels, 32, 16, 16).a > 0.5f, z > 2.0f) << "z " << z;
    }
}

TEST_F(FrameTest, HalfFrameTilesEqualTheWholeFrame) {
    // At 80 % of the half-width the tile's own 1.3 / P00 would clamp the Jacobian.
    const float x = 0.8f * 64.0f / kFocal * 10.0f;
    // x is 5.12, so x/z is 0.512 and the centre lands 51.2 pixels right of the frame's centre:
    // column 115 of the 128-wide frame, inside the right tile.
    const gsa::Asset& asset =
        MakeAsset({MakeSplat({x, 0.0f, 10.0f}, {0.6f, 0.3f, 0.5f}, glm::angleAxis(0.6f, glm::vec3(0, 1, 0)),
                             {0.9f, 0.5f, 0.2f}, 0.9f)});
    auto whole = MakeTarget(mDevice, 128, 64);
    const std::vector<glm::vec4> frame = Draw(Frame(128, 64), {Model(asset)}, *whole);
    auto tileTarget = MakeTarget(mDevice, 64, 64);
    // Each half of the frame is drawn alone into a 64-wide target, keeping the full frame's size
    // but moving the pivot to the tile's first column.
    for (const int pivot : {0, 64}) {
        tq::DrawInfo tile = Frame(128, 64);
        tile.mPivotX = pivot;
        tile.mOutputWidth = 64;
        const std::vector<glm::vec4> pixels = Draw(tile, {Model(asset)}, *tileTarget);
        for (int row = 0; row < 64; ++row) {
            for (int column = 0; column < 64; ++column) {
                const glm::vec4 expected = At(frame, 128, pivot + column, row);
                const glm::vec4 actual = At(pixels, 64, column, row);
                // Quad edges may fall on other pixels: only well-inside values are compared.
                if (expected.a < 0.05f || actual.a < 0.05f) continue;
                for (int k = 0; k < 4; ++k) {
                    ASSERT_NEAR(actual[k], expected[k], 1e-4f) << "pivot " << pivot << " at " << column << "," << row;
                }
            }
        }
    }
    // Confirms the splat does cover the right tile, so the comparison above had pixels to check.
    EXPECT_GT(At(frame, 128, 64 + 51, 32).a, 0.5f);
}

// Both instances come from one ModelInfo but carry model numbers 2 and 3, so each instance record
// must pick its own parameters.
TEST_F(FrameTest, EachInstanceReadsItsOwnRampsAndGradientRows) {
    // One splat drawn twice, side by side: model 2 recoloured by its gradient, model 3 faded out
    // by its opacity ramp.
    const gsa::Asset& asset = MakeAsset({MakeSplat({0, 0, 10}, glm::vec3(0.2f), glm::quat(1, 0, 0, 0),
                                                   {0.2f, 0.2f, 0.2f}, 0.9f)});
    // At z 10 the offsets of ±1 project to ±10 pixels: columns 22 and 42 of the 64-wide frame.
    ModelInfo model("model.ply", &asset);
    for (const int32_t number : {2, 3}) {
        const glm::mat4 place = glm::translate(glm::mat4(1.0f), {number == 2 ? -1.0f : 1.0f, 0.0f, 0.0f});
        model.AddInstance(number, glm::mat4(1.0f), place, glm::inverse(place));
    }
    ModelConstants1& coloured = mParameters.Model(2);
    coloured.model_effects_splatColor_enabled = 1;
    coloured.model_effects_splatColor_blending = 0;
    // Every gradient sample is (0, 0.5, 1), so the result does not depend on where the splat's
    // value falls in the gradient.
    std::fill_n(mParameters.Gradient(2).begin(), splattest::kRampSamples, glm::vec4(0.0f, 0.5f, 1.0f, 1.0f));
    ModelConstants1& faded = mParameters.Model(3);
    faded.model_effects_splatOpacity_enabled = 1;
    faded.model_effects_splatOpacity_minValue = 0.0f;
    faded.model_effects_splatOpacity_maxValue = 1.0f;
    // Every sample of ramp 1 of model 3 is 0, fading that instance to nothing.
    std::fill_n(mParameters.Ramp(3, 1).begin(), splattest::kRampSamples, 0.0f);
    auto target = MakeTarget(mDevice, 64, 32);
    const std::vector<glm::vec4> pixels = Draw(Frame(64, 32), {model}, *target);
    // Colour divided by alpha undoes premultiplication, leaving the gradient colour alone.
    const glm::vec4 left = At(pixels, 64, 22, 16);  // 10 pixels left of the centre
    EXPECT_GT(left.a, 0.5f);
    EXPECT_NEAR(left.r / left.a, 0.0f, 2e-3f);
    EXPECT_NEAR(left.g / left.a, 0.5f, 2e-3f);
    EXPECT_NEAR(left.b / left.a, 1.0f, 2e-3f);
    // Exactly zero, so model 3's ramp removed every contribution at that pixel.
    EXPECT_EQ(At(pixels, 64, 42, 16), glm::vec4(0.0f));
}

// ---------------------------------------------------------------------------------------------
// Z-depth.

TEST_F(FrameTest, ZDepthCompositesTheGreyTimesAlphaSquaredWithAlphaOne) {
    const gsa::Asset& asset = MakeAsset({MakeSplat({0, 0, 10}, {0.5f, 0.5f, 0.1f}, glm::quat(1, 0, 0, 0),
                                                   glm::vec3(0.3f), 0.8f)});
    mParameters.Common()._drawZDepthEnabled = 1;
    mParameters.Common()._zDepthNear = 5.0f;
    mParameters.Common()._zDepthFar = 25.0f;  // grey 0.75 at z 10
    auto target = MakeTarget(mDevice, 32, 32);
    const std::vector<glm::vec4> pixels = Draw(Frame(32, 32), {Model(asset)}, *target);
    const glm::vec4 centre = At(pixels, 32, 16, 16);
    // Opacity after a round trip through half precision, times the Gaussian at the pixel half a
    // pixel off the centre on each axis. The screen variance is (100/10)²·0.25 + 0.3 = 25.3 and
    // the squared offset is 0.5, so the exponent is −0.5·0.5/25.3.
    const float alpha = mtl::HalfToFloat(mtl::FloatToHalf(0.8f)) * std::exp(-2.0f * 0.5f * 0.5f / (2.0f * 25.3f));
    // The grey is weighted by alpha twice: once when it is written and once by compositing.
    EXPECT_NEAR(centre.r, 0.75f * alpha * alpha, 2e-3f);
    EXPECT_EQ(centre.g, centre.r);
    // The composite is opaque everywhere, including pixels nothing covers.
    EXPECT_EQ(centre.a, 1.0f);
    EXPECT_EQ(At(pixels, 32, 0, 0), glm::vec4(0, 0, 0, 1));  // nothing drawn there

    const auto grey = [&](float near, float far) {
        mParameters.Common()._zDepthNear = near;
        mParameters.Common()._zDepthFar = far;
        const glm::vec4 pixel = At(Draw(Frame(32, 32), {Model(asset)}, *target), 32, 16, 16);
        // When alpha is 1, centre.r / 0.75 is alpha², so dividing by it recovers the grey itself.
        return pixel.r / (pixel.a == 1.0f ? centre.r / 0.75f : 1.0f);
    };
    EXPECT_NEAR(grey(15.0f, 30.0f), 1.0f, 1e-3f);  // nearer than near: white
    EXPECT_NEAR(grey(1.0f, 8.0f), 0.0f, 1e-3f);    // farther than far: black
    // With near equal to far, the grey is 1 for depths up to that distance and 0 beyond. The splat
    // at z 10 gives 1 for 10 and 0 for 9.
    EXPECT_NEAR(grey(10.0f, 10.0f), 1.0f, 1e-3f);  // equal distances: 1 up to the near distance
    EXPECT_NEAR(grey(9.0f, 9.0f), 0.0f, 1e-3f);
}

// Follows the Z-depth target through four frames: made on first use, kept at the same size, remade
// at a new width, and left in place once Z-depth is off.
TEST_F(FrameTest, ZDepthTargetIsMadeOnceRemadeOnResizeAndKeptWhenOff) {
    const gsa::Asset& asset = MakeAsset({FixtureSplat()});
    auto small = MakeTarget(mDevice, 32, 32);
    auto large = MakeTarget(mDevice, 48, 32);
    // No target before any frame has asked for Z-depth.
    EXPECT_EQ(Probe::ZDepthTarget(mRenderer), nullptr);
    mParameters.Common()._drawZDepthEnabled = 1;
    Draw(Frame(32, 32), {Model(asset)}, *small);
    const tq::render::Texture* first = Probe::ZDepthTarget(mRenderer);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), "ZDepthRT");
    Draw(Frame(32, 32), {Model(asset)}, *small);
    // Same pointer after a second frame of the same size.
    EXPECT_EQ(Probe::ZDepthTarget(mRenderer), first);
    Draw(Frame(48, 32), {Model(asset)}, *large);
    const tq::render::Texture* resized = Probe::ZDepthTarget(mRenderer);
    // The new target follows the output width, 48, and uses 32-bit float channels.
    EXPECT_EQ(resized->GetDescription().mWidth, 48);
    EXPECT_EQ(resized->GetDescription().mFormat, tq::render::Format::R32G32B32A32_FLOAT);
    mParameters.Common()._drawZDepthEnabled = 0;
    const std::vector<glm::vec4> plain = Draw(Frame(32, 32), {Model(asset)}, *small);
    // Turning Z-depth off keeps the 48-wide target rather than freeing or shrinking it.
    EXPECT_EQ(Probe::ZDepthTarget(mRenderer), resized);
    EXPECT_EQ(Probe::ZDepthTarget(mRenderer)->GetDescription().mWidth, 48);
    // Without the opaque composite, an uncovered pixel keeps the cleared target's alpha.
    EXPECT_LT(At(plain, 32, 0, 0).a, 1.0f);  // drawn straight into the target
}

// ---------------------------------------------------------------------------------------------
// Empty models and failures.

TEST_F(FrameTest, ZeroSplatModelsDrawNothingAndMoveNoRecords) {
    // An asset built from no splats: drawing it must leave every pixel at zero.
    const gsa::Asset& empty = MakeAsset({});
    auto target = MakeTarget(mDevice, 32, 32);
    for (const glm::vec4& pixel : Draw(Frame(32, 32), {Model(empty)}, *target)) {
        ASSERT_EQ(pixel, glm::vec4(0.0f));
    }

    const gsa::Asset& a = MakeAsset(OverlappingSplats(3));
    const gsa::Asset& b = MakeAsset({FixtureSplat()}, 1);
    const std::vector<glm::vec4> without = Draw(Frame(32, 32), {Model(a), Model(b, {glm::mat4(1.0f)}, 3)}, *target);
    // Three splats from a plus one from b give four view-data records, the count downloaded here
    // and below.
    const auto recordsWithout =
        splat_test::Download<SplatViewData>(mDevice, Probe::ViewData(mRenderer).GetBuffer(), 4);
    // Inserting the empty model between a and b must change neither the image nor those four
    // records.
    const std::vector<glm::vec4> with =
        Draw(Frame(32, 32), {Model(a), Model(empty, {glm::mat4(1.0f)}, 2), Model(b, {glm::mat4(1.0f)}, 3)}, *target);
    const auto recordsWith = splat_test::Download<SplatViewData>(mDevice, Probe::ViewData(mRenderer).GetBuffer(), 4);
    EXPECT_EQ(with, without);
    // Compares raw bytes of the records, not just the image.
    EXPECT_EQ(std::memcmp(recordsWith.data(), recordsWithout.data(), 4 * sizeof(SplatViewData)), 0);
    // The empty model still takes its instance index: the last model's record is instance 2.
    EXPECT_EQ(Probe::ViewConstants(mRenderer, 2)._DrawingIndex, 2u);
}

// A frame whose packed parameters lack the CommonCpp structure must fail with that message, and
// the renderer must draw the next frame normally.
TEST_F(FrameTest, MissingCommonStructureFailsAndTheNextFrameCompletes) {
    const gsa::Asset& asset = MakeAsset({FixtureSplat()});
    auto target = MakeTarget(mDevice, 32, 32);
    // Drops the structure from the packed block that Frame points at.
    mParameters.Omit("CommonCpp");
    const tq::DrawInfo broken = Frame(32, 32);
    EXPECT_TQ_FAILURE(mRenderer.SortAndRenderSplats(mDevice, glm::mat4(1.0f), GetProjectionMatrix(broken), broken,
                                                    {Model(asset)}, *target),
                      "Packed parameters structure \"CommonCpp\" not found");
    // A fresh parameter set with every structure present, used for the recovery frame.
    splattest::SplatParameters complete;
    tq::DrawInfo info = Frame(32, 32);
    info.mPackedParameters = &complete.Packed();
    EXPECT_GT(At(Draw(info, {Model(asset)}, *target), 32, 16, 16).a, 0.3f);
}

// ---------------------------------------------------------------------------------------------
// Gizmos.

// A pixel lit by arm `axis` of the pivot cross of an instance at `transform`, found along the arm
// as the frame draws it (half length from the cross-radius formula): one whose centre the arm
// passes within 0.1 pixel of, at least 3 pixels from the pivot and 1 pixel from the other arms.
glm::ivec2 ArmPixel(const tq::DrawInfo& info, const glm::mat4& transform, int axis) {
    // Only the projection is used, matching Frame's camera at the origin looking along +z.
    const glm::dmat4 vp(GetProjectionMatrix(info));
    const glm::dmat4 t(transform);
    const auto clipOf = [&](const glm::dvec3& p) { return vp * t * glm::dvec4(p, 1.0); };
    // Clip space to pixels, with y flipped so row 0 is the top, as At expects.
    const auto screen = [&](const glm::dvec4& clip) {
        return glm::dvec2((clip.x / clip.w + 1) / 2 * info.mOutputWidth, (1 - clip.y / clip.w) / 2 * info.mOutputHeight);
    };
    const glm::dvec4 centre = clipOf(glm::dvec3(0));
    // A clip point 100 / width·w to the right of the pivot with w raised by 1. Carried back to
    // object space, the length of its xyz is taken as the arm's half length.
    const glm::dvec4 shifted(centre.x + centre.w * 100.0 / info.mOutputWidth, centre.y, centre.z, centre.w + 1);
    const double radius = glm::length(glm::dvec3(glm::inverse(t) * glm::inverse(vp) * shifted));
    const glm::dvec2 pivot = screen(centre);
    const auto along = [&](int a, double distance) {
        glm::dvec3 p(0.0);
        p[a] = distance;
        return p;
    };
    // Samples the arm from −radius to +radius in 200001 steps and returns the first pixel that
    // passes every test.
    for (double step = -1.0; step <= 1.0; step += 1e-5) {
        const glm::dvec4 clip = clipOf(along(axis, step * radius));
        // Skips samples behind the camera or outside the clip depth range 0 to w.
        if (clip.w <= 0 || clip.z < 0 || clip.z > clip.w) continue;
        const glm::dvec2 at = screen(clip);
        const glm::dvec2 pixel = glm::floor(at);
        // Keeps only pixels whose centre the arm passes within 0.1 pixel, at least 3 pixels from
        // the pivot and inside the image.
        if (glm::length(at - (pixel + 0.5)) >= 0.1 || glm::length(at - pivot) < 3.0 || pixel.x < 0 || pixel.y < 0 ||
            pixel.x >= info.mOutputWidth || pixel.y >= info.mOutputHeight) {
            continue;
        }
        bool apart = true;
        for (int other = 0; other < 3; ++other) {
            if (other == axis) continue;
            // Screen direction of another arm, taken from a point 1 % of the radius along it.
            const glm::dvec2 direction = glm::normalize(screen(clipOf(along(other, 0.01 * radius))) - pivot);
            const glm::dvec2 d = pixel + 0.5 - pivot;
            // The 2D cross product with a unit direction is the perpendicular distance from that
            // arm's line. The pixel centre must be at least a pixel away from both other arms.
            apart = apart && std::abs(d.x * direction.y - d.y * direction.x) >= 1.0;
        }
        if (apart) return glm::ivec2(pixel);
    }
    // Records a failure but returns (0, 0), so the caller's checks still run.
    ADD_FAILURE() << "no pixel on arm " << axis;
    return {0, 0};
}

// With the only splat cropped away, each arm's pixel must show its tint at 70 % over the
// background, with Z-depth off and on.
TEST_F(FrameTest, PivotArmsAreDrawnInTheirTintsOverTheFrame) {
    const gsa::Asset& asset = MakeAsset({FixtureSplat()});
    // The crop removes the only splat; the pivot's cross remains.
    ModelConstants1& m = mParameters.Model(1);
    // A crop shape centred far from the splat, which the comment above relies on to remove it.
    m.model_crop_shape_enabled = 1;
    m.model_crop_shape_center = glm::vec4(100.0f);
    const int32_t showPivot = 1;
    // Writes 1 into the first four bytes of model 1's CPU-side block to show the pivot cross.
    std::memcpy(mParameters.ModelCpp(1).data(), &showPivot, sizeof showPivot);
    // Turned so that all three arms show.
    const glm::mat4 transform = glm::rotate(glm::rotate(glm::translate(glm::mat4(1.0f), {0.05f, 0.05f, 10.0f}), 0.6f,
                                                        glm::vec3(1, 0, 0)),
                                            0.8f, glm::vec3(0, 1, 0));
    // One tint per axis: x reddish, y greenish, z bluish.
    const glm::vec3 tints[3] = {{1, 0.4f, 0.4f}, {0.4f, 1, 0.4f}, {0.4f, 0.4f, 1}};
    auto target = MakeTarget(mDevice, 32, 32);
    for (int32_t zDepth : {0, 1}) {
        SCOPED_TRACE(zDepth);
        mParameters.Common()._drawZDepthEnabled = zDepth;
        const tq::DrawInfo info = Frame(32, 32);
        const std::vector<glm::vec4> pixels = Draw(info, {Model(asset, {transform})}, *target);
        // Over the cleared splat target, or the composite's opaque black.
        const float background = zDepth == 1 ? 1.0f : 0.0f;
        for (int axis = 0; axis < 3; ++axis) {
            const glm::ivec2 pixel = ArmPixel(info, transform, axis);
            SCOPED_TRACE(testing::Message() << "axis " << axis << " at " << pixel.x << ", " << pixel.y);
            // 0.7 coverage over a black background. Alpha is 0.7 with Z-depth off and 0.7 + 0.3 =
            // 1 with it on; colour is 0.7 × tint either way.
            const glm::vec4 expected(0.7f * tints[axis], 0.7f + 0.3f * background);
            const glm::vec4 actual = At(pixels, 32, pixel.x, pixel.y);
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(actual[k], expected[k], 1e-5f) << "channel " << k;
        }
    }
}

// A shape type of 2 with crop preview on must fail the frame with that message. The next frame,
// with type 0, must draw normally.
TEST_F(FrameTest, UnknownShapeTypeStopsTheFrameAndTheNextOneCompletes) {
    const gsa::Asset& asset = MakeAsset({FixtureSplat()});
    auto target = MakeTarget(mDevice, 32, 32);
    const int32_t cropPreview = 1;
    // Sets the preview flag at its own offset in model 1's CPU-side block; it stays set for the
    // recovery frame too.
    std::memcpy(mParameters.ModelCpp(1).data() + offsetof(ModelCpp, model_crop_shape_preview), &cropPreview,
                sizeof cropPreview);
    // Type 2 is the value the error message below reports as unknown.
    mParameters.Model(1).model_crop_shape_type = 2;
    const tq::DrawInfo broken = Frame(32, 32);
    EXPECT_TQ_FAILURE(mRenderer.SortAndRenderSplats(mDevice, glm::mat4(1.0f), GetProjectionMatrix(broken), broken,
                                                    {Model(asset)}, *target),
                      "Unknown shape type 2");
    // Only the type is restored; the recovery frame still has preview on.
    mParameters.Model(1).model_crop_shape_type = 0;
    EXPECT_GT(At(Draw(Frame(32, 32), {Model(asset)}, *target), 32, 16, 16).a, 0.3f);
}

}  // namespace
