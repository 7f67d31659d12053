#pragma once

#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "PluginBase/HostKinds.h"
#include "PluginBase/PluginState.h"

// Where one model slot puts its file in the scene: the alignment and transform members of its
// packed "ModelCpp" structure (angles in radians, positions in scene units).
struct ModelPlacement {
    glm::vec3 mAnchor{0.0f};
    float mAlignScale = 1.0f;
    glm::vec3 mAlignRotation{0.0f};
    glm::vec3 mPosition{0.0f};
    float mScale = 1.0f;
    glm::vec3 mAxisScales{1.0f};  // the overall scale times each axis's own, or three times it
    glm::vec3 mRotation{0.0f};

    // Reads the 256-byte structure; a shorter one fails.
    static ModelPlacement Read(const tq::PackedParameters::PackedStruct& modelCpp);
};

// Whether the slot's packed "ModelConstants" structure shows its model.
bool IsModelShown(const tq::PackedParameters::PackedStruct& modelConstants);

// The placement's matrices: Align takes file units into scene units about the anchor, Transform
// places the model, WorldToObject undoes both. Scales of 0 are inverted as 1e-6, keeping
// WorldToObject finite.
struct InstanceMatrices {
    glm::mat4 mAlign{1.0f};
    glm::mat4 mTransform{1.0f};
    glm::mat4 mWorldToObject{1.0f};
};

InstanceMatrices MakeInstanceMatrices(const ModelPlacement& placement, double globalScale, tq::HostKind hostKind);

// What an exported splat needs beyond the matrices: back to file units about the frame's
// centre, the whole rotation as a quaternion (x, y, z, w), the splat size factor and the
// rotations of spherical-harmonics bands 1 to 3 (row by row).
struct ExportTransforms {
    glm::mat4 mUnscale{0.0f};
    glm::vec4 mRotation{0.0f};
    float mSplatScale = 1.0f;
    std::vector<float> mWignerD1;
    std::vector<float> mWignerD2;
    std::vector<float> mWignerD3;
};

ExportTransforms MakeExportTransforms(const ModelPlacement& placement, double globalScale,
                                      std::pair<int32_t, int32_t> sceneSize, tq::HostKind hostKind);
