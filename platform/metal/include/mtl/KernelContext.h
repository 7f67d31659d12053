#pragma once

// A compute kernel runs once per threadgroup: `void(const mtl::KernelContext&)`. It loops over
// its threads between barriers (a barrier is the end of one loop and the start of the next),
// keeps threadgroup memory in its own local storage and forms SIMD-group operations with the
// functions of Simd.h over lanes of SimdWidth().

#include <cstdint>

#include <glm/vec3.hpp>

#include "mtl/ProgramArguments.h"

namespace mtl {

class KernelContext : public ProgramArguments {
public:
    KernelContext(const BoundArguments& arguments, glm::uvec3 groupPosition, glm::uvec3 groupSize,
                  glm::uvec3 groupCount, uint32_t simdWidth)
        : ProgramArguments(arguments),
          mGroupPosition(groupPosition),
          mGroupSize(groupSize),
          mGroupCount(groupCount),
          mSimdWidth(simdWidth) {}

    glm::uvec3 ThreadgroupPosition() const { return mGroupPosition; }
    glm::uvec3 ThreadsPerThreadgroup() const { return mGroupSize; }
    glm::uvec3 ThreadgroupsPerGrid() const { return mGroupCount; }
    uint32_t SimdWidth() const { return mSimdWidth; }
    uint32_t ThreadCount() const { return mGroupSize.x * mGroupSize.y * mGroupSize.z; }

    // Position in the threadgroup of the thread with the given linear index.
    glm::uvec3 ThreadPosition(uint32_t thread) const {
        return {thread % mGroupSize.x, (thread / mGroupSize.x) % mGroupSize.y, thread / (mGroupSize.x * mGroupSize.y)};
    }
    // Position in the grid of the thread with the given linear index.
    glm::uvec3 GridPosition(uint32_t thread) const { return mGroupPosition * mGroupSize + ThreadPosition(thread); }

    // One phase of the threadgroup: every thread runs `body(thread)` before the next phase starts.
    template <typename Body>
    void ForEachThread(Body&& body) const {
        const uint32_t count = ThreadCount();
        for (uint32_t thread = 0; thread < count; ++thread) {
            body(thread);
        }
    }

private:
    glm::uvec3 mGroupPosition;
    glm::uvec3 mGroupSize;
    glm::uvec3 mGroupCount;
    uint32_t mSimdWidth;
};

using KernelFunction = void (*)(const KernelContext&);

}  // namespace mtl
