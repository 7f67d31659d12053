#include "TestHooks.h"
#include "PluginBase/Exception.h"

// Stands in for the plug-in object's message path, which these tests do not link; the real one
// takes its place wherever the framework defines it.
void tq::WriteExceptionMessage(const std::string_view& text) {
    gpu_test::Hooks().messages.emplace_back(text);
}
