#pragma once

#include <filesystem>

#include "Nimbrel/CacheableAsset.h"
#include "PluginBase/ComputeCache/ComputeCacheBase.h"
#include "PluginBase/PluginBase.h"

// The splat effect's plug-in object: it draws the models its parameters name, through its own
// camera, and keeps every loaded model file in its model cache from load to unload.
class Plugin : public tq::PluginBase {
public:
    // Also makes (and Cleanup releases) the model cache.
    void Init() override;
    void Cleanup() override;
    // Every state carries the effect's camera and the host's lights.
    bool NeedCamera(const tq::ParameterCurrentValueGetter& current,
                    const tq::ParameterTemporalValueGetter& temporal) override;
    bool NeedLights(const tq::ParameterCurrentValueGetter& current,
                    const tq::ParameterTemporalValueGetter& temporal) override;
    tq::render::Format GetRenderTargetFormat(tq::PixelChannels channels, tq::ChannelFormat format) override;
    tq::UniquePtr<tq::render::CommandList> Draw(tq::render::Device& device, const tq::DrawInfo& info,
                                                tq::render::Texture& target) override;
    // The effect draws the whole plane.
    tq::RegionOfDefinition GetRegionOfDefinition(const nlohmann::json& preDrawState, const tq::ClipInfoGetter& clips,
                                                 const glm::dvec2& renderScale) override;
    // The camera group's values as a perspective camera (Camera.cpp).
    tq::CameraInfo GetCameraInfo(const tq::ParameterCurrentValueGetter& current,
                                 const tq::ParameterTemporalValueGetter& temporal) const override;
    glm::vec2 GetCameraNearFar(const tq::ParameterCurrentValueGetter& current,
                               const tq::ParameterTemporalValueGetter& temporal) const override;
    tq::UniquePtr<tq::ParametersManagerBase> CreateParametersManager() override;
    nlohmann::json MakePreDrawStateJson(const tq::ParameterCurrentValueGetter& current,
                                        const tq::ParameterTemporalValueGetter& temporal) override;
    // "Model1" to "Model10": each model's file path as an array of its UTF-8 bytes.
    nlohmann::json MakeDrawStateJson(const tq::ParameterCurrentValueGetter& current,
                                     const tq::ParameterTemporalValueGetter& temporal) override;
    void MakeDrawStateBinary(const tq::ParameterCurrentValueGetter& current,
                             const tq::ParameterTemporalValueGetter& temporal,
                             tq::PluginStatePacker& packer) override;
    RenderSettings GetRenderSettings() override;
    void OnLoad() override;
    void OnUnload() override;

    // Scene units per model unit: 10 on Nuke, the project width on DaVinci Resolve, 1000 elsewhere.
    double GetGlobalScale() const;
    // Whether a model's bounding box is shown in scene units (every host but DaVinci Resolve).
    bool ScaleBBox() const;

    // The cached load of the file with those settings, loaded on this thread when missing (or
    // when a failed load's file has changed since).
    tq::ComputeCacheResult<CacheableAsset> GetCachedModel(const std::filesystem::path& path,
                                                          const GaussianSplatAssetCreator::Settings& settings);
    // Whether that load is cached and current; loads nothing.
    bool HasCachedModel(const std::filesystem::path& path, const GaussianSplatAssetCreator::Settings& settings);

    // Asks for a file name and writes the visible scene there as one splat file.
    void Export();

private:
    tq::UniquePtr<tq::ComputeCacheBase> mComputeCache;
};
