#include "PluginBase/Render/Render.h"

namespace tq::render {

// The framework's program libraries are registered here as they are written; there are none yet.
void RegisterFrameworkShaders(Render&) {}

}  // namespace tq::render
