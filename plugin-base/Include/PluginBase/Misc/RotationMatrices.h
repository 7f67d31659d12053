#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "PluginBase/HostKinds.h"

namespace tq {

class PluginBase;

// The rotation for three angles (radians) about X, Y and Z, composed in the order the host's own
// 3-D tools use: Nuke Ry·Rx·Rz, DaVinci Resolve Rz·Ry·Rx, any other host Rx·Ry·Rz.
glm::mat4 GetRotationMat(HostKind hostKind, const glm::vec3& angles);

// The inverse of GetRotationMat for the same host and angles.
glm::mat4 GetInvRotationMat(HostKind hostKind, const glm::vec3& angles);

// The rotation of GetRotationMat as a unit quaternion, composed in the same order.
glm::quat GetRotationQuat(HostKind hostKind, const glm::vec3& angles);

// The same, for the host kind of the plug-in's host.
glm::mat4 GetRotationMat(const PluginBase& plugin, const glm::vec3& angles);
glm::mat4 GetInvRotationMat(const PluginBase& plugin, const glm::vec3& angles);
glm::quat GetRotationQuat(const PluginBase& plugin, const glm::vec3& angles);

}  // namespace tq
