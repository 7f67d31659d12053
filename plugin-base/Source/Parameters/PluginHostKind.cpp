/*
 * Reads the host kind from the plugin base's host description.
 */
#include "PluginBase/Parameters/PluginHostKind.h"

#include "PluginBase/PluginBase.h"

namespace tq {

HostKind GetPluginHostKind() {
    return GetPluginBase().GetHostDescription().mHostKind;
}

}  // namespace tq
