#pragma once

#include <string>

namespace tq {

// "v{major}.{minor}.{bug}" from the effect's version hooks, followed by "beta" for a beta.
std::string GetVersionString();

}  // namespace tq
