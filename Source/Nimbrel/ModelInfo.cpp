/*
 * Holds one model file's path, its borrowed asset and its placements: AddInstance sets the model
 * number and the three draw matrices only, leaving the export fields at their defaults, while
 * AddExportInstance fills every field.
 */
#include "Nimbrel/ModelInfo.h"

ModelInfo::ModelInfo(std::filesystem::path path, const GaussianSplatAsset::Asset* asset)
    : mPath(std::move(path)), mAsset(asset) {}

void ModelInfo::AddInstance(int32_t modelNumber, const glm::mat4& align, const glm::mat4& transform,
                            const glm::mat4& worldToObject) {
    Instance& instance = mInstances.emplace_back();
    instance.mModelNumber = modelNumber;
    instance.mAlign = align;
    instance.mTransform = transform;
    instance.mWorldToObject = worldToObject;
}

void ModelInfo::AddExportInstance(int32_t modelNumber, const glm::mat4& align, const glm::mat4& transform,
                                  const glm::mat4& worldToObject, const glm::mat4& unscale,
                                  const glm::vec4& rotation, float splatScale, const std::vector<float>& wignerD1,
                                  const std::vector<float>& wignerD2, const std::vector<float>& wignerD3) {
    // Braced initialisation follows Instance's member order, and four of these arguments are
    // glm::mat4, so reordering those members would swap matrices without any compile error.
    mInstances.push_back(
        {modelNumber, align, transform, worldToObject, unscale, rotation, splatScale, wignerD1, wignerD2, wignerD3});
}
