/*
 * Runs a compute dispatch by calling the kernel once for each threadgroup, with TBB splitting the
 * flat group index range across cores. Each chunk turns its first index back into a 3D group
 * position and then steps along x with carries.
 */
#include "exec/ComputeDispatcher.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace mtl::exec {

void ExecuteDispatch(const DispatchState& dispatch) {
    const glm::uvec3 groups = dispatch.threadgroups;
    // The product is taken in 64 bits; when any dimension is 0 the range is empty, so no task runs
    // and the divisions below never see a zero.
    const uint64_t count = uint64_t(groups.x) * groups.y * groups.z;
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, count), [&](const tbb::blocked_range<uint64_t>& range) {
        // The position of the range's first group, then stepped along x with carries, so that a
        // group costs no divisions.
        const uint64_t first = range.begin();
        // For example, groups (4, 3, 2) and first 17 give x = 17 % 4 = 1, y = (17 / 4) % 3 = 1 and
        // z = 17 / 12 = 1, and indeed 1 + 1·4 + 1·12 = 17.
        glm::uvec3 position(uint32_t(first % groups.x), uint32_t((first / groups.x) % groups.y),
                            uint32_t(first / (uint64_t(groups.x) * groups.y)));
        for (uint64_t linear = first; linear != range.end(); ++linear) {
            const KernelContext context(*dispatch.arguments, position, dispatch.threadsPerThreadgroup, groups,
                                        dispatch.simdWidth);
            dispatch.kernel(context);
            if (++position.x == groups.x) {
                position.x = 0;
                if (++position.y == groups.y) {
                    position.y = 0;
                    ++position.z;
                }
            }
        }
    });
}

}  // namespace mtl::exec
