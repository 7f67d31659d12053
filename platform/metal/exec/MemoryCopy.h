#pragma once

#include <cstddef>

namespace mtl::exec {

// Below this many bytes a copy stays on the calling thread; above, each task copies about a chunk.
inline constexpr std::size_t kParallelCopyBytes = std::size_t{1} << 20;
inline constexpr std::size_t kCopyChunkBytes = std::size_t{256} << 10;

// memcpy of non-overlapping bytes; large copies are split across cores, small ones stay on the
// calling thread (as does a copy whose tasks cannot be started).
void CopyBytes(std::byte* destination, const std::byte* source, std::size_t size) noexcept;

}  // namespace mtl::exec
