/*
 * Copies bytes with memcpy, splitting copies of kParallelCopyBytes or more into kCopyChunkBytes
 * ranges run by TBB; if the parallel copy throws, one serial memcpy redoes it all.
 */
#include "exec/MemoryCopy.h"

#include <cstring>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace mtl::exec {

void CopyBytes(std::byte* destination, const std::byte* source, std::size_t size) noexcept {
    if (size >= kParallelCopyBytes) {
        try {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, size, kCopyChunkBytes), [&](const auto& range) {
                std::memcpy(destination + range.begin(), source + range.begin(), range.size());
            });
            return;
        } catch (...) {
        }
    }
    // Recopying chunks already done by a failed parallel copy writes the same bytes.
    std::memcpy(destination, source, size);
}

}  // namespace mtl::exec
