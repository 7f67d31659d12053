#pragma once

#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "Nimbrel/ModelInfo.h"
#include "Nimbrel/RenderShapesPass.h"
#include "PluginBase/PluginState.h"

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

// The gizmos of every instance of the models, in model and instance order: its pivot when
// "ModelCpp{}" shows it, then each shape whose preview is on (crop, colour, opacity, scale,
// displacement, noise), all placed by the instance's Transform. A feathered shape adds a grey
// inner outline at its half size × (1 − feather) unless the feather is above 0.999999 or that
// size is nowhere above 0. Fails for a missing structure or a shape type other than 0 or 1.
ShapesInfo CollectShapes(const tq::PackedParameters& packed, const std::vector<ModelInfo>& models);
