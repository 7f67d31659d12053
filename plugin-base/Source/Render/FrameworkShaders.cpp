/*
 * Passes the kFrameworkPrograms list to RegisterProgramList so the framework's shader programs get
 * registered with the given Render.
 */
#include "FrameworkPrograms.h"
#include "PluginBase/Render/EmbeddedPrograms.h"
#include "PluginBase/Render/Render.h"

namespace tq::render {

void RegisterFrameworkShaders(Render& render) { RegisterProgramList<kFrameworkPrograms>(render); }

}  // namespace tq::render
