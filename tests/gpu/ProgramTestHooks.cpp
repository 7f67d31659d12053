#include <iostream>

#include "PluginBase/Exception.h"
#include "PluginBase/Render/EmbeddedPrograms.h"
#include "TestPrograms.h"

// The hooks of the tests' effect: its program set, and messages written where a test shows them.
void tq::render::RegisterShaders(Render& render) { RegisterProgramList<test_programs::kTestPrograms>(render); }

void tq::WriteExceptionMessage(const std::string_view& text) { std::cerr << text << '\n'; }
