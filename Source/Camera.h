#pragma once

#include <cstdint>

#include <glm/glm.hpp>

// The effect camera's pieces: it looks along +z of camera space, keeps world +y up and turns
// about its pivot.

// The rotation whose rows are -s, u and f: it takes the direction from the camera towards the
// target onto +z. The identity when the two are 0.001 apart or closer. A target straight above
// or below takes the straight-ahead side axis (-1, 0, 0).
glm::mat4 MakeAimRotation(const glm::vec3& translation, const glm::vec3& target);

// T(p) · Rx(-x) · Ry(y) · Rz(z) · T(-p) · aim · T(-t), rotation in radians.
glm::mat4 MakeCameraView(const glm::vec3& translation, const glm::vec3& rotation, const glm::vec3& pivot,
                         const glm::mat4& aim);

// The focal length in pixels for a vertical angle of view in degrees (at least 0.001) over a
// project of that height.
float FocalLengthFromAngleOfView(int32_t projectHeight, float angleOfView);
