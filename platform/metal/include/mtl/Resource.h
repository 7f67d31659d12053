#pragma once

#include <cstddef>

#include "mtl/Enums.h"
#include "mtl/Object.h"

namespace mtl {

class Device;

// Memory of a buffer or texture, in the three storage modes:
// - shared: one copy, seen by CPU and GPU;
// - managed: a CPU copy and a GPU copy, synchronised by didModifyRange (CPU to GPU, at the call)
//   and by a blit encoder's synchronizeResource (GPU to CPU, when the command executes);
// - private: a GPU copy only.
// Both copies start zeroed. Frame-sized copies are mappings of their own, in huge pages where the
// system offers them, with every page faulted in on all cores when they are made.
class ResourceMemory {
public:
    // Allocates without throwing; check valid().
    ResourceMemory(std::size_t length, StorageMode storageMode) noexcept;
    ~ResourceMemory();
    ResourceMemory(const ResourceMemory&) = delete;
    ResourceMemory& operator=(const ResourceMemory&) = delete;

    bool valid() const noexcept { return mGpu != nullptr; }
    std::size_t length() const noexcept { return mLength; }
    std::byte* cpu() const noexcept { return mCpu; }  // null for private storage
    std::byte* gpu() const noexcept { return mGpu; }

    void copyCpuToGpu(std::size_t offset, std::size_t length) const noexcept;
    void copyGpuToCpu() const noexcept;

private:
    // A zeroed block: from the heap, or, for a frame-sized one, inside a mapping of its own.
    struct Block {
        std::byte* data = nullptr;
        void* mapping = nullptr;
        std::size_t mappedLength = 0;
    };
    static Block Allocate(std::size_t length) noexcept;
    static void Release(const Block& block) noexcept;

    std::size_t mLength;
    Block mGpuBlock;
    Block mCpuBlock;  // managed storage only
    std::byte* mCpu = nullptr;
    std::byte* mGpu = nullptr;
};

// Base of buffers and textures.
class Resource : public Object {
public:
    Device& device() const noexcept { return *mDevice; }
    ResourceOptions resourceOptions() const noexcept { return mOptions; }
    StorageMode storageMode() const noexcept { return StorageModeOf(mOptions); }
    CPUCacheMode cpuCacheMode() const noexcept { return CPUCacheModeOf(mOptions); }

    // The memory the executor reads and writes.
    const ResourceMemory& memory() const noexcept { return mMemory; }

protected:
    Resource(ObjectKind kind, Device& device, ResourceOptions options, std::size_t length) noexcept;
    ~Resource() override;

    ResourceMemory mMemory;

private:
    Device* mDevice;
    ResourceOptions mOptions;
};

}  // namespace mtl
