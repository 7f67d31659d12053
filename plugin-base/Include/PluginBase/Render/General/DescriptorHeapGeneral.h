/*
 * Backend-neutral descriptor heaps and ranges: a heap only counts free descriptors, and each range
 * it hands out records, per slot, which view kind was written and the buffer, texture or sampler
 * it names, so whoever binds the range can read them back. The Init calls write slots by kind; the
 * Get calls read them, checked against the kind asked for. Down-cast overloads turn the abstract
 * heap and range into these classes.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "PluginBase/Render/DescriptorHeap.h"
#include "PluginBase/Render/DownCast.h"
#include "PluginBase/Render/RenderTypes.h"

namespace tq::render {

// Views keep only pointers and references to these, so declarations suffice here.
class Buffer;
class Sampler;
class Texture;

// A heap is only a counter: ranges take descriptors from its free count and give them back.
class DescriptorHeapGeneral final : public DescriptorHeap {
public:
    DescriptorHeapGeneral(std::string name, DescriptorHeapType type, int size);

    UniquePtr<DescriptorRange> GetDescriptorRange(int count) override;

    DescriptorHeapType GetType() const noexcept { return mType; }
    int GetSize() const noexcept { return mSize; }
    int GetFreeCount() const noexcept { return mFreeCount; }

private:
    // Lets each range change the private counts directly; the heap has no public setter for them.
    friend class DescriptorRangeGeneral;

    DescriptorHeapType mType;
    int32_t mSize;
    int32_t mFreeCount;
};

// A range of descriptors written by value; the objects they name are not owned.
class DescriptorRangeGeneral final : public DescriptorRange {
public:
    // One kind per view-creating method of Device, in the same order; None is the default of a
    // slot that no Init call has written.
    enum class DescriptorType : int32_t {
        None = 0,
        ConstantBufferView = 1,
        ShaderResourceBufferView = 2,
        UnorderedAccessBufferView = 3,
        TextureView = 4,
        UnorderedAccessTextureView = 5,
        SamplerView = 6,
        RenderTargetView = 7,
    };

    // What a constant-buffer slot names: a window of the buffer given by offset and size.
    struct ConstantBufferView {
        Buffer* mBuffer;
        int32_t mOffset;
        int32_t mSize;
    };

    // What a shader-resource or unordered-access buffer slot names: numElements elements of stride
    // each, starting at firstElement.
    struct StructuredBufferView {
        Buffer* mBuffer;
        int32_t mFirstElement;
        int32_t mNumElements;
        int32_t mStride;
    };

    // Holds count slots; only a reference to the heap is kept, so the heap must outlive the range.
    DescriptorRangeGeneral(DescriptorHeapGeneral& heap, int count);
    ~DescriptorRangeGeneral() override;

    int GetNumDescriptors() const noexcept { return static_cast<int>(mDescriptors.size()); }

    void InitConstantBufferView(int index, Buffer& buffer, int offset, int size);
    void InitShaderResourceBufferView(int index, Buffer& buffer, int firstElement,
                                      int numElements, int stride);
    void InitUnorderedAccessBufferView(int index, Buffer& buffer, int firstElement,
                                       int numElements, int stride);
    void InitTextureView(int index, Texture& texture);
    void InitUnorderedAccessTextureView(int index, Texture& texture);
    void InitSamplerView(int index, Sampler& sampler);
    void InitRenderTargetView(int index, Texture& texture);

    DescriptorType GetDescriptorType(int index) const;
    ConstantBufferView GetConstantBufferView(int index) const;
    StructuredBufferView GetShaderResourceBufferView(int index) const;
    StructuredBufferView GetUnorderedAccessBufferView(int index) const;
    Texture& GetTextureView(int index) const;
    Texture& GetUnorderedAccessTextureView(int index) const;
    Sampler& GetSamplerView(int index) const;
    Texture& GetRenderTargetView(int index) const;

private:
    // One record serves every kind; mType says which of the other fields carry meaning.
    struct Descriptor {
        DescriptorType mType = DescriptorType::None;
        Buffer* mBuffer = nullptr;
        int32_t mOffset = 0;
        int32_t mSize = 0;
        int32_t mFirstElement = 0;
        int32_t mNumElements = 0;
        int32_t mStride = 0;
        Texture* mTexture = nullptr;
        Sampler* mSampler = nullptr;
    };

    // Shared writer of the two structured buffer kinds, which take the same arguments and differ
    // only in type.
    void InitBufferView(int index, DescriptorType type, Buffer& buffer, int firstElement,
                        int numElements, int stride);
    // Shared writer of the three kinds that name a texture.
    void InitTexture(int index, DescriptorType type, Texture& texture);
    // Lookup behind the typed getters: the slot at index, given the kind the caller needs and the
    // text to report if it differs.
    const Descriptor& GetDescriptorOfType(int index, DescriptorType type,
                                          const char* expectedMessage) const;

    DescriptorHeapGeneral& mHeap;
    std::vector<Descriptor> mDescriptors;
};

// Reached through TQ_DOWN_CAST_GENERAL, which supplies the caller's file, line, function and
// expression text.
DescriptorHeapGeneral& DownCastGeneral(const char* file, int line, const char* function,
                                       const char* expression, DescriptorHeap& object);
const DescriptorHeapGeneral& DownCastGeneral(const char* file, int line, const char* function,
                                             const char* expression, const DescriptorHeap& object);
DescriptorRangeGeneral& DownCastGeneral(const char* file, int line, const char* function,
                                        const char* expression, DescriptorRange& object);
const DescriptorRangeGeneral& DownCastGeneral(const char* file, int line, const char* function,
                                              const char* expression,
                                              const DescriptorRange& object);

}  // namespace tq::render
