#include "Plugin.h"

#include "PluginBase/PluginHooks.h"

namespace tq {

// Value-initialised: the effect's own members start zeroed; destroyed as a Plugin.
UniquePtr<PluginBase> CreatePlugin() { return MakeUnique<Plugin>(); }

}  // namespace tq
