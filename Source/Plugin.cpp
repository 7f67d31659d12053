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
