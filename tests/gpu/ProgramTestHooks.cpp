#include "PluginBase/Render/EmbeddedPrograms.h"
#include "TestPrograms.h"

// The tests' effect registers the tests' program set.
void tq::render::RegisterShaders(Render& render) { RegisterProgramList<test_programs::kTestPrograms>(render); }
