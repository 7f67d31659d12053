#include "exec/ComputeDispatcher.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace mtl::exec {

void ExecuteDispatch(const DispatchState& dispatch) {
    const glm::uvec3 groups = dispatch.threadgroups;
    const uint64_t count = uint64_t(groups.x) * groups.y * groups.z;
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, count), [&](const tbb::blocked_range<uint64_t>& range) {
        for (uint64_t linear = range.begin(); linear != range.end(); ++linear) {
            const glm::uvec3 position(uint32_t(linear % groups.x), uint32_t((linear / groups.x) % groups.y),
                                      uint32_t(linear / (uint64_t(groups.x) * groups.y)));
            const KernelContext context(*dispatch.arguments, position, dispatch.threadsPerThreadgroup, groups,
                                        dispatch.simdWidth);
            dispatch.kernel(context);
        }
    });
}

}  // namespace mtl::exec
