/*
 * Keeps descriptor-heap capacity as a plain counter and stores descriptors as CPU-side records,
 * for a backend that has no native descriptor heap. GetDescriptorRange checks a request against
 * the free count and returns a DescriptorRangeGeneral. That range holds a reference to its heap,
 * and its destructor adds its size back, so the heap must outlive every range it issued. A range
 * keeps one record per slot: each Init call sets a slot's type and fills that type's fields, and
 * each Get call checks the type before reading them. Records point to buffers, textures and
 * samplers without owning them.
 */
#include "PluginBase/Render/General/DescriptorHeapGeneral.h"

#include <fmt/format.h>

#include "PluginBase/Exception.h"
#include "Render/DownCastDefinition.h"

namespace tq::render {

DescriptorHeapGeneral::DescriptorHeapGeneral(std::string name, DescriptorHeapType type, int size)
    : DescriptorHeap(std::move(name)), mType(type), mSize(size), mFreeCount(size) {}

// Only the counter moves here. A request of 0 succeeds with an empty range. A negative count, or
// one above mFreeCount, throws and leaves the counter as it was. Example: a heap of size 8 gives a
// range of 3, leaving 5 free, and a later request for 6 throws.
UniquePtr<DescriptorRange> DescriptorHeapGeneral::GetDescriptorRange(int count) {
    if (count < 0 || count > mFreeCount) {
        TQ_THROW(1, fmt::format("Failed to get a range of {} descriptors ({} free descriptors)",
                                count, mFreeCount));
    }
    auto range = MakeUnique<DescriptorRangeGeneral>(*this, count);
    // The counter drops only after the range is built, so if construction throws, the free count
    // is unchanged.
    mFreeCount -= count;
    return range;
}

DescriptorRangeGeneral::DescriptorRangeGeneral(DescriptorHeapGeneral& heap, int count)
    : mHeap(heap), mDescriptors(static_cast<size_t>(count)) {}

DescriptorRangeGeneral::~DescriptorRangeGeneral() {
    // Returns the range's slots to the heap: with 5 free, destroying a 3-slot range brings the
    // count back to 8.
    mHeap.mFreeCount += GetNumDescriptors();
}

void DescriptorRangeGeneral::InitConstantBufferView(int index, Buffer& buffer, int offset,
                                                    int size) {
    // at throws std::out_of_range for an index outside the range, and the same check guards every
    // Init and Get below.
    auto& descriptor = mDescriptors.at(static_cast<size_t>(index));
    // Re-initializing a slot replaces its type. Fields written for an earlier type stay in the
    // record until some Init overwrites them.
    descriptor.mType = DescriptorType::ConstantBufferView;
    descriptor.mBuffer = &buffer;
    descriptor.mOffset = offset;
    descriptor.mSize = size;
}

void DescriptorRangeGeneral::InitShaderResourceBufferView(int index, Buffer& buffer,
                                                          int firstElement, int numElements,
                                                          int stride) {
    InitBufferView(index, DescriptorType::ShaderResourceBufferView, buffer, firstElement,
                   numElements, stride);
}

void DescriptorRangeGeneral::InitUnorderedAccessBufferView(int index, Buffer& buffer,
                                                           int firstElement, int numElements,
                                                           int stride) {
    InitBufferView(index, DescriptorType::UnorderedAccessBufferView, buffer, firstElement,
                   numElements, stride);
}

void DescriptorRangeGeneral::InitTextureView(int index, Texture& texture) {
    InitTexture(index, DescriptorType::TextureView, texture);
}

void DescriptorRangeGeneral::InitUnorderedAccessTextureView(int index, Texture& texture) {
    InitTexture(index, DescriptorType::UnorderedAccessTextureView, texture);
}

void DescriptorRangeGeneral::InitSamplerView(int index, Sampler& sampler) {
    auto& descriptor = mDescriptors.at(static_cast<size_t>(index));
    descriptor.mType = DescriptorType::SamplerView;
    // A sampler view stores only the pointer; the buffer and texture fields are left untouched.
    descriptor.mSampler = &sampler;
}

void DescriptorRangeGeneral::InitRenderTargetView(int index, Texture& texture) {
    InitTexture(index, DescriptorType::RenderTargetView, texture);
}

DescriptorRangeGeneral::DescriptorType DescriptorRangeGeneral::GetDescriptorType(int index) const {
    return mDescriptors.at(static_cast<size_t>(index)).mType;
}

DescriptorRangeGeneral::ConstantBufferView DescriptorRangeGeneral::GetConstantBufferView(
    int index) const {
    const auto& descriptor = GetDescriptorOfType(index, DescriptorType::ConstantBufferView,
                                                 "Expected a descriptor of type ConstantBufferView");
    // Returns the stored pointer, byte offset and size exactly as InitConstantBufferView received
    // them.
    return {descriptor.mBuffer, descriptor.mOffset, descriptor.mSize};
}

DescriptorRangeGeneral::StructuredBufferView DescriptorRangeGeneral::GetShaderResourceBufferView(
    int index) const {
    const auto& descriptor =
        GetDescriptorOfType(index, DescriptorType::ShaderResourceBufferView,
                            "Expected a descriptor of type ShaderResourceBufferView");
    return {descriptor.mBuffer, descriptor.mFirstElement, descriptor.mNumElements,
            descriptor.mStride};
}

DescriptorRangeGeneral::StructuredBufferView DescriptorRangeGeneral::GetUnorderedAccessBufferView(
    int index) const {
    const auto& descriptor =
        GetDescriptorOfType(index, DescriptorType::UnorderedAccessBufferView,
                            "Expected a descriptor of type UnorderedAccessBufferView");
    return {descriptor.mBuffer, descriptor.mFirstElement, descriptor.mNumElements,
            descriptor.mStride};
}

Texture& DescriptorRangeGeneral::GetTextureView(int index) const {
    return *GetDescriptorOfType(index, DescriptorType::TextureView,
                                "Expected a descriptor of type TextureView")
                .mTexture;
}

Texture& DescriptorRangeGeneral::GetUnorderedAccessTextureView(int index) const {
    return *GetDescriptorOfType(index, DescriptorType::UnorderedAccessTextureView,
                                "Expected a descriptor of type UnorderedAccessTextureView")
                .mTexture;
}

Sampler& DescriptorRangeGeneral::GetSamplerView(int index) const {
    return *GetDescriptorOfType(index, DescriptorType::SamplerView,
                                "Expected a descriptor of type SamplerView")
                .mSampler;
}

Texture& DescriptorRangeGeneral::GetRenderTargetView(int index) const {
    return *GetDescriptorOfType(index, DescriptorType::RenderTargetView,
                                "Expected a descriptor of type RenderTargetView")
                .mTexture;
}

// Shared by the shader-resource and unordered-access buffer views, which differ only in the type
// tag that the Get side checks.
void DescriptorRangeGeneral::InitBufferView(int index, DescriptorType type, Buffer& buffer,
                                            int firstElement, int numElements, int stride) {
    auto& descriptor = mDescriptors.at(static_cast<size_t>(index));
    descriptor.mType = type;
    descriptor.mBuffer = &buffer;
    descriptor.mFirstElement = firstElement;
    descriptor.mNumElements = numElements;
    descriptor.mStride = stride;
}

void DescriptorRangeGeneral::InitTexture(int index, DescriptorType type, Texture& texture) {
    auto& descriptor = mDescriptors.at(static_cast<size_t>(index));
    descriptor.mType = type;
    descriptor.mTexture = &texture;
}

// Throws the caller's own message when the slot holds a different type, so, for example, a texture
// slot can't be read back as a sampler.
const DescriptorRangeGeneral::Descriptor& DescriptorRangeGeneral::GetDescriptorOfType(
    int index, DescriptorType type, const char* expectedMessage) const {
    const auto& descriptor = mDescriptors.at(static_cast<size_t>(index));
    if (descriptor.mType != type) {
        TQ_THROW(1, expectedMessage);
    }
    return descriptor;
}

TQ_DEFINE_DOWN_CAST(DownCastGeneral, DescriptorHeap, DescriptorHeapGeneral)
TQ_DEFINE_DOWN_CAST(DownCastGeneral, DescriptorRange, DescriptorRangeGeneral)

}  // namespace tq::render
