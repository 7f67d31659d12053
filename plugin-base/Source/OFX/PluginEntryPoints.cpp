// The process-wide plug-in object and the two functions the bundle exports.

#include <exception>

#include "PluginBase/PluginBase.h"
#include "PluginBase/PluginHooks.h"
#include "desktop/Alert.h"

namespace tq {
namespace {

// A constructor that throws here would kill the host inside its bundle loading; the bundle
// then offers no plug-in and says why.
UniquePtr<PluginBase> CreateProcessPlugin() noexcept {
    try {
        return CreatePlugin();
    } catch (const std::exception& exception) {
        desktop::ShowAlert(GetPluginName(), exception.what());
    } catch (...) {
        desktop::ShowAlert(GetPluginName(), "Unexpected exception");
    }
    return UniquePtr<PluginBase>();
}

UniquePtr<PluginBase> gPlugin = CreateProcessPlugin();

}  // namespace

PluginBase& GetPluginBase() { return *gPlugin; }

}  // namespace tq

extern "C" {

OfxExport int OfxGetNumberOfPlugins(void) { return tq::gPlugin ? 1 : 0; }

OfxExport OfxPlugin* OfxGetPlugin(int nth) {
    return nth == 0 && tq::gPlugin ? tq::gPlugin->GetPluginRecord() : nullptr;
}

}
