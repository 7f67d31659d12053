#include "PluginBase/PluginHooks.h"
#include "PluginBase/Render/Render.h"

// The effect embeds no script and no GPU program yet: its scripts come with its packs and its
// programs with the splat renderer.
void tq::RegisterTextFiles(TextFileLoader&) {}

void tq::render::RegisterShaders(Render&) {}
