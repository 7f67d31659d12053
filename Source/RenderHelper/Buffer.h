#pragma once

#include <cstdint>
#include <string>

#include "PluginBase/MakeUnique.h"
#include "PluginBase/Render/Buffer.h"
#include "PluginBase/Render/Device.h"

namespace tq::render {
class DescriptorRange;
}

// The view a buffer writes into a descriptor range.
enum class BufferType : int32_t { ConstantBuffer = 0, ShaderResource = 1, UnorderedAccess = 2 };

// A named GPU buffer of elements that is re-made only when a request needs more bytes than it
// holds; its contents are not carried over. An element size of 0 counts as 4 bytes.
class Buffer {
public:
    // The largest GPU buffer the device layer can make, in bytes.
    static constexpr uint64_t kMaxSizeInBytes = 2147483647;

    Buffer(tq::render::Device& device, std::string name, int32_t elementSize,
           tq::render::ResourceHeapType heapType, tq::render::BufferState state,
           tq::render::BufferFlags flags);
    virtual ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Records the count and makes sure the buffer holds that many elements (at least one, so an
    // empty request still leaves a buffer to bind). True when a new GPU buffer was made. A
    // request above kMaxSizeInBytes fails and keeps the buffer and count as they were.
    bool CreateIfRequred(uint64_t count);
    // Fails as CreateIfRequred does when `count` elements would not fit; changes nothing.
    void CheckCount(uint64_t count) const;
    // The same for a size in bytes, as a count of whole elements rounded up.
    bool CreateIfRequredWithSizeInBytes(uint64_t size);

    void* DoMap();
    void Unmap();

    // Writes a view of the current buffer into descriptor `index` of the range; other buffer
    // types write nothing.
    void DoCreateBufferView(tq::render::DescriptorRange& range, int index, BufferType type);

    tq::render::Buffer& GetBuffer() const;
    const std::string& GetName() const noexcept { return mName; }
    int32_t GetCount() const noexcept { return mCount; }
    // Bytes of one element: the element size, or 4 when it is 0.
    uint64_t GetElementSizeInBytes() const noexcept;

private:
    tq::render::Device& mDevice;
    std::string mName;
    int32_t mElementSize;
    tq::render::ResourceHeapType mHeapType;
    tq::render::BufferState mState;
    tq::render::BufferFlags mFlags;
    tq::UniquePtr<tq::render::Buffer> mBuffer;
    int32_t mCount = 0;
};
