/*
 * Declares the encoders that record GPU work into a CommandList, and the plain descriptions they
 * take: target and pass layouts, vertex and index buffer views, a viewport and a scissor
 * rectangle. Each encoder keeps a reference to the list it was made for and cannot be copied, so
 * the list must outlive it. Graphics and compute encoders share root-parameter binding through a
 * common base, while the copy encoder moves data between buffers and textures. One encoder records
 * at a time, and each must call EndEncoding before the list makes the next one.
 */
#pragma once

#include <array>
#include <cstdint>

#include "PluginBase/Render/RenderTypes.h"

namespace tq::render {

class Buffer;
class CommandList;
class ComputePipelineState;
class DescriptorHeap;
class DescriptorRange;
class GraphicsPipelineState;
class RootSignature;
class Texture;

// 0 leaves the contents undefined, 1 keeps them, 2 fills the target with its clear value. The
// store action is always "store".
enum class LoadAction : int32_t { DontCare = 0, Load = 1, Clear = 2 };

// The targets a pipeline draws into; also the first part of a render pass.
struct RenderTargetDescription {
    // One colour target; its clear colour matters only when the load action is Clear.
    struct RenderTarget {
        Format mFormat = Format::Unknown;
        LoadAction mLoadAction = LoadAction::Load;
        std::array<double, 4> mClearColor{};  // red, green, blue, alpha
    };
    struct Depth {
        Format mFormat = Format::Unknown;  // Unknown: no depth target
        LoadAction mLoadAction = LoadAction::Load;
        // The depth written over the whole target when the load action is Clear.
        double mClearValue = 0.0;
    };
    struct Stencil {
        Format mFormat = Format::Unknown;  // Unknown: no stencil target
        LoadAction mLoadAction = LoadAction::Load;
        uint32_t mClearValue = 0;
    };

    // How many leading entries of mRenderTargets are in use, from 0 to 8; later entries are
    // ignored.
    int32_t mNumRenderTargets = 0;
    std::array<RenderTarget, 8> mRenderTargets{};
    Depth mDepth;
    Stencil mStencil;
    int32_t mSampleCount = 1;

    // Compares the targets in use, and clear values only where they are cleared; entries beyond
    // the count and the sample count do not count.
    bool operator==(const RenderTargetDescription& other) const;
};

// A render pass: the target layout plus the pass's size and the descriptor ranges that hold the
// views it draws into.
struct RenderPassDescription : RenderTargetDescription {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    DescriptorRange* mColorAttachments = nullptr;  // render-target view i is colour target i
    DescriptorRange* mDepthAttachment = nullptr;   // render-target view 0, or none
    DescriptorRange* mStencilAttachment = nullptr;
};

// A byte range of a buffer read as vertices of mStride bytes each; for example, a size of 96 with
// a stride of 12 holds 8 vertices.
struct VertexBufferView {
    Buffer* mBuffer = nullptr;
    int32_t mOffset = 0;
    int32_t mSizeInBytes = 0;
    int32_t mStride = 0;
};

// A byte range of a buffer read as indices; with the default 16-bit format, 64 bytes hold 32
// indices.
struct IndexBufferView {
    Buffer* mBuffer = nullptr;
    int32_t mOffset = 0;
    int32_t mSizeInBytes = 0;
    IndexFormat mIndexFormat = IndexFormat::UInt16;
};

// The area of the target drawn into and the depth range mapped onto it, which is 0 to 1 by
// default.
struct Viewport {
    float mX = 0.0f;
    float mY = 0.0f;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    float mMinDepth = 0.0f;
    float mMaxDepth = 1.0f;
};

// A scissor rectangle given by its edges rather than a size; a left of 10 and a right of 110 give
// a width of 100.
struct Rect {
    int32_t mLeft = 0;
    int32_t mTop = 0;
    int32_t mRight = 0;
    int32_t mBottom = 0;
};

// The base of every encoder kind; EndEncoding is the one operation each kind must supply.
class CommandEncoder {
public:
    explicit CommandEncoder(CommandList& commandList) : mCommandList(commandList) {}
    virtual ~CommandEncoder() = default;
    CommandEncoder(const CommandEncoder&) = delete;
    CommandEncoder& operator=(const CommandEncoder&) = delete;

    // Barriers record the new state in the resource; nothing else happens on Metal.
    virtual void TextureTransitionBarrier(Texture& texture, TextureState state);
    virtual void BufferTransitionBarrier(Buffer& buffer, BufferState state);
    virtual void TextureUnorderedAccessBarrier(Texture& texture);
    virtual void BufferUnorderedAccessBarrier(Buffer& buffer);
    virtual void EndEncoding() = 0;

    CommandList& GetCommandList() const noexcept { return mCommandList; }

private:
    CommandList& mCommandList;
};

// Root-parameter binding shared by graphics and compute encoders; the index names a parameter of
// the root signature the encoder uses.
class GraphicsAndComputeCommandEncoderBase : public CommandEncoder {
public:
    using CommandEncoder::CommandEncoder;

    virtual void SetRootDescriptorTable(int rootParameterIndex, const DescriptorRange& range,
                                        int offsetInDescriptors) = 0;
    virtual void SetRoot32BitConstant(int rootParameterIndex, uint32_t value) = 0;
    // The count is in 32-bit values, so a count of 4 reads 16 bytes from data.
    virtual void SetRoot32BitConstants(int rootParameterIndex, int count, const void* data) = 0;
    virtual void SetRootConstantBufferView(int rootParameterIndex, Buffer& buffer, int offset) = 0;
    virtual void SetRootShaderResourceBufferView(int rootParameterIndex, Buffer& buffer, int offset) = 0;
    virtual void SetRootUnorderedAccessBufferView(int rootParameterIndex, Buffer& buffer, int offset) = 0;
    // Descriptors are bound by value on Metal: nothing to do.
    virtual void SetDescriptorHeaps(DescriptorHeap& resourceHeap, DescriptorHeap* samplerHeap);
};

class GraphicsCommandEncoder : public GraphicsAndComputeCommandEncoderBase {
public:
    using GraphicsAndComputeCommandEncoderBase::GraphicsAndComputeCommandEncoderBase;

    virtual void SetVertexBuffer(const VertexBufferView& view, int slot) = 0;
    virtual void SetIndexBuffer(const IndexBufferView& view) = 0;
    virtual void SetViewport(const Viewport& viewport) = 0;
    virtual void SetScissorRects(const Rect& rect) = 0;
    virtual void SetPipelineState(GraphicsPipelineState& pipelineState) = 0;
    virtual void SetRootSignature(RootSignature& rootSignature) = 0;
    // Draws vertexCount vertices from firstVertex of the bound vertex buffers; the instanced form
    // adds a range of instances.
    virtual void Draw(PrimitiveTopology topology, int firstVertex, int vertexCount) = 0;
    virtual void DrawInstanced(PrimitiveTopology topology, int firstVertex, int vertexCount,
                               int firstInstance, int instanceCount) = 0;
    // The indexed forms find their vertices through the buffer set by SetIndexBuffer.
    virtual void DrawIndexed(PrimitiveTopology topology, int firstIndex, int indexCount) = 0;
    virtual void DrawIndexedInstanced(PrimitiveTopology topology, int firstIndex, int indexCount,
                                      int firstInstance, int instanceCount) = 0;
};

class ComputeCommandEncoder : public GraphicsAndComputeCommandEncoderBase {
public:
    using GraphicsAndComputeCommandEncoderBase::GraphicsAndComputeCommandEncoderBase;

    virtual void SetPipelineState(ComputePipelineState& pipelineState) = 0;
    virtual void SetRootSignature(RootSignature& rootSignature) = 0;
    // Launches groupsX by groupsY by groupsZ thread groups of threadsX by threadsY by threadsZ
    // threads each; groups (8, 8, 1) of (16, 16, 1) cover 128 by 128 threads.
    virtual void Dispatch(int groupsX, int groupsY, int groupsZ, int threadsX, int threadsY,
                          int threadsZ) = 0;
};

class CopyCommandEncoder : public CommandEncoder {
public:
    using CommandEncoder::CommandEncoder;

    // The first overload fills a whole subresource from srcOffset on; the second places a block
    // laid out by the footprint at dstX, dstY.
    virtual void CopyToTextureFromBuffer(Texture& dst, const TextureSubresource& subresource, Buffer& src,
                                         int srcOffset) = 0;
    virtual void CopyToTextureFromBuffer(Texture& dst, const TextureSubresource& subresource, int dstX,
                                         int dstY, Buffer& src, const Footprint& footprint,
                                         int srcOffset) = 0;
    // The first overload reads a whole subresource; the second reads a width-by-height block from
    // srcX, srcY into the footprint layout at dstX, dstY.
    virtual void CopyToBufferFromTexture(Buffer& dst, int dstOffset, Texture& src,
                                         const TextureSubresource& subresource) = 0;
    virtual void CopyToBufferFromTexture(Buffer& dst, const Footprint& footprint, int dstOffset, int dstX,
                                         int dstY, Texture& src, const TextureSubresource& subresource,
                                         int srcX, int srcY, int width, int height) = 0;
    virtual void CopyTexture(Texture& dst, const TextureSubresource& dstSubresource, Texture& src,
                             const TextureSubresource& srcSubresource) = 0;
    // Copies src into dst with no offsets or size, so the whole buffer is copied.
    virtual void CopyBuffer(Buffer& dst, Buffer& src) = 0;
};

}  // namespace tq::render
