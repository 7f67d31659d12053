#include "PluginBase/Render/EmbeddedPrograms.h"
#include "PluginBase/Render/Render.h"

namespace tq::render {
namespace {

// The framework's program libraries, in registration order. Each library joins the list with
// its programs: the output conversion, the read-back copies, the text drawing and the SIMD-width
// probe.
inline constexpr std::array<mtl::ProgramLibrary, 0> kFrameworkPrograms{};

}  // namespace

void RegisterFrameworkShaders(Render& render) { RegisterProgramList<kFrameworkPrograms>(render); }

}  // namespace tq::render
