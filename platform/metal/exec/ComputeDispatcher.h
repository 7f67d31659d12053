#pragma once

// Runs one dispatch: the kernel once per threadgroup, threadgroups in parallel. Failures throw
// ExecutionError (the first one wins; the other groups are cancelled).

#include <cstdint>

#include <glm/vec3.hpp>

#include "mtl/KernelContext.h"

namespace mtl::exec {

struct DispatchState {
    KernelFunction kernel = nullptr;
    const BoundArguments* arguments = nullptr;
    glm::uvec3 threadgroups{0};
    glm::uvec3 threadsPerThreadgroup{0};
    uint32_t simdWidth = 32;
};

void ExecuteDispatch(const DispatchState& dispatch);

}  // namespace mtl::exec
