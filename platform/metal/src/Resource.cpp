#include "mtl/Resource.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "exec/MemoryCopy.h"
#include "mtl/Device.h"

namespace mtl {
namespace {

// A first touch costs microseconds per 4 KiB page, which would otherwise fall on whichever single
// thread writes the memory first; huge pages make them few, and they are touched on all cores.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kSmallPage = 4096;

void TouchPages(std::byte* data, std::size_t length) noexcept {
    try {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, length, kHugePage), [&](const auto& range) {
            for (std::size_t offset = range.begin(); offset < range.end(); offset += kSmallPage) {
                data[offset] = std::byte{0};
            }
        });
    } catch (...) {
        // Pages left untouched fault in when they are first written; they are zero either way.
    }
}

}  // namespace

ResourceMemory::Block ResourceMemory::Allocate(std::size_t length) noexcept {
    if (length < kHugePage) return {static_cast<std::byte*>(std::calloc(length, 1)), nullptr, 0};
    if (length > SIZE_MAX - 2 * kHugePage) return {};
    // One huge page more than the rounded length, so that the block can start on a boundary.
    const std::size_t mappedLength = (length + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
    void* mapping = mmap(nullptr, mappedLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return {};
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    auto* data = reinterpret_cast<std::byte*>((start + kHugePage - 1) & ~(kHugePage - 1));
    madvise(data, length, MADV_HUGEPAGE);
    TouchPages(data, length);
    return {data, mapping, mappedLength};
}

void ResourceMemory::Release(const Block& block) noexcept {
    if (block.mapping != nullptr) {
        munmap(block.mapping, block.mappedLength);
    } else {
        std::free(block.data);
    }
}

ResourceMemory::ResourceMemory(std::size_t length, StorageMode storageMode) noexcept : mLength(length) {
    mGpuBlock = Allocate(length);
    mGpu = mGpuBlock.data;
    if (mGpu == nullptr) return;
    if (storageMode == StorageMode::Shared) {
        mCpu = mGpu;
    } else if (storageMode == StorageMode::Managed) {
        mCpuBlock = Allocate(length);
        mCpu = mCpuBlock.data;
        if (mCpu == nullptr) {
            Release(mGpuBlock);
            mGpu = nullptr;
        }
    }
}

ResourceMemory::~ResourceMemory() {
    if (mGpu == nullptr) return;
    Release(mCpuBlock);
    Release(mGpuBlock);
}

void ResourceMemory::copyCpuToGpu(std::size_t offset, std::size_t length) const noexcept {
    if (mCpu == nullptr || mCpu == mGpu || offset >= mLength) return;
    exec::CopyBytes(mGpu + offset, mCpu + offset, std::min(length, mLength - offset));
}

void ResourceMemory::copyGpuToCpu() const noexcept {
    if (mCpu == nullptr || mCpu == mGpu) return;
    exec::CopyBytes(mCpu, mGpu, mLength);
}

Resource::Resource(ObjectKind kind, Device& device, ResourceOptions options, std::size_t length) noexcept
    : Object(kind), mMemory(length, StorageModeOf(options)), mDevice(&device), mOptions(options) {
    mDevice->retain();
}

Resource::~Resource() { mDevice->release(); }

}  // namespace mtl
