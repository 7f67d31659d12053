#include "Plugin.h"

#include "Parameter/ParametersManager.h"
#include "PluginBase/PluginHooks.h"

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
