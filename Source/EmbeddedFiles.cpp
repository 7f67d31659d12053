/*
 * Registers the embedded resources with the plugin base. The two pack scripts go under their
 * script paths in the text loader, and the effect's program list goes to the renderer.
 */
#include "EffectPrograms.h"
#include "Parameter/EmbeddedTexts.h"
#include "PluginBase/Misc/TextFileLoader.h"
#include "PluginBase/PluginHooks.h"
#include "PluginBase/Render/EmbeddedPrograms.h"
#include "PluginBase/Render/Render.h"

// The two pack scripts, whole (the arrays hold no terminator).
void tq::RegisterTextFiles(TextFileLoader& loader) {
    loader.Register("Script/PackedParameters.js",
                    std::string_view(gScript_PackedParameters_jsStr, sizeof(gScript_PackedParameters_jsStr)));
    loader.Register("Script/ProcessParameters.js",
                    std::string_view(gScript_ProcessParameters_jsStr, sizeof(gScript_ProcessParameters_jsStr)));
}

void tq::render::RegisterShaders(Render& render) { RegisterProgramList<kEffectPrograms>(render); }
