#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "Nimbrel/GaussianSplatAsset.h"

// One distinct model file to draw or export, with its placements in the scene.
struct ModelInfo {
    // One placement of the model. Draw placements leave the export fields at zero, the splat
    // scale at 1 and the band rotations empty.
    struct Instance {
        int32_t mModelNumber = 0;  // 1 to 10: selects the model's packed structures
        glm::mat4 mAlign{1.0f};
        glm::mat4 mTransform{1.0f};
        glm::mat4 mWorldToObject{1.0f};
        glm::mat4 mUnscale{0.0f};
        glm::vec4 mRotation{0.0f};  // quaternion x, y, z, w
        float mSplatScale = 1.0f;
        std::vector<float> mWignerD1;  // 3 × 3 band-1 rotation, row by row
        std::vector<float> mWignerD2;  // 5 × 5
        std::vector<float> mWignerD3;  // 7 × 7
    };

    ModelInfo(std::filesystem::path path, const GaussianSplatAsset::Asset* asset);

    void AddInstance(int32_t modelNumber, const glm::mat4& align, const glm::mat4& transform,
                     const glm::mat4& worldToObject);
    void AddExportInstance(int32_t modelNumber, const glm::mat4& align, const glm::mat4& transform,
                           const glm::mat4& worldToObject, const glm::mat4& unscale, const glm::vec4& rotation,
                           float splatScale, const std::vector<float>& wignerD1,
                           const std::vector<float>& wignerD2, const std::vector<float>& wignerD3);

    std::filesystem::path mPath;
    const GaussianSplatAsset::Asset* mAsset = nullptr;  // not owned
    std::vector<Instance> mInstances;
};
