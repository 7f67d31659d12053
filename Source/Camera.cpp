/*
 * Builds the camera the host renders with. GetCameraInfo reads the camera parameters and takes the
 * near and far planes from GetCameraNearFar. It sets the focal length from the Nuke parameters or,
 * on other hosts, from the angle of view through FocalLengthFromAngleOfView. It composes the view
 * with MakeCameraView, optionally preceded by a MakeAimRotation toward a target.
 */
#include "Camera.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "Parameter/GeneratedParameters.h"
#include "Plugin.h"
#include "PluginBase/Misc/RotationMatrices.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"

glm::mat4 MakeAimRotation(const glm::vec3& translation, const glm::vec3& target) {
    const glm::vec3 towards = target - translation;
    if (glm::length(towards) <= 0.001f) {
        return glm::mat4(1.0f);
    }
    const glm::vec3 f = glm::normalize(towards);
    // Squared length of f's xz part; s lies in the xz plane at right angles to f, so world +y
    // stays up. Example: f = (0, 0, 1) gives s = (-1, 0, 0) and u = (0, 1, 0), so the rows -s, u,
    // f form the identity.
    const float horizontal = f.x * f.x + f.z * f.z;
    const glm::vec3 s = horizontal < 1e-12f ? glm::vec3(-1.0f, 0.0f, 0.0f)
                                            : glm::vec3(-f.z, 0.0f, f.x) / std::sqrt(horizontal);
    const glm::vec3 u = glm::cross(s, f);
    glm::mat4 aim(1.0f);
    // glm indexes [column][row], so these writes make -s, u and f the rows; being orthonormal,
    // they take f onto +z.
    for (int column = 0; column < 3; ++column) {
        aim[column][0] = -s[column];
        aim[column][1] = u[column];
        aim[column][2] = f[column];
    }
    return aim;
}

// Rx(-x) · Ry(y) · Rz(z) is the generic host's composition of (-x, y, z).
glm::mat4 MakeCameraView(const glm::vec3& translation, const glm::vec3& rotation, const glm::vec3& pivot,
                         const glm::mat4& aim) {
    const glm::mat4 turn = tq::GetRotationMat(tq::HostKind::Generic, glm::vec3(-rotation.x, rotation.y, rotation.z));
    // Read right to left on a world point: move the camera to the origin, aim it, then turn about
    // the pivot in camera space.
    return glm::translate(glm::mat4(1.0f), pivot) * turn * glm::translate(glm::mat4(1.0f), -pivot) * aim *
           glm::translate(glm::mat4(1.0f), -translation);
}

float FocalLengthFromAngleOfView(int32_t projectHeight, float angleOfView) {
    const float halfHeight = static_cast<float>(static_cast<double>(projectHeight) * 0.5);
    // Degrees become radians, and the angle is halved for the half height. Example: height 1080
    // and 90 degrees give 540 / tan(45°) = 540. The 0.001 floor keeps tan away from zero.
    return halfHeight / std::tan(std::max(0.001f, angleOfView) * 0.017453292f * 0.5f);
}

glm::vec2 Plugin::GetCameraNearFar(const tq::ParameterCurrentValueGetter& current,
                                   const tq::ParameterTemporalValueGetter& temporal) const {
    const auto parameters = MakeParameters(current, temporal);
    const float nearPlane = parameters->Camera.clipPlaneNear.Get();
    // x is near and y is far, passed through as the parameters hold them.
    return {nearPlane, parameters->Camera.clipPlaneFar.Get()};
}

// Reads only what the host defines: the angle of view everywhere but on Nuke, which gives a
// focal length and a film back instead, and the target on DaVinci Resolve alone.
tq::CameraInfo Plugin::GetCameraInfo(const tq::ParameterCurrentValueGetter& current,
                                     const tq::ParameterTemporalValueGetter& temporal) const {
    const tq::HostKind hostKind = GetHostDescription().mHostKind;
    const auto parameters = MakeParameters(current, temporal);
    auto& values = parameters->Camera;
    tq::CameraInfo camera;
    camera.mCameraType = tq::CameraType::Perspective;
    const glm::vec2 nearFar = GetCameraNearFar(current, temporal);
    camera.mNear = nearFar.x;
    camera.mFar = nearFar.y;
    const glm::vec3 translation = values.translation.Get();
    if (hostKind == tq::HostKind::Nuke) {
        camera.mFocalLength = values.focalLength.Get();
        // Tells the host to use the focal length with the apertures below instead of a pixel focal
        // length.
        camera.mUseNukeParameters = 1;
        camera.mNuke.mHorizontalAperture = values.horizontalAperture.Get();
        camera.mNuke.mVerticalAperture = values.verticalAperture.Get();
    } else {
        // The second member of the scene size is the project height in pixels.
        const int32_t projectHeight = GetSceneSize().second;
        camera.mFocalLength = FocalLengthFromAngleOfView(projectHeight, values.angleOfView.Get());
    }
    const glm::vec3 rotation = values.rotation.Get();
    const glm::vec3 pivot = values.pivot.Get();
    glm::mat4 aim(1.0f);
    // On every other host, or with the target off, aim stays the identity and only the pivot
    // rotation and translation apply.
    if (hostKind == tq::HostKind::DaVinciResolve && values.useTarget.Get()) {
        aim = MakeAimRotation(translation, values.target.Get());
    }
    camera.mView = MakeCameraView(translation, rotation, pivot, aim);
    return camera;
}
