/*
 * Implements the three command encoders on Metal: each is made on a CommandListMetal and holds a
 * Metal render, compute or blit encoder that its calls are passed to. The graphics and compute
 * encoders resolve a root parameter index through the RootSignatureGeneral set by
 * SetRootSignature, using the Metal argument indices stored in its parameters, so SetRootSignature
 * must come before any SetRoot call. The copy encoder collects read-back buffers it writes and
 * synchronises them when encoding ends. Free functions map load actions and down-cast the abstract
 * encoders.
 */
#pragma once

#include <optional>
#include <vector>

#include <mtl/BlitCommandEncoder.h>
#include <mtl/ComputeCommandEncoder.h>
#include <mtl/RenderCommandEncoder.h>

#include "PluginBase/Render/CommandEncoder.h"
#include "PluginBase/Render/DownCast.h"

namespace tq::render {

// Only pointers and references to these appear here.
class BufferMetal;
class CommandListMetal;
class GraphicsPipelineStateMetal;
class RootSignatureGeneral;

// Translates each call at once into calls on a Metal render command encoder.
class GraphicsCommandEncoderMetal final : public GraphicsCommandEncoder {
public:
    // Starts the Metal render encoder for the described pass on the given list.
    GraphicsCommandEncoderMetal(CommandListMetal& commandList, const RenderPassDescription& renderPassDesc);

    // Binds the range's descriptors from offsetInDescriptors through the indices the root
    // signature gave that table.
    void SetRootDescriptorTable(int rootParameterIndex, const DescriptorRange& range,
                                int offsetInDescriptors) override;
    void SetRoot32BitConstant(int rootParameterIndex, uint32_t value) override;
    void SetRoot32BitConstants(int rootParameterIndex, int count, const void* data) override;
    void SetRootConstantBufferView(int rootParameterIndex, Buffer& buffer, int offset) override;
    void SetRootShaderResourceBufferView(int rootParameterIndex, Buffer& buffer, int offset) override;
    void SetRootUnorderedAccessBufferView(int rootParameterIndex, Buffer& buffer, int offset) override;
    void SetVertexBuffer(const VertexBufferView& view, int slot) override;
    // A Metal indexed draw takes the index buffer as an argument of the draw itself, so the view
    // is kept in mCurrentIndexBufferView until a draw needs it.
    void SetIndexBuffer(const IndexBufferView& view) override;
    void SetViewport(const Viewport& viewport) override;
    void SetScissorRects(const Rect& rect) override;
    void SetPipelineState(GraphicsPipelineState& pipelineState) override;
    void SetRootSignature(RootSignature& rootSignature) override;
    void Draw(PrimitiveTopology topology, int firstVertex, int vertexCount) override;
    void DrawInstanced(PrimitiveTopology topology, int firstVertex, int vertexCount, int firstInstance,
                       int instanceCount) override;
    void DrawIndexed(PrimitiveTopology topology, int firstIndex, int indexCount) override;
    void DrawIndexedInstanced(PrimitiveTopology topology, int firstIndex, int indexCount, int firstInstance,
                              int instanceCount) override;
    void EndEncoding() override;

private:
    // Returns the signature from SetRootSignature, which must have been called first.
    const RootSignatureGeneral& GetRootSignature() const;
    // Binds at the parameter's vertex and/or pixel index, as its visibility says.
    template <typename BindVertex, typename BindPixel>
    void BindByVisibility(int rootParameterIndex, BindVertex&& vertex, BindPixel&& pixel);
    // Binds a buffer view of a root parameter whose type has been checked.
    void BindRootBuffer(int rootParameterIndex, Buffer& buffer, int offset);
    // Common body of the indexed draws with the instance range made explicit; it reads the stored
    // index buffer view.
    void DrawIndexedPrimitives(PrimitiveTopology topology, int firstIndex, int indexCount, int firstInstance,
                               int instanceCount);

    // Set by SetRootSignature and SetPipelineState; not owned, so they must outlive the encoding.
    const RootSignatureGeneral* mRootSignature = nullptr;
    const GraphicsPipelineStateMetal* mPipelineState = nullptr;
    // Empty until SetIndexBuffer.
    std::optional<IndexBufferView> mCurrentIndexBufferView;
    mtl::Ref<mtl::RenderCommandEncoder> mEncoder;
};

class ComputeCommandEncoderMetal final : public ComputeCommandEncoder {
public:
    // Starts a Metal compute encoder on the given list.
    explicit ComputeCommandEncoderMetal(CommandListMetal& commandList);

    void SetRootDescriptorTable(int rootParameterIndex, const DescriptorRange& range,
                                int offsetInDescriptors) override;
    void SetRoot32BitConstant(int rootParameterIndex, uint32_t value) override;
    void SetRoot32BitConstants(int rootParameterIndex, int count, const void* data) override;
    void SetRootConstantBufferView(int rootParameterIndex, Buffer& buffer, int offset) override;
    void SetRootShaderResourceBufferView(int rootParameterIndex, Buffer& buffer, int offset) override;
    void SetRootUnorderedAccessBufferView(int rootParameterIndex, Buffer& buffer, int offset) override;
    void SetPipelineState(ComputePipelineState& pipelineState) override;
    void SetRootSignature(RootSignature& rootSignature) override;
    // A Metal dispatch takes the threadgroup size along with the group counts, so both come in
    // here.
    void Dispatch(int groupsX, int groupsY, int groupsZ, int threadsX, int threadsY, int threadsZ) override;
    void EndEncoding() override;

private:
    const RootSignatureGeneral& GetRootSignature() const;
    // Binds a buffer view of a root parameter whose type has been checked.
    void BindRootBuffer(const RootSignatureGeneral& rootSignature, int rootParameterIndex, Buffer& buffer,
                        int offset);

    mtl::Ref<mtl::ComputeCommandEncoder> mEncoder;
    // Null until SetRootSignature; not owned.
    const RootSignatureGeneral* mRootSignature = nullptr;
};

class CopyCommandEncoderMetal final : public CopyCommandEncoder {
public:
    explicit CopyCommandEncoderMetal(CommandListMetal& commandList);

    // Fills a whole subresource from src at srcOffset; the overload below writes a region at
    // (dstX, dstY) from data laid out as footprint says.
    void CopyToTextureFromBuffer(Texture& dst, const TextureSubresource& subresource, Buffer& src,
                                 int srcOffset) override;
    void CopyToTextureFromBuffer(Texture& dst, const TextureSubresource& subresource, int dstX, int dstY,
                                 Buffer& src, const Footprint& footprint, int srcOffset) override;
    // Writes a buffer, so dst may need the synchronisation done at EndEncoding.
    void CopyToBufferFromTexture(Buffer& dst, int dstOffset, Texture& src,
                                 const TextureSubresource& subresource) override;
    void CopyToBufferFromTexture(Buffer& dst, const Footprint& footprint, int dstOffset, int dstX, int dstY,
                                 Texture& src, const TextureSubresource& subresource, int srcX, int srcY,
                                 int width, int height) override;
    void CopyTexture(Texture& dst, const TextureSubresource& dstSubresource, Texture& src,
                     const TextureSubresource& srcSubresource) override;
    void CopyBuffer(Buffer& dst, Buffer& src) override;
    // Synchronises every read-back buffer written, once each, then ends.
    void EndEncoding() override;

private:
    // Adds a buffer the GPU writes to mBuffersToSynchronize, so that EndEncoding synchronises it.
    void RememberForSynchronization(BufferMetal& buffer);

    mtl::Ref<mtl::BlitCommandEncoder> mEncoder;
    // Raw pointers: each buffer must live until EndEncoding has run.
    std::vector<BufferMetal*> mBuffersToSynchronize;
};

// Maps the generic load action of a pass attachment to Metal's.
mtl::LoadAction GetLoadActionMetal(LoadAction loadAction);

// Reached through TQ_DOWN_CAST_METAL, which passes the caller's file, line, function and
// expression text.
GraphicsCommandEncoderMetal& DownCastMetal(const char* file, int line, const char* function,
                                           const char* expression, GraphicsCommandEncoder& object);
const GraphicsCommandEncoderMetal& DownCastMetal(const char* file, int line, const char* function,
                                                 const char* expression, const GraphicsCommandEncoder& object);
ComputeCommandEncoderMetal& DownCastMetal(const char* file, int line, const char* function,
                                          const char* expression, ComputeCommandEncoder& object);
const ComputeCommandEncoderMetal& DownCastMetal(const char* file, int line, const char* function,
                                                const char* expression, const ComputeCommandEncoder& object);
CopyCommandEncoderMetal& DownCastMetal(const char* file, int line, const char* function,
                                       const char* expression, CopyCommandEncoder& object);
const CopyCommandEncoderMetal& DownCastMetal(const char* file, int line, const char* function,
                                             const char* expression, const CopyCommandEncoder& object);

}  // namespace tq::render
