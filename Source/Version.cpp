/*
 * Reports version 1.3.0, a release rather than a beta, through the tq plug-in hooks.
 */
#include "PluginBase/PluginHooks.h"

namespace tq {

int GetMajorVersion() { return 1; }

int GetMinorVersion() { return 3; }

int GetBugVersion() { return 0; }

bool IsBetaVersion() { return false; }

}  // namespace tq
