/*
 * Creates the Metal buffers behind the renderer's Buffer type, picking storage and cache modes
 * from the resource heap type and from whether the device has unified memory. A size below 1, or a
 * buffer the device fails to create, throws; each created buffer is labelled with its name. Map
 * hands out the buffer's CPU pointer, and Unmap, for upload buffers, reports the whole buffer as
 * modified.
 */
#include "PluginBase/Render/Metal/BufferMetal.h"

#include "PluginBase/Exception.h"
#include "PluginBase/Render/Metal/DeviceMetal.h"
#include "PluginBase/Render/Metal/ErrorMetal.h"
#include "Render/DownCastDefinition.h"

namespace tq::render {
namespace {

mtl::Ref<mtl::Buffer> NewBuffer(DeviceMetal& device, const std::string& name, int size,
                                ResourceHeapType heapType) {
    mtl::Ref<mtl::Buffer> buffer;
    // newBuffer is never called for sizes below 1, so size 0 reaches the throw with a null buffer.
    if (size >= 1) {
        buffer = device.GetDevice().newBuffer(
            static_cast<mtl::UInteger>(size),
            GetBufferResourceOptionsMetal(heapType, device.HasUnifiedMemory()));
    }
    if (!buffer) {
        TQ_THROW(1, ErrorStringMeral(nullptr, name, "[MTLDevice newBufferWithLength:options:]"));
    }
    buffer->setLabel(name);
    return buffer;
}

}  // namespace

mtl::ResourceOptions GetBufferResourceOptionsMetal(ResourceHeapType heapType, bool unifiedMemory) {
    using mtl::ResourceOptions;
    // Default heaps are GPU-private and upload heaps are managed and write-combined. Readback
    // heaps use shared storage on unified memory and managed storage otherwise. A value outside
    // the enum gets shared storage.
    switch (heapType) {
    case ResourceHeapType::Default:
        return ResourceOptions::StorageModePrivate;
    case ResourceHeapType::Upload:
        return ResourceOptions::StorageModeManaged | ResourceOptions::CPUCacheModeWriteCombined;
    case ResourceHeapType::Readback:
        return unifiedMemory ? ResourceOptions::StorageModeShared
                             : ResourceOptions::StorageModeManaged;
    }
    return ResourceOptions::StorageModeShared;
}

BufferMetal::BufferMetal(DeviceMetal& device, const std::string& name, int size,
                         ResourceHeapType heapType, BufferState state, BufferFlags flags)
    : Buffer(name, size, heapType, state, flags),
      mDevice(device),
      mBuffer(NewBuffer(device, name, size, heapType)),
      mNeedsSynchronization(!device.HasUnifiedMemory()) {}

// Both range arguments are ignored, and the result is the start of the buffer's contents.
void* BufferMetal::Map(int, int) {
    return mBuffer->contents();
}

void BufferMetal::Unmap() {
    if (GetHeapType() == ResourceHeapType::Upload) {
        // Marks the buffer's whole length as modified, whatever range was actually written, so the
        // GPU copy of the managed buffer is refreshed.
        mBuffer->didModifyRange(mtl::Range{0, mBuffer->length()});
    }
}

TQ_DEFINE_DOWN_CAST(DownCastMetal, Buffer, BufferMetal)

}  // namespace tq::render
