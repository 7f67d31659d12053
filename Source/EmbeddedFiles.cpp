#include "EffectPrograms.h"
#include "PluginBase/PluginHooks.h"
#include "PluginBase/Render/EmbeddedPrograms.h"
#include "PluginBase/Render/Render.h"

// The effect embeds no script yet: its scripts come with its packs.
void tq::RegisterTextFiles(TextFileLoader&) {}

void tq::render::RegisterShaders(Render& render) { RegisterProgramList<kEffectPrograms>(render); }
