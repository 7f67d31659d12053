#pragma once

#include "PluginBase/PluginBaseOFX.h"

namespace tq {

// The host kind of the process-wide plug-in object, read when the parameters are loaded.
HostKind GetPluginHostKind();

}  // namespace tq
