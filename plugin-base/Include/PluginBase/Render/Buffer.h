#pragma once

#include <cstdint>

#include "PluginBase/Render/ObjectWithName.h"
#include "PluginBase/Render/RenderTypes.h"

namespace tq::render {

// A GPU buffer; its heap type decides where its memory lives and who may touch it.
class Buffer : public ObjectWithName {
public:
    Buffer(std::string name, int size, ResourceHeapType heapType, BufferState state,
           BufferFlags flags)
        : ObjectWithName(std::move(name)),
          mSize(size),
          mHeapType(heapType),
          mState(state),
          mFlags(flags) {}

    // The CPU address of the start of the contents, whatever the arguments.
    virtual void* Map(int offset, int size) = 0;
    virtual void Unmap() = 0;

    int GetSize() const noexcept { return mSize; }
    ResourceHeapType GetHeapType() const noexcept { return mHeapType; }
    BufferFlags GetFlags() const noexcept { return mFlags; }
    BufferState GetState() const noexcept { return mState; }
    void SetState(BufferState state) noexcept { mState = state; }

private:
    int32_t mSize;
    ResourceHeapType mHeapType;
    BufferState mState;
    BufferFlags mFlags;
};

}  // namespace tq::render
