#pragma once

#include <mtl/Buffer.h>

#include "PluginBase/Render/Buffer.h"
#include "PluginBase/Render/DownCast.h"

namespace tq::render {

class DeviceMetal;

// Metal resource options of a buffer on a heap: the read-back heap is shared memory on a
// unified-memory device and managed memory on a discrete one.
mtl::ResourceOptions GetBufferResourceOptionsMetal(ResourceHeapType heapType, bool unifiedMemory);

class BufferMetal final : public Buffer {
public:
    BufferMetal(DeviceMetal& device, const std::string& name, int size, ResourceHeapType heapType,
                BufferState state, BufferFlags flags);

    void* Map(int offset, int size) override;
    // An upload buffer tells Metal that all of it was written.
    void Unmap() override;

    DeviceMetal& GetDevice() const noexcept { return mDevice; }
    mtl::Buffer& GetBuffer() const noexcept { return *mBuffer; }
    // A read-back buffer of a discrete device must be synchronised after the GPU writes it.
    bool NeedsSynchronization() const noexcept { return mNeedsSynchronization; }

private:
    DeviceMetal& mDevice;
    mtl::Ref<mtl::Buffer> mBuffer;
    bool mNeedsSynchronization;
};

BufferMetal& DownCastMetal(const char* file, int line, const char* function,
                           const char* expression, Buffer& object);
const BufferMetal& DownCastMetal(const char* file, int line, const char* function,
                                 const char* expression, const Buffer& object);

}  // namespace tq::render
