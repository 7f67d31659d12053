// The projection of a tile: frame and tile placement, render scale, origin, Nuke film back, the
// orthographic form and the camera checks.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PluginBase/Exception.h"
#include "Render.h"

namespace {

using ::testing::HasSubstr;

constexpr float kFocal = 100.0f;

// A 200 × 100 frame drawn whole at render scale 1, near 1 and far 3.
tq::DrawInfo FullFrame(tq::NativeOrigin origin = tq::NativeOrigin::BottomLeft) {
    tq::DrawInfo info;
    info.mFullWidth = 200;
    info.mFullHeight = 100;
    info.mScaleX = info.mScaleY = 1.0f;
    info.mOutputWidth = 200;
    info.mOutputHeight = 100;
    info.mNativeOrigin = origin;
    info.mCameraInfo.mCameraType = tq::CameraType::Perspective;
    info.mCameraInfo.mFocalLength = kFocal;
    info.mCameraInfo.mNear = 1.0f;
    info.mCameraInfo.mFar = 3.0f;
    return info;
}

// Normalised x, y of a camera-space point.
glm::vec2 Project(const glm::mat4& m, const glm::vec3& p) {
    const glm::vec4 clip = m * glm::vec4(p, 1.0f);
    return glm::vec2(clip) / clip.w;
}

void ExpectFailure(const tq::DrawInfo& info, const std::string& message) {
    try {
        GetProjectionMatrix(info);
        ADD_FAILURE() << "no exception for " << message;
    } catch (const tq::Exception& exception) {
        EXPECT_EQ(exception.GetCode(), 1);
        EXPECT_THAT(exception.what(), HasSubstr(message));
    }
}

TEST(ProjectionTest, WholeFrameCentresTheAxisAndMapsDepthFromMinusOneToOne) {
    const glm::mat4 m = GetProjectionMatrix(FullFrame());
    EXPECT_FLOAT_EQ(m[0][0], 2.0f * kFocal / 200.0f);
    EXPECT_FLOAT_EQ(m[1][1], 2.0f * kFocal / 100.0f);
    EXPECT_FLOAT_EQ(m[2][0], 0.0f);
    EXPECT_FLOAT_EQ(m[2][1], 0.0f);
    EXPECT_FLOAT_EQ(m[2][2], 2.0f);
    EXPECT_FLOAT_EQ(m[3][2], -3.0f);
    EXPECT_FLOAT_EQ(m[2][3], 1.0f);
    EXPECT_FLOAT_EQ(m[3][3], 0.0f);
    const glm::vec4 nearPoint = m * glm::vec4(0, 0, 1, 1);
    const glm::vec4 farPoint = m * glm::vec4(0, 0, 3, 1);
    EXPECT_FLOAT_EQ(nearPoint.z / nearPoint.w, -1.0f);
    EXPECT_FLOAT_EQ(farPoint.z / farPoint.w, 1.0f);
}

TEST(ProjectionTest, TilesSpanMinusOneToOneOverTheirOwnPixels) {
    tq::DrawInfo right = FullFrame();
    right.mPivotX = 100;
    right.mOutputWidth = 100;
    const glm::mat4 m = GetProjectionMatrix(right);
    EXPECT_FLOAT_EQ(m[0][0], 4.0f * kFocal / 200.0f);
    EXPECT_FLOAT_EQ(m[2][0], -1.0f);
    // The frame's centre column is the tile's left edge; its right edge is 100 pixels on.
    EXPECT_FLOAT_EQ(Project(m, {0, 0, 2}).x, -1.0f);
    EXPECT_FLOAT_EQ(Project(m, {2.0f * 100.0f / kFocal, 0, 2}).x, 1.0f);

    // Render scale 0.5: pivot and size halved give the same matrix.
    tq::DrawInfo half = right;
    half.mScaleX = half.mScaleY = 0.5f;
    half.mPivotX = 50;
    half.mOutputWidth = 50;
    half.mOutputHeight = 50;
    const glm::mat4 scaled = GetProjectionMatrix(half);
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) EXPECT_FLOAT_EQ(scaled[c][r], m[c][r]) << c << "," << r;
    }
}

TEST(ProjectionTest, TopLeftOriginFlipsTheRows) {
    tq::DrawInfo bottom = FullFrame(tq::NativeOrigin::BottomLeft);
    bottom.mPivotY = 20;
    bottom.mOutputHeight = 30;
    tq::DrawInfo top = bottom;
    top.mNativeOrigin = tq::NativeOrigin::TopLeft;
    const glm::mat4 b = GetProjectionMatrix(bottom);
    const glm::mat4 t = GetProjectionMatrix(top);
    EXPECT_NE(b[2][1], 0.0f);
    EXPECT_FLOAT_EQ(t[1][1], -b[1][1]);
    EXPECT_FLOAT_EQ(t[2][1], -b[2][1]);
    EXPECT_FLOAT_EQ(t[0][0], b[0][0]);
}

TEST(ProjectionTest, NukeAperturesTurnFilmUnitsIntoPixels) {
    tq::DrawInfo info = FullFrame();
    info.mCameraInfo.mUseNukeParameters = 1;
    info.mCameraInfo.mFocalLength = 50.0f;  // millimetres
    info.mCameraInfo.mNuke.mHorizontalAperture = 24.0f;
    info.mCameraInfo.mNuke.mVerticalAperture = 12.0f;
    const glm::mat4 m = GetProjectionMatrix(info);
    // Column W/2 + (f / kx)·x/z with kx = 24 / 200: x/z = 0.12 lies 50 pixels right of the centre;
    // with ky = 12 / 100, y/z = 0.06 lies 25 rows up.
    const glm::vec2 ndc = Project(m, {0.24f, 0.12f, 2.0f});
    EXPECT_NEAR(ndc.x, 50.0f / 100.0f, 1e-6f);
    EXPECT_NEAR(ndc.y, 25.0f / 50.0f, 1e-6f);
}

TEST(ProjectionTest, OrthographicPlacesTilesAsThePerspectiveDoes) {
    tq::DrawInfo right = FullFrame();
    right.mCameraInfo.mCameraType = tq::CameraType::Orthographic;
    right.mPivotX = 100;
    right.mOutputWidth = 100;
    right.mCameraInfo.mNear = 2.0f;
    right.mCameraInfo.mFar = 6.0f;
    const glm::mat4 m = GetProjectionMatrix(right);
    EXPECT_FLOAT_EQ(m[0][0], 2.0f / 100.0f);
    EXPECT_FLOAT_EQ(m[1][1], 2.0f / 100.0f);
    EXPECT_FLOAT_EQ(m[3][0], -1.0f);
    EXPECT_FLOAT_EQ(m[3][1], 0.0f);
    EXPECT_FLOAT_EQ(m[2][2], 0.25f);
    EXPECT_FLOAT_EQ(m[3][2], -0.5f);
    EXPECT_FLOAT_EQ(m[3][3], 1.0f);
    EXPECT_FLOAT_EQ(m[2][3], 0.0f);
    // The frame's centre is the tile's left edge; depth runs 0 to 1 from near to far.
    EXPECT_FLOAT_EQ((m * glm::vec4(0, 0, 2, 1)).x, -1.0f);
    EXPECT_FLOAT_EQ((m * glm::vec4(100, 0, 2, 1)).x, 1.0f);
    EXPECT_FLOAT_EQ((m * glm::vec4(0, 0, 2, 1)).z, 0.0f);
    EXPECT_FLOAT_EQ((m * glm::vec4(0, 0, 6, 1)).z, 1.0f);
}

TEST(ProjectionTest, FailuresNameTheirCause) {
    // The centre origin is refused before the camera type is looked at.
    for (const int type : {0, 1, 2, 3}) {
        tq::DrawInfo info = FullFrame(tq::NativeOrigin::Center);
        info.mCameraInfo.mCameraType = tq::CameraType(type);
        ExpectFailure(info, "Unsupported native origin tq::NativeOrigin::Center.");
    }
    tq::DrawInfo unknown = FullFrame();
    unknown.mCameraInfo.mCameraType = tq::CameraType(3);
    ExpectFailure(unknown, "Unknown camera type of 3");

    tq::DrawInfo flat = FullFrame();
    flat.mCameraInfo.mNear = flat.mCameraInfo.mFar = 10.0f;
    ExpectFailure(flat, "Camera clip planes must differ: near 10 and far 10.");
    flat.mCameraInfo.mCameraType = tq::CameraType::Orthographic;
    ExpectFailure(flat, "Camera clip planes must differ: near 10 and far 10.");

    tq::DrawInfo noAperture = FullFrame();
    noAperture.mCameraInfo.mUseNukeParameters = 1;
    noAperture.mCameraInfo.mNuke.mHorizontalAperture = 24.0f;
    ExpectFailure(noAperture, "Camera apertures must not be 0.");
}

}  // namespace
