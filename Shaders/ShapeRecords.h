#pragma once

// GPU records of the shape gizmos, shared by the gizmo pass (C++ side) and its vertex programs.

#include <cstddef>
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace tq::shaders::gizmo {

// One shape as the vertex programs read it (the buffer of shapes), 108 bytes of floats.
struct ShapeShaderInfo {
    glm::mat4 transform;  // shape space to world, column by column
    glm::vec4 color;
    glm::vec3 center;    // shape space
    glm::vec3 halfSize;  // shape space
    float crossRadius;   // half length of each cross arm, in shape space
};
static_assert(sizeof(ShapeShaderInfo) == 108);
static_assert(offsetof(ShapeShaderInfo, transform) == 0 && offsetof(ShapeShaderInfo, color) == 64 &&
              offsetof(ShapeShaderInfo, center) == 80 && offsetof(ShapeShaderInfo, halfSize) == 92 &&
              offsetof(ShapeShaderInfo, crossRadius) == 104);

// The vertex programs' constants; stored padded to 256 bytes.
struct ShapeConstantsWithoutPadding {
    glm::mat4 viewProjection;  // projection × view
    uint32_t circleDotsCount;  // segments of a sphere's circle
    uint32_t gridCellsX;
    uint32_t gridCellsZ;
};
static_assert(sizeof(ShapeConstantsWithoutPadding) == 76);
static_assert(offsetof(ShapeConstantsWithoutPadding, viewProjection) == 0 &&
              offsetof(ShapeConstantsWithoutPadding, circleDotsCount) == 64 &&
              offsetof(ShapeConstantsWithoutPadding, gridCellsX) == 68 &&
              offsetof(ShapeConstantsWithoutPadding, gridCellsZ) == 72);

}  // namespace tq::shaders::gizmo
