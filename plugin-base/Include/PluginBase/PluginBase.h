#pragma once

#include "PluginBase/PluginBaseOFX.h"

namespace tq {

// The class the effect derives from; names the plug-in's type without naming the host API.
class PluginBase : public PluginBaseOFX {};

// The process-wide plug-in object, from bundle load to process exit.
PluginBase& GetPluginBase();

}  // namespace tq
