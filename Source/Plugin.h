#pragma once

#include "PluginBase/PluginBase.h"

// The splat effect's plug-in object.
class Plugin : public tq::PluginBase {
public:
    tq::UniquePtr<tq::ParametersManagerBase> CreateParametersManager() override;
    RenderSettings GetRenderSettings() override;
    tq::render::Format GetRenderTargetFormat(tq::PixelChannels channels, tq::ChannelFormat format) override;
    tq::UniquePtr<tq::render::CommandList> Draw(tq::render::Device& device, const tq::DrawInfo& info,
                                                tq::render::Texture& target) override;
    // The camera and its parameters are not part of the effect yet: no camera, no lights.
    bool NeedCamera(const tq::ParameterCurrentValueGetter& current,
                    const tq::ParameterTemporalValueGetter& temporal) override;
    bool NeedLights(const tq::ParameterCurrentValueGetter& current,
                    const tq::ParameterTemporalValueGetter& temporal) override;
    // The effect draws the whole plane.
    tq::RegionOfDefinition GetRegionOfDefinition(const nlohmann::json& preDrawState, const tq::ClipInfoGetter& clips,
                                                 const glm::dvec2& renderScale) override;
    nlohmann::json MakePreDrawStateJson(const tq::ParameterCurrentValueGetter& current,
                                        const tq::ParameterTemporalValueGetter& temporal) override;
    nlohmann::json MakeDrawStateJson(const tq::ParameterCurrentValueGetter& current,
                                     const tq::ParameterTemporalValueGetter& temporal) override;
    void MakeDrawStateBinary(const tq::ParameterCurrentValueGetter& current,
                             const tq::ParameterTemporalValueGetter& temporal,
                             tq::PluginStatePacker& packer) override;
};
