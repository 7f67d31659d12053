// The effect camera: focal length, aim rotation and view matrix, and the parameters it reads on
// each host.

#include <cmath>
#include <vector>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "Camera.h"
#include "EffectTestSupport.h"
#include "Parameter/GeneratedParameters.h"
#include "Plugin.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"

namespace {

void ExpectVecNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f) {
    // Checks each component on its own, so a failure reports which component differs.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// The point gets w = 1, so the matrix's translation applies.
glm::vec3 Apply(const glm::mat4& m, const glm::vec3& point) { return glm::vec3(m * glm::vec4(point, 1.0f)); }

TEST(CameraFocalLength, FromTheAngleOfViewAndTheProjectHeight) {
    // The focal length is half the height over the tangent of half the angle; at height 1081 and
    // 90 degrees that is 540.5 / tan 45° = 540.5.
    EXPECT_NEAR(FocalLengthFromAngleOfView(1080, 45.0f), 540.0 / std::tan(glm::radians(22.5)), 1e-2);
    EXPECT_NEAR(FocalLengthFromAngleOfView(1081, 90.0f), 540.5f, 1e-2f);
    const float tiny = FocalLengthFromAngleOfView(1080, 0.001f);
    // Zero and negative angles give the same value as 0.001 degrees: about 540 / tan(0.0005°) ≈
    // 6.19e7.
    EXPECT_EQ(FocalLengthFromAngleOfView(1080, 0.0f), tiny);
    EXPECT_EQ(FocalLengthFromAngleOfView(1080, -30.0f), tiny);
    EXPECT_GT(tiny, 6e7f);
}

TEST(CameraAim, TakesTheDirectionToTheTargetOntoPlusZ) {
    struct Case {
        glm::vec3 translation;
        glm::vec3 target;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 5}},    {{0, 0, 0}, {-3, 0, 0}},  {{1, 2, 3}, {4, -2, 9}},
        {{0, 0, 0}, {0, 7, 0}},    {{0, 1, 0}, {0, -4, 0}},  {{5, 5, 5}, {5, 5, -5}},
    };
    for (const Case& c : cases) {
        const glm::mat4 aim = MakeAimRotation(c.translation, c.target);
        // The normalized direction to the target maps onto +z, and the rotation is orthonormal (A
        // × Aᵀ = I) and proper (determinant 1).
        ExpectVecNear(glm::mat3(aim) * glm::normalize(c.target - c.translation), {0, 0, 1});
        ExpectVecNear(glm::mat3(aim) * glm::transpose(glm::mat3(aim)) * glm::vec3(1, 2, 3), {1, 2, 3});
        EXPECT_NEAR(glm::determinant(glm::mat3(aim)), 1.0f, 1e-5f);
    }
    // Straight ahead: the identity; along -x: -x onto +z; a level target keeps +y up.
    const glm::mat4 ahead = MakeAimRotation({1, 1, 1}, {1, 1, 9});
    // Compares all 16 entries, column by column.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(ahead[i / 4][i % 4], glm::mat4(1.0f)[i / 4][i % 4], 1e-6f);
    ExpectVecNear(glm::mat3(MakeAimRotation({0, 0, 0}, {-2, 0, 0})) * glm::vec3(-1, 0, 0), {0, 0, 1});
    ExpectVecNear(glm::mat3(MakeAimRotation({0, 0, 0}, {3, 0, 4})) * glm::vec3(0, 1, 0), {0, 1, 0});
    // Straight up: the side axis is (-1, 0, 0), so world +x stays camera +x.
    ExpectVecNear(glm::mat3(MakeAimRotation({0, 0, 0}, {0, 2, 0})) * glm::vec3(1, 0, 0), {1, 0, 0});
    // 0.001 apart or closer: no aim.
    EXPECT_EQ(MakeAimRotation({1, 1, 1}, {1.0005f, 1, 1}), glm::mat4(1.0f));
}

TEST(CameraView, TranslationRotationAndPivot) {
    const glm::vec3 t(10, -20, 30);
    // With no rotation, pivot or aim, the view is just a translation by -t.
    EXPECT_EQ(MakeCameraView(t, glm::vec3(0), glm::vec3(0), glm::mat4(1.0f)), glm::translate(glm::mat4(1.0f), -t));
    // A pivot without rotation changes nothing.
    const glm::mat4 pivoted = MakeCameraView(t, glm::vec3(0), {5, 6, 7}, glm::mat4(1.0f));
    ExpectVecNear(Apply(pivoted, {1, 2, 3}), glm::vec3(1, 2, 3) - t, 1e-4f);

    const float h = glm::half_pi<float>();
    // Single axes: Rx(-x), Ry(y), Rz(z).
    ExpectVecNear(Apply(MakeCameraView(glm::vec3(0), {h, 0, 0}, glm::vec3(0), glm::mat4(1.0f)), {0, 1, 0}), {0, 0, -1});
    ExpectVecNear(Apply(MakeCameraView(glm::vec3(0), {0, h, 0}, glm::vec3(0), glm::mat4(1.0f)), {0, 0, 1}), {1, 0, 0});
    ExpectVecNear(Apply(MakeCameraView(glm::vec3(0), {0, 0, h}, glm::vec3(0), glm::mat4(1.0f)), {1, 0, 0}), {0, 1, 0});
    // p + R (A (w - t) - p): the pivot stays where it is.
    const glm::vec3 p(0, 0, 100);
    const glm::mat4 turned = MakeCameraView(glm::vec3(0), {0, h, 0}, p, glm::mat4(1.0f));
    ExpectVecNear(Apply(turned, p), p, 1e-4f);
    // Worked: for w = 0, A(w - t) - p = (0, 0, -100); Ry(π/2) maps that to (-100, 0, 0), and
    // adding p gives (-100, 0, 100).
    ExpectVecNear(Apply(turned, {0, 0, 0}), {-100, 0, 100}, 1e-4f);
    // The aim applies after the translation, before the rotation.
    const glm::mat4 aim = MakeAimRotation(t, t + glm::vec3(-1, 0, 0));
    // w - t = (-4, 0, 0), and an aim toward -x maps that onto +z, giving (0, 0, 4).
    ExpectVecNear(Apply(MakeCameraView(t, glm::vec3(0), glm::vec3(0), aim), t + glm::vec3(-4, 0, 0)), {0, 0, 4});
}

// The instance's own getter, recording the description index of every read in order.
class RecordingGetter final : public tq::ParameterCurrentValueGetter {
public:
    // Built on the plugin's parameter manager and the inner getter's spatial values; every Do*
    // read is forwarded to inner.
    explicit RecordingGetter(const tq::ParameterCurrentValueGetter& inner)
        : ParameterCurrentValueGetter(tq::GetPluginBase().GetParametersManagerBase(), inner.GetSpatialValues()),
          mInner(inner) {}

    using Getter = tq::ParameterCurrentValueGetter;
    template <typename Member>
    auto Log(const tq::ParameterDescription& d, Member member) const {
        mReads.push_back(d.mDescriptionIndex);
        return (mInner.*member)(d);
    }

    int32_t DoGetInt(const tq::ParameterDescription& d) const override { return Log(d, &Getter::DoGetInt); }
    double DoGetDouble(const tq::ParameterDescription& d) const override { return Log(d, &Getter::DoGetDouble); }
    glm::vec2 DoGetVec2(const tq::ParameterDescription& d) const override { return Log(d, &Getter::DoGetVec2); }
    glm::vec3 DoGetVec3(const tq::ParameterDescription& d) const override { return Log(d, &Getter::DoGetVec3); }
    bool DoGetBool(const tq::ParameterDescription& d) const override { return Log(d, &Getter::DoGetBool); }
    std::filesystem::path DoGetFilePath(const tq::ParameterDescription& d) const override {
        return Log(d, &Getter::DoGetFilePath);
    }
    int32_t DoGetEnumValue(const tq::ParameterDescription& d) const override {
        return Log(d, &Getter::DoGetEnumValue);
    }
    std::string DoGetCustomString(const tq::ParameterDescription& d) const override {
        return Log(d, &Getter::DoGetCustomString);
    }

    // Each index once, in the order first read (a 3-D value may be read in parts).
    std::vector<int> Reads() const {
        // Collapses only consecutive repeats: the reads 5, 5, 5, 7, 5 give 5, 7, 5.
        std::vector<int> reads;
        for (const int index : mReads) {
            if (reads.empty() || reads.back() != index) reads.push_back(index);
        }
        return reads;
    }

private:
    const tq::ParameterCurrentValueGetter& mInner;
    // mutable because the overrides that append to it are const.
    mutable std::vector<int> mReads;
};

struct CameraRead {
    tq::CameraInfo mCamera;
    std::vector<int> mReads;
};

// Wraps the current-value getter only, so reads made through the temporal getter are not recorded.
CameraRead ReadCamera(effecttest::AttachedEffect& effect) {
    auto& plugin = static_cast<Plugin&>(tq::GetPluginBase());
    const auto current = plugin.MakeParameterCurrentValueGetter();
    const auto temporal = plugin.MakeParameterTemporalValueGetter();
    RecordingGetter recording(*current);
    CameraRead read{plugin.GetCameraInfo(recording, *temporal), {}};
    read.mReads = recording.Reads();
    return read;
}

TEST(EffectCamera, ReadsOnlyWhatTheHostDefinesInOrder) {
    using namespace ParameterIndex;
    struct Case {
        ofxhost::HostKind kind;
        std::vector<int> reads;
    };
    const Case cases[] = {
        {ofxhost::HostKind::Generic,
         {Camera_clipPlaneNear, Camera_clipPlaneFar, Camera_translation, Camera_angleOfView, Camera_rotation,
          Camera_pivot}},
        {ofxhost::HostKind::Nuke,
         {Camera_clipPlaneNear, Camera_clipPlaneFar, Camera_translation, Camera_focalLength,
          Camera_horizontalAperture, Camera_verticalAperture, Camera_rotation, Camera_pivot}},
        {ofxhost::HostKind::DaVinciResolve,
         {Camera_clipPlaneNear, Camera_clipPlaneFar, Camera_translation, Camera_angleOfView, Camera_rotation,
          Camera_pivot, Camera_useTarget}},
    };
    for (const Case& c : cases) {
        effecttest::AttachedEffect effect(c.kind);
        const CameraRead read = ReadCamera(effect);
        EXPECT_EQ(read.mReads, c.reads) << "host " << static_cast<int>(c.kind);
        EXPECT_EQ(read.mCamera.mCameraType, tq::CameraType::Perspective);
        // mUseNukeParameters is 1 only on Nuke.
        EXPECT_EQ(read.mCamera.mUseNukeParameters, c.kind == ofxhost::HostKind::Nuke ? 1u : 0u);
    }
    // The target is read once its switch is on.
    effecttest::AttachedEffect resolve(ofxhost::HostKind::DaVinciResolve);
    auto& instance = *resolve.Instance();
    instance.GetParam("2155").SetValue({{1}, {}, {}});
    EXPECT_EQ(ReadCamera(resolve).mReads.back(), Camera_target);
}

TEST(EffectCamera, DefaultsOnEachHost) {
    {
        effecttest::AttachedEffect generic(ofxhost::HostKind::Generic);
        const tq::CameraInfo camera = ReadCamera(generic).mCamera;
        // The same value as a 45-degree angle of view at height 1080 in the first test.
        EXPECT_NEAR(camera.mFocalLength, 540.0 / std::tan(glm::radians(22.5)), 1e-2);
        EXPECT_EQ(camera.mNear, 100.0f);
        EXPECT_EQ(camera.mFar, 1000000.0f);
        EXPECT_EQ(camera.mNuke.mHorizontalAperture, 0.0f);
    }
    effecttest::AttachedEffect nuke(ofxhost::HostKind::Nuke);
    const tq::CameraInfo camera = ReadCamera(nuke).mCamera;
    // Nuke defaults come from the focal length and aperture parameters rather than from an angle
    // of view.
    EXPECT_FLOAT_EQ(camera.mFocalLength, 50.0f);
    EXPECT_FLOAT_EQ(camera.mNuke.mHorizontalAperture, 24.576f);
    EXPECT_FLOAT_EQ(camera.mNuke.mVerticalAperture, 18.672f);
}

}  // namespace
