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
};
