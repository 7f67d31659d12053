#include "TestHooks.h"
#include "PluginBase/Render/Render.h"

namespace gpu_test {

HookLog& Hooks() {
    static HookLog log;
    return log;
}

}  // namespace gpu_test

// The effect's hook, as a test effect defines it: nothing to register, but the call is recorded.
void tq::render::RegisterShaders(Render& render) {
    gpu_test::Hooks().registeredHeapSizes = {render.GetCbvSrvUavHeapSize(),
                                             render.GetRenderTargetHeapSize(),
                                             render.GetSamplerHeapSize()};
}
