/*
 * Implements the reusable GPU buffer. Sizes are checked against kMaxSizeInBytes before anything
 * changes, and the device buffer is replaced only when it is too small. Mapping and views go
 * through GetBuffer, which throws until a buffer exists. The recorded count, not the buffer's
 * capacity, sets the size of each view.
 */
#include "RenderHelper/Buffer.h"

#include <algorithm>

#include <fmt/format.h>

#include "PluginBase/Exception.h"

Buffer::Buffer(tq::render::Device& device, std::string name, int32_t elementSize,
               tq::render::ResourceHeapType heapType, tq::render::BufferState state,
               tq::render::BufferFlags flags)
    : mDevice(device),
      mName(std::move(name)),
      mElementSize(elementSize),
      mHeapType(heapType),
      mState(state),
      mFlags(flags) {}

Buffer::~Buffer() = default;

uint64_t Buffer::GetElementSizeInBytes() const noexcept {
    return mElementSize == 0 ? 4 : static_cast<uint64_t>(mElementSize);
}

void Buffer::CheckCount(uint64_t count) const {
    const uint64_t elementSize = GetElementSizeInBytes();
    // Dividing the limit rather than multiplying the count cannot overflow; with 16-byte elements
    // the largest count allowed is 2147483647 / 16 = 134217727.
    if (count > kMaxSizeInBytes / elementSize) {
        // Formed in 128 bits so that count × element size cannot wrap.
        const auto needed = static_cast<unsigned __int128>(count) * elementSize;
        TQ_THROW(1, fmt::format("The GPU buffer \"{}\" would need {} bytes, more than the maximum of {}", mName,
                                needed, kMaxSizeInBytes));
    }
}

bool Buffer::CreateIfRequred(uint64_t count) {
    CheckCount(count);
    const uint64_t elementSize = GetElementSizeInBytes();
    const uint64_t neededSize = std::max<uint64_t>(count, 1) * elementSize;
    // A large enough buffer is kept and only the count changes, so a later view covers just the
    // new count even when the buffer holds more.
    if (mBuffer && static_cast<uint64_t>(mBuffer->GetSize()) >= neededSize) {
        mCount = static_cast<int32_t>(count);
        return false;
    }
    // CheckCount has bounded neededSize by kMaxSizeInBytes, so the cast to int keeps its value;
    // the old buffer is replaced together with its contents.
    mBuffer = mDevice.CreateBuffer(mName, static_cast<int>(neededSize), mHeapType, mState, mFlags);
    mCount = static_cast<int32_t>(count);
    return true;
}

bool Buffer::CreateIfRequredWithSizeInBytes(uint64_t size) {
    const uint64_t elementSize = GetElementSizeInBytes();
    // For 10 bytes of 4-byte elements: 10 / 4 = 2, plus 1 for the remainder, gives 3 elements.
    return CreateIfRequred(size / elementSize + (size % elementSize != 0 ? 1 : 0));
}

void* Buffer::DoMap() {
    return GetBuffer().Map(0, 0);
}

void Buffer::Unmap() {
    GetBuffer().Unmap();
}

tq::render::Buffer& Buffer::GetBuffer() const {
    if (!mBuffer) {
        TQ_THROW(1, fmt::format("The GPU buffer \"{}\" has not been created", mName));
    }
    return *mBuffer;
}

void Buffer::DoCreateBufferView(tq::render::DescriptorRange& range, int index, BufferType type) {
    switch (type) {
    case BufferType::ConstantBuffer:
        if (mElementSize <= 0) {
            TQ_THROW(1, fmt::format("Failed to create an constant buffer view because of wrong structure stride value {}",
                                    mElementSize));
        }
        // The view spans mCount elements of mElementSize bytes from offset 0.
        mDevice.CreateConstantBufferView(range, index, GetBuffer(), 0, mElementSize * mCount);
        return;
    case BufferType::ShaderResource:
        mDevice.CreateShaderResourceBufferView(range, index, GetBuffer(), 0, mCount,
                                               static_cast<int>(GetElementSizeInBytes()));
        return;
    case BufferType::UnorderedAccess:
        if (mFlags != tq::render::BufferFlags::AllowUnorderedAccess) {
            TQ_THROW(1, "Failed to create an UA buffer view because of missing flag BufferFlags::AllowUnorderedAccess");
        }
        mDevice.CreateUnorderedAccessBufferView(range, index, GetBuffer(), 0, mCount,
                                                static_cast<int>(GetElementSizeInBytes()));
        return;
    }
}
