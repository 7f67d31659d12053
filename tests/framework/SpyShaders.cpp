#include "PluginBase/PluginHooks.h"

// The spy registers no GPU programs.
void tq::render::RegisterShaders(Render&) {}
