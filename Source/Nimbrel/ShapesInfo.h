#pragma once

#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "Nimbrel/RenderShapesPass.h"

// The gizmo shapes of one frame, by kind.
struct ShapesInfo {
    using ShapeInfo = RenderShapesPass::ShapeInfo;

    // Appends a sphere (type 0) or a box (type 1); any other type fails with
    // "Unknown shape type {}".
    void AddShape(int type, const glm::vec3& center, const glm::vec3& halfSize, const glm::mat4& transform,
                  const glm::vec4& color);

    std::vector<ShapeInfo> mSpheres;
    std::vector<ShapeInfo> mBoxes;
    std::vector<ShapeInfo> mPoints;
    std::vector<ShapeInfo> mYGrids;
};
