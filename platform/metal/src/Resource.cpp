#include "mtl/Resource.h"

#include <cstdlib>
#include <cstring>

#include "mtl/Device.h"

namespace mtl {

ResourceMemory::ResourceMemory(std::size_t length, StorageMode storageMode) noexcept : mLength(length) {
    mGpu = static_cast<std::byte*>(std::calloc(length, 1));
    if (mGpu == nullptr) return;
    if (storageMode == StorageMode::Shared) {
        mCpu = mGpu;
    } else if (storageMode == StorageMode::Managed) {
        mCpu = static_cast<std::byte*>(std::calloc(length, 1));
        if (mCpu == nullptr) {
            std::free(mGpu);
            mGpu = nullptr;
        }
    }
}

ResourceMemory::~ResourceMemory() {
    if (mCpu != mGpu) std::free(mCpu);
    std::free(mGpu);
}

void ResourceMemory::copyCpuToGpu(std::size_t offset, std::size_t length) const noexcept {
    if (mCpu == nullptr || mCpu == mGpu || offset >= mLength) return;
    std::memcpy(mGpu + offset, mCpu + offset, std::min(length, mLength - offset));
}

void ResourceMemory::copyGpuToCpu() const noexcept {
    if (mCpu == nullptr || mCpu == mGpu) return;
    std::memcpy(mCpu, mGpu, mLength);
}

Resource::Resource(ObjectKind kind, Device& device, ResourceOptions options, std::size_t length) noexcept
    : Object(kind), mMemory(length, StorageModeOf(options)), mDevice(&device), mOptions(options) {
    mDevice->retain();
}

Resource::~Resource() { mDevice->release(); }

}  // namespace mtl
