/*
 * Formats the version as v{major}.{minor}.{bug}, with "beta" appended directly, without a
 * separator, for beta builds.
 */
#include "PluginBase/Version.h"

#include <fmt/format.h>

#include "PluginBase/PluginHooks.h"

namespace tq {

std::string GetVersionString() {
    return fmt::format("v{}.{}.{}{}", GetMajorVersion(), GetMinorVersion(), GetBugVersion(),
                       IsBetaVersion() ? "beta" : "");
}

}  // namespace tq
