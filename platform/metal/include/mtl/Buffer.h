#pragma once

#include "mtl/Resource.h"
#include "mtl/Types.h"

namespace mtl {

// Linear memory. Made by Device::newBuffer.
class Buffer final : public Resource {
public:
    Buffer(Device& device, UInteger length, ResourceOptions options) noexcept;

    UInteger length() const noexcept { return mMemory.length(); }
    // The CPU copy; null for private storage.
    void* contents() const noexcept { return mMemory.cpu(); }
    // Managed storage: copies the range of the CPU copy into the GPU copy now. Other storage
    // modes have nothing to synchronise.
    void didModifyRange(Range range) noexcept;
};

}  // namespace mtl
