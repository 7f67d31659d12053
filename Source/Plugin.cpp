#include "Plugin.h"

#include "Parameter/ParametersManager.h"
#include "PluginBase/PluginHooks.h"
#include "PluginBase/Render/CommandQueue.h"

// Splats are drawn in half floats for 8-bit and half outputs, 16-bit unorm for 16-bit unsigned
// outputs and floats otherwise; the channels do not matter.
tq::render::Format Plugin::GetRenderTargetFormat(tq::PixelChannels, tq::ChannelFormat format) {
    using tq::render::Format;
    switch (format) {
    case tq::ChannelFormat::U8:
    case tq::ChannelFormat::F16:
        return Format::R16G16B16A16_FLOAT;
    case tq::ChannelFormat::U16:
        return Format::R16G16B16A16_UNORM;
    default:
        return Format::R32G32B32A32_FLOAT;
    }
}

// No model is shown yet (the splat renderer is not part of the effect so far): nothing to draw,
// which the framework turns into transparent black.
tq::UniquePtr<tq::render::CommandList> Plugin::Draw(tq::render::Device&, const tq::DrawInfo&, tq::render::Texture&) {
    return nullptr;
}

bool Plugin::NeedCamera(const tq::ParameterCurrentValueGetter&, const tq::ParameterTemporalValueGetter&) {
    return false;
}

bool Plugin::NeedLights(const tq::ParameterCurrentValueGetter&, const tq::ParameterTemporalValueGetter&) {
    return false;
}

tq::RegionOfDefinition Plugin::GetRegionOfDefinition(const nlohmann::json&, const tq::ClipInfoGetter&,
                                                     const glm::dvec2&) {
    return {tq::RegionOfDefinition::Infinite, {}};
}

nlohmann::json Plugin::MakePreDrawStateJson(const tq::ParameterCurrentValueGetter&,
                                            const tq::ParameterTemporalValueGetter&) {
    return nullptr;
}

// The model paths are parameters the effect does not define yet: no model is named.
nlohmann::json Plugin::MakeDrawStateJson(const tq::ParameterCurrentValueGetter&,
                                         const tq::ParameterTemporalValueGetter&) {
    return nlohmann::json::object();
}

void Plugin::MakeDrawStateBinary(const tq::ParameterCurrentValueGetter&, const tq::ParameterTemporalValueGetter&,
                                 tq::PluginStatePacker&) {}

tq::UniquePtr<tq::ParametersManagerBase> Plugin::CreateParametersManager() {
    return tq::MakeUnique<ParametersManager>();
}

Plugin::RenderSettings Plugin::GetRenderSettings() {
    RenderSettings settings;
    settings.mCbvSrvUavHeapSize = 1024;
    settings.mRenderTargetHeapSize = 32;
    settings.mSamplerHeapSize = 128;
    return settings;
}

namespace tq {

// Value-initialised: the effect's own members start zeroed; destroyed as a Plugin.
UniquePtr<PluginBase> CreatePlugin() { return MakeUnique<Plugin>(); }

}  // namespace tq
