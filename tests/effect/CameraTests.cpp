// The effect camera: focal length, aim rotation and view matrix, and the parameters it reads on
// each host.

#include <cmath>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "Camera.h"

namespace {

void ExpectVecNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

glm::vec3 Apply(const glm::mat4& m, const glm::vec3& point) { return glm::vec3(m * glm::vec4(point, 1.0f)); }

TEST(CameraFocalLength, FromTheAngleOfViewAndTheProjectHeight) {
    EXPECT_NEAR(FocalLengthFromAngleOfView(1080, 45.0f), 540.0 / std::tan(glm::radians(22.5)), 1e-2);
    EXPECT_NEAR(FocalLengthFromAngleOfView(1081, 90.0f), 540.5f, 1e-2f);
    const float tiny = FocalLengthFromAngleOfView(1080, 0.001f);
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
        ExpectVecNear(glm::mat3(aim) * glm::normalize(c.target - c.translation), {0, 0, 1});
        ExpectVecNear(glm::mat3(aim) * glm::transpose(glm::mat3(aim)) * glm::vec3(1, 2, 3), {1, 2, 3});
        EXPECT_NEAR(glm::determinant(glm::mat3(aim)), 1.0f, 1e-5f);
    }
    // Straight ahead: the identity; along -x: -x onto +z; a level target keeps +y up.
    const glm::mat4 ahead = MakeAimRotation({1, 1, 1}, {1, 1, 9});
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
    ExpectVecNear(Apply(turned, {0, 0, 0}), {-100, 0, 100}, 1e-4f);
    // The aim applies after the translation, before the rotation.
    const glm::mat4 aim = MakeAimRotation(t, t + glm::vec3(-1, 0, 0));
    ExpectVecNear(Apply(MakeCameraView(t, glm::vec3(0), glm::vec3(0), aim), t + glm::vec3(-4, 0, 0)), {0, 0, 4});
}

}  // namespace
