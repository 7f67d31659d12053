/*
 * Builds rotation matrices and quaternions from three Euler angles in radians, composed in the
 * order each host kind uses. The inverse matrix is built directly from negated angles in reverse
 * order rather than by a general inversion. The overloads taking a PluginBase only look up its
 * host kind.
 */
#include "PluginBase/Misc/RotationMatrices.h"

#include <cmath>

#include "PluginBase/PluginBase.h"

namespace tq {

namespace {

// Right-handed rotations of column vectors; glm indexes [column][row].
glm::mat4 RotationX(float angle) {
    // Positive angles turn y toward z: at π/2, column 1 (the image of y) becomes (0, 0, 1).
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    glm::mat4 m(1.0f);
    m[1][1] = c;
    m[1][2] = s;
    m[2][1] = -s;
    m[2][2] = c;
    return m;
}

glm::mat4 RotationY(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    glm::mat4 m(1.0f);
    m[0][0] = c;
    m[0][2] = -s;
    m[2][0] = s;
    m[2][2] = c;
    return m;
}

glm::mat4 RotationZ(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    glm::mat4 m(1.0f);
    m[0][0] = c;
    m[0][1] = s;
    m[1][0] = -s;
    m[1][1] = c;
    return m;
}

// The host's order of the three elementary rotations, for matrices and quaternions alike.
template <typename Rotation>
Rotation Compose(HostKind hostKind, const Rotation& rx, const Rotation& ry, const Rotation& rz) {
    // For column vectors the rightmost factor acts first. The first named host applies z, then x,
    // then y; the second applies x, then y, then z; every other host applies z, then y, then x.
    switch (hostKind) {
        case HostKind::Nuke: return ry * rx * rz;
        case HostKind::DaVinciResolve: return rz * ry * rx;
        default: return rx * ry * rz;
    }
}

// The inverse applies the inverted factors in reverse order.
glm::mat4 ComposeInverse(HostKind hostKind, const glm::mat4& rxInv, const glm::mat4& ryInv, const glm::mat4& rzInv) {
    // Each case is the exact reverse of the matching Compose case, and rotating by a negated angle
    // undoes that axis.
    switch (hostKind) {
        case HostKind::Nuke: return rzInv * rxInv * ryInv;
        case HostKind::DaVinciResolve: return rxInv * ryInv * rzInv;
        default: return rzInv * ryInv * rxInv;
    }
}

}  // namespace

glm::mat4 GetRotationMat(HostKind hostKind, const glm::vec3& angles) {
    return Compose(hostKind, RotationX(angles.x), RotationY(angles.y), RotationZ(angles.z));
}

glm::mat4 GetInvRotationMat(HostKind hostKind, const glm::vec3& angles) {
    return ComposeInverse(hostKind, RotationX(-angles.x), RotationY(-angles.y), RotationZ(-angles.z));
}

glm::quat GetRotationQuat(HostKind hostKind, const glm::vec3& angles) {
    // angleAxis uses the same right-handed sense as RotationX to RotationZ, and quaternion
    // products compose like the matrices, so this rotates as GetRotationMat does.
    return Compose(hostKind, glm::angleAxis(angles.x, glm::vec3(1.0f, 0.0f, 0.0f)),
                   glm::angleAxis(angles.y, glm::vec3(0.0f, 1.0f, 0.0f)),
                   glm::angleAxis(angles.z, glm::vec3(0.0f, 0.0f, 1.0f)));
}

glm::mat4 GetRotationMat(const PluginBase& plugin, const glm::vec3& angles) {
    return GetRotationMat(plugin.GetHostDescription().mHostKind, angles);
}

glm::mat4 GetInvRotationMat(const PluginBase& plugin, const glm::vec3& angles) {
    return GetInvRotationMat(plugin.GetHostDescription().mHostKind, angles);
}

glm::quat GetRotationQuat(const PluginBase& plugin, const glm::vec3& angles) {
    return GetRotationQuat(plugin.GetHostDescription().mHostKind, angles);
}

}  // namespace tq
