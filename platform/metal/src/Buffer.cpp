#include "mtl/Buffer.h"

namespace mtl {

Buffer::Buffer(Device& device, UInteger length, ResourceOptions options) noexcept
    : Resource(ObjectKind::Buffer, device, options, length) {}

// Only managed storage has a second copy to refresh, so for shared and private storage the call
// does nothing.
void Buffer::didModifyRange(Range range) noexcept {
    if (storageMode() == StorageMode::Managed) mMemory.copyCpuToGpu(range.location, range.length);
}

}  // namespace mtl
