/*
 * Turns the backend-neutral graphics and compute encoder calls into Metal render and compute
 * encoder calls. A RootSignatureGeneral supplies each root parameter's type, visibility and
 * per-stage Metal slot, and DescriptorRangeGeneral ranges supply the resources. ReadShaderResource
 * reduces one descriptor to a buffer with a byte offset, a texture, or a sampler, which is then
 * bound to each stage the parameter is visible to. SetRootSignature must come before any SetRoot
 * call, SetPipelineState before SetVertexBuffer, and SetIndexBuffer before an indexed draw, and
 * EndEncoding closes the encoder that its command list created.
 */
#include "PluginBase/Render/Metal/CommandEncoderMetal.h"

#include <fmt/format.h>
#include <mtl/CommandBuffer.h>

#include "PluginBase/Exception.h"
#include "PluginBase/Render/General/DescriptorHeapGeneral.h"
#include "PluginBase/Render/General/RootSignatureGeneral.h"
#include "PluginBase/Render/Metal/BufferMetal.h"
#include "PluginBase/Render/Metal/CommandQueueMetal.h"
#include "PluginBase/Render/Metal/ConstantsMetal.h"
#include "PluginBase/Render/Metal/PipelineStateMetal.h"
#include "PluginBase/Render/Metal/SamplerMetal.h"
#include "PluginBase/Render/Metal/TextureMetal.h"
#include "Render/DownCastDefinition.h"

namespace tq::render {
namespace {

using ParameterType = RootSignatureGeneral::Type;
using DescriptorType = DescriptorRangeGeneral::DescriptorType;

// Vertex buffers start at Metal buffer index 25.
constexpr int64_t kFirstVertexBufferIndex = 25;

// Every size, offset and slot number handed to Metal passes through this cast.
mtl::UInteger ToUInteger(int64_t value) { return static_cast<mtl::UInteger>(value); }

bool BindsVertexStage(ShaderVisibility visibility) {
    return visibility == ShaderVisibility::All || visibility == ShaderVisibility::Vertex;
}

bool BindsPixelStage(ShaderVisibility visibility) {
    return visibility == ShaderVisibility::All || visibility == ShaderVisibility::Pixel;
}

// A null Buffer yields a null Metal buffer, which is passed on to the encoder as is. Otherwise the
// buffer is downcast to BufferMetal, with the call site recorded for the error report.
mtl::Buffer* MetalBuffer(Buffer* buffer, const char* function) {
    return buffer == nullptr ? nullptr
                             : &DownCastMetal(__FILE__, __LINE__, function, "view.mBuffer", *buffer).GetBuffer();
}

// The byte offset at which a structured-buffer view binds: first element × stride, × 4 when
// the stride is 0.
int64_t StructuredOffset(const DescriptorRangeGeneral::StructuredBufferView& view) {
    // Example: first element 10 with stride 16 gives 160 bytes; the same first element with stride
    // 0 gives 40.
    return int64_t(view.mFirstElement) * (view.mStride == 0 ? 4 : view.mStride);
}

// What one descriptor binds, whichever stage receives it.
struct ResourceBinding {
    // ReadShaderResource sets only one of buffer, texture or sampler. The buffer may still be null
    // when the view had none, and the binders treat that as a buffer binding.
    mtl::Buffer* buffer = nullptr;
    int64_t offset = 0;
    mtl::Texture* texture = nullptr;
    mtl::SamplerState* sampler = nullptr;
};

void CheckRootSignature(const RootSignatureGeneral* rootSignature) {
    if (rootSignature == nullptr) {
        TQ_THROW(1, "Root signature is not set");
    }
}

// Reads descriptor offsetInDescriptors of the range as the thing it binds.
ResourceBinding ReadShaderResource(const DescriptorRangeGeneral& rangeGeneral, int offsetInDescriptors,
                                   const char* function) {
    ResourceBinding binding;
    // Switches on the stored type and then reads through the matching typed getter, so that
    // getter's own type check passes.
    switch (rangeGeneral.GetDescriptorType(offsetInDescriptors)) {
    case DescriptorType::ConstantBufferView: {
        const auto view = rangeGeneral.GetConstantBufferView(offsetInDescriptors);
        binding.buffer = MetalBuffer(view.mBuffer, function);
        // A constant-buffer view binds at its byte offset as given; its mSize is not passed to
        // Metal.
        binding.offset = view.mOffset;
        break;
    }
    case DescriptorType::ShaderResourceBufferView: {
        const auto view = rangeGeneral.GetShaderResourceBufferView(offsetInDescriptors);
        binding.buffer = MetalBuffer(view.mBuffer, function);
        binding.offset = StructuredOffset(view);
        break;
    }
    case DescriptorType::UnorderedAccessBufferView: {
        const auto view = rangeGeneral.GetUnorderedAccessBufferView(offsetInDescriptors);
        binding.buffer = MetalBuffer(view.mBuffer, function);
        binding.offset = StructuredOffset(view);
        break;
    }
    case DescriptorType::TextureView:
        binding.texture = &DownCastMetal(__FILE__, __LINE__, function,
                                         "rangeGeneral.GetTextureView(offsetInDescriptors)",
                                         rangeGeneral.GetTextureView(offsetInDescriptors))
                               .GetTexture();
        break;
    case DescriptorType::UnorderedAccessTextureView:
        binding.texture = &DownCastMetal(__FILE__, __LINE__, function,
                                         "rangeGeneral.GetUnorderedAccessTextureView(offsetInDescriptors)",
                                         rangeGeneral.GetUnorderedAccessTextureView(offsetInDescriptors))
                               .GetTexture();
        break;
    case DescriptorType::SamplerView:
        binding.sampler = &DownCastMetal(__FILE__, __LINE__, function,
                                         "rangeGeneral.GetSamplerView( offsetInDescriptors)",
                                         rangeGeneral.GetSamplerView(offsetInDescriptors))
                               .GetSamplerState();
        break;
    case DescriptorType::RenderTargetView:
        // Render target views are consumed only by MakeRenderPass; reaching one here throws with
        // the caller's function name.
        throw Exception(__FILE__, __LINE__, function, 1, "Render target desriptor can't be bound to a shader");
    case DescriptorType::None:
    default:
        throw Exception(__FILE__, __LINE__, function, 1, "Unexpected desriptor type");
    }
    return binding;
}

void SetGraphicsShaderResource(mtl::RenderCommandEncoder& encoder, const DescriptorRangeGeneral& rangeGeneral,
                               int offsetInDescriptors, ShaderVisibility visibility, int vertexIndex,
                               int pixelIndex) {
    const ResourceBinding binding = ReadShaderResource(rangeGeneral, offsetInDescriptors, __func__);
    // Picks the setter by which field ReadShaderResource filled: texture first, then sampler,
    // otherwise the buffer together with its offset.
    auto bind = [&](auto&& setBuffer, auto&& setTexture, auto&& setSampler, int index) {
        if (binding.texture != nullptr) {
            setTexture(binding.texture, ToUInteger(index));
        } else if (binding.sampler != nullptr) {
            setSampler(binding.sampler, ToUInteger(index));
        } else {
            setBuffer(binding.buffer, ToUInteger(binding.offset), ToUInteger(index));
        }
    };
    // When the visibility covers both stages, the same descriptor is bound to the vertex and
    // fragment stages, each at its own slot number.
    if (BindsVertexStage(visibility)) {
        bind([&](auto* b, auto o, auto i) { encoder.setVertexBuffer(b, o, i); },
             [&](auto* t, auto i) { encoder.setVertexTexture(t, i); },
             [&](auto* s, auto i) { encoder.setVertexSamplerState(s, i); }, vertexIndex);
    }
    if (BindsPixelStage(visibility)) {
        bind([&](auto* b, auto o, auto i) { encoder.setFragmentBuffer(b, o, i); },
             [&](auto* t, auto i) { encoder.setFragmentTexture(t, i); },
             [&](auto* s, auto i) { encoder.setFragmentSamplerState(s, i); }, pixelIndex);
    }
}

void SetComputeShaderResource(mtl::ComputeCommandEncoder& encoder, const DescriptorRangeGeneral& rangeGeneral,
                              int offsetInDescriptors, int index) {
    const ResourceBinding binding = ReadShaderResource(rangeGeneral, offsetInDescriptors, __func__);
    // Same choice as the graphics path, but with a single slot, since compute has only one stage.
    if (binding.texture != nullptr) {
        encoder.setTexture(binding.texture, ToUInteger(index));
    } else if (binding.sampler != nullptr) {
        encoder.setSamplerState(binding.sampler, ToUInteger(index));
    } else {
        encoder.setBuffer(binding.buffer, ToUInteger(binding.offset), ToUInteger(index));
    }
}

}  // namespace

mtl::LoadAction GetLoadActionMetal(LoadAction loadAction) {
    switch (loadAction) {
    case LoadAction::DontCare:
        return mtl::LoadAction::DontCare;
    case LoadAction::Load:
        return mtl::LoadAction::Load;
    case LoadAction::Clear:
        return mtl::LoadAction::Clear;
    }
    // A value outside the three enumerators throws.
    TQ_THROW(1, "Failed to get Metal load action");
}

// --- Graphics ------------------------------------------------------------------------------------

namespace {

// Color target i is descriptor i of the single mColorAttachments range, paired with
// mRenderTargets[i]. Depth and stencil use descriptor 0 of their own ranges and are set up only
// when their range pointers are non-null. Every attachment uses the Store action, so its contents
// survive the pass.
mtl::RenderPassDescriptor MakeRenderPass(const RenderPassDescription& renderPassDesc) {
    mtl::RenderPassDescriptor pass;
    for (int32_t i = 0; i < renderPassDesc.mNumRenderTargets; ++i) {
        const DescriptorRangeGeneral& colorAttachmentsMetal =
            TQ_DOWN_CAST_GENERAL(*renderPassDesc.mColorAttachments);
        mtl::RenderPassColorAttachmentDescriptor& attachment = pass.colorAttachments.at(size_t(i));
        attachment.texture = &TQ_DOWN_CAST_METAL(colorAttachmentsMetal.GetRenderTargetView(i)).GetTexture();
        const auto& target = renderPassDesc.mRenderTargets.at(size_t(i));
        // The clear color is copied in RGBA order and only takes effect when the load action is
        // Clear.
        attachment.clearColor = {target.mClearColor[0], target.mClearColor[1], target.mClearColor[2],
                                 target.mClearColor[3]};
        attachment.loadAction = GetLoadActionMetal(target.mLoadAction);
        attachment.storeAction = mtl::StoreAction::Store;
    }
    if (renderPassDesc.mDepthAttachment != nullptr) {
        const DescriptorRangeGeneral& depthAttachmentMetal = TQ_DOWN_CAST_GENERAL(*renderPassDesc.mDepthAttachment);
        pass.depthAttachment.texture = &TQ_DOWN_CAST_METAL(depthAttachmentMetal.GetRenderTargetView(0)).GetTexture();
        pass.depthAttachment.clearDepth = renderPassDesc.mDepth.mClearValue;
        pass.depthAttachment.loadAction = GetLoadActionMetal(renderPassDesc.mDepth.mLoadAction);
        pass.depthAttachment.storeAction = mtl::StoreAction::Store;
    }
    if (renderPassDesc.mStencilAttachment != nullptr) {
        const DescriptorRangeGeneral& stencilAttachmentMetal =
            TQ_DOWN_CAST_GENERAL(*renderPassDesc.mStencilAttachment);
        pass.stencilAttachment.texture =
            &TQ_DOWN_CAST_METAL(stencilAttachmentMetal.GetRenderTargetView(0)).GetTexture();
        pass.stencilAttachment.clearStencil = renderPassDesc.mStencil.mClearValue;
        pass.stencilAttachment.loadAction = GetLoadActionMetal(renderPassDesc.mStencil.mLoadAction);
        pass.stencilAttachment.storeAction = mtl::StoreAction::Store;
    }
    return pass;
}

}  // namespace

GraphicsCommandEncoderMetal::GraphicsCommandEncoderMetal(CommandListMetal& commandList,
                                                         const RenderPassDescription& renderPassDesc)
    : GraphicsCommandEncoder(commandList) {
    // The render pass begins when this encoder is created, so its attachments are fixed from then
    // until EndEncoding.
    mEncoder = commandList.GetCommandBuffer().renderCommandEncoder(MakeRenderPass(renderPassDesc));
}

const RootSignatureGeneral& GraphicsCommandEncoderMetal::GetRootSignature() const {
    // Each root-parameter setter goes through here, so calling one before SetRootSignature throws.
    CheckRootSignature(mRootSignature);
    return *mRootSignature;
}

void GraphicsCommandEncoderMetal::SetRootSignature(RootSignature& rootSignature) {
    // Only the pointer is kept, so the root signature must stay alive for as long as this encoder
    // uses it.
    mRootSignature = &TQ_DOWN_CAST_GENERAL(rootSignature);
}

void GraphicsCommandEncoderMetal::SetPipelineState(GraphicsPipelineState& pipelineState) {
    mPipelineState = &TQ_DOWN_CAST_METAL(pipelineState);
    // Fill mode, cull mode and winding are raw integers cast straight to Metal enums. Values
    // outside 0–1, 0–2 and 0–1 respectively leave the encoder's current setting unchanged.
    mEncoder->setRenderPipelineState(&mPipelineState->GetPipelineState());
    const GraphicsPipelineDescription& description = mPipelineState->GetDescription();
    if (description.mFillMode == 0 || description.mFillMode == 1) {
        mEncoder->setTriangleFillMode(static_cast<mtl::TriangleFillMode>(description.mFillMode));
    }
    if (description.mCullMode >= 0 && description.mCullMode <= 2) {
        mEncoder->setCullMode(static_cast<mtl::CullMode>(description.mCullMode));
    }
    if (description.mFrontFaceWinding == 0 || description.mFrontFaceWinding == 1) {
        mEncoder->setFrontFacingWinding(static_cast<mtl::Winding>(description.mFrontFaceWinding));
    }
}

void GraphicsCommandEncoderMetal::SetRootDescriptorTable(int rootParameterIndex, const DescriptorRange& range,
                                                         int offsetInDescriptors) {
    const RootSignatureGeneral& rootSignature = GetRootSignature();
    if (rootSignature.GetParameterType(rootParameterIndex) != ParameterType::DescriptorTable) {
        TQ_THROW(1, fmt::format("Root parameter #{} is not of type DescriptorTable", rootParameterIndex));
    }
    // An index for a stage that the visibility excludes is read here but never used.
    const int vertexIndex = rootSignature.GetMetalVertexShaderIndex(rootParameterIndex);
    const int pixelIndex = rootSignature.GetMetalPixelShaderIndex(rootParameterIndex);
    const ShaderVisibility visibility = rootSignature.GetParameterVisibility(rootParameterIndex);
    // The count comes from the root signature, not from the range. A table declared with 3
    // descriptors binds 3 consecutive descriptors, so the range must hold at least
    // offsetInDescriptors + 3 of them or at throws.
    const int count = rootSignature.GetDescriptorRangeNumDescriptors(rootParameterIndex);
    // A zero-sized table returns before the range is even downcast.
    if (count < 1) {
        return;
    }
    const DescriptorRangeGeneral& rangeGeneral = TQ_DOWN_CAST_GENERAL(range);
    // Example: vertex index 2, pixel index 0, offset 5 and 3 descriptors bind descriptors 5, 6 and
    // 7 to vertex slots 2, 3 and 4 and to fragment slots 0, 1 and 2.
    for (int k = 0; k < count; ++k) {
        SetGraphicsShaderResource(*mEncoder, rangeGeneral, offsetInDescriptors + k, visibility, vertexIndex + k,
                                  pixelIndex + k);
    }
}

template <typename BindVertex, typename BindPixel>
void GraphicsCommandEncoderMetal::BindByVisibility(int rootParameterIndex, BindVertex&& vertex, BindPixel&& pixel) {
    // Dereferences mRootSignature without CheckRootSignature, because every caller has already
    // checked it through GetRootSignature.
    const RootSignatureGeneral& rootSignature = *mRootSignature;
    const ShaderVisibility visibility = rootSignature.GetParameterVisibility(rootParameterIndex);
    if (BindsVertexStage(visibility)) {
        vertex(ToUInteger(rootSignature.GetMetalVertexShaderIndex(rootParameterIndex)));
    }
    if (BindsPixelStage(visibility)) {
        pixel(ToUInteger(rootSignature.GetMetalPixelShaderIndex(rootParameterIndex)));
    }
}

void GraphicsCommandEncoderMetal::BindRootBuffer(int rootParameterIndex, Buffer& buffer, int offset) {
    // Downcast once so that both stage lambdas bind the same Metal buffer at the same byte offset.
    mtl::Buffer* metalBuffer = &TQ_DOWN_CAST_METAL(buffer).GetBuffer();
    BindByVisibility(
        rootParameterIndex,
        [&](mtl::UInteger index) { mEncoder->setVertexBuffer(metalBuffer, ToUInteger(offset), index); },
        [&](mtl::UInteger index) { mEncoder->setFragmentBuffer(metalBuffer, ToUInteger(offset), index); });
}

void GraphicsCommandEncoderMetal::SetRoot32BitConstant(int rootParameterIndex, uint32_t value) {
    // Sends the single value as a 4-byte constant block through SetRoot32BitConstants.
    SetRoot32BitConstants(rootParameterIndex, 1, &value);
}

void GraphicsCommandEncoderMetal::SetRoot32BitConstants(int rootParameterIndex, int count, const void* data) {
    if (GetRootSignature().GetParameterType(rootParameterIndex) != ParameterType::Constants) {
        TQ_THROW(1, fmt::format("Root parameter #{} is not of type Constants", rootParameterIndex));
    }
    // Each constant is 32 bits, so count 4 yields 16 bytes. Metal copies these bytes when they are
    // set, so data only needs to live for the duration of this call.
    const mtl::UInteger length = ToUInteger(int64_t(count) * 4);
    BindByVisibility(
        rootParameterIndex, [&](mtl::UInteger index) { mEncoder->setVertexBytes(data, length, index); },
        [&](mtl::UInteger index) { mEncoder->setFragmentBytes(data, length, index); });
}

void GraphicsCommandEncoderMetal::SetRootConstantBufferView(int rootParameterIndex, Buffer& buffer, int offset) {
    if (GetRootSignature().GetParameterType(rootParameterIndex) != ParameterType::ConstantBufferView) {
        TQ_THROW(1, fmt::format("Root parameter #{} is not of type ConstantBufferView", rootParameterIndex));
    }
    BindRootBuffer(rootParameterIndex, buffer, offset);
}

void GraphicsCommandEncoderMetal::SetRootShaderResourceBufferView(int rootParameterIndex, Buffer& buffer,
                                                                  int offset) {
    if (GetRootSignature().GetParameterType(rootParameterIndex) != ParameterType::ShaderResourceView) {
        TQ_THROW(1, fmt::format("Root parameter #{} is a table and not of type ShaderResourceView", rootParameterIndex));
    }
    BindRootBuffer(rootParameterIndex, buffer, offset);
}

void GraphicsCommandEncoderMetal::SetRootUnorderedAccessBufferView(int rootParameterIndex, Buffer& buffer,
                                                                   int offset) {
    if (GetRootSignature().GetParameterType(rootParameterIndex) != ParameterType::UnorderedAccessBufferView) {
        TQ_THROW(1, fmt::format("Root parameter #{} is a table and not of type UnorderedAccessBufferView",
                                rootParameterIndex));
    }
    BindRootBuffer(rootParameterIndex, buffer, offset);
}

void GraphicsCommandEncoderMetal::SetVertexBuffer(const VertexBufferView& view, int slot) {
    if (mPipelineState == nullptr) {
        // Only the pipeline's presence is checked; the pipeline state itself is not read here.
        TQ_THROW(1, "Pipeline set is not set");
    }
    // Slot 0 lands at Metal buffer index 25, and slot 2 at index 27.
    mEncoder->setVertexBuffer(MetalBuffer(view.mBuffer, __func__), ToUInteger(view.mOffset),
                              ToUInteger(kFirstVertexBufferIndex + slot));
}

// Metal has no bound index buffer, so the view is only stored, replacing any earlier one, and
// DrawIndexedPrimitives reads it.
void GraphicsCommandEncoderMetal::SetIndexBuffer(const IndexBufferView& view) { mCurrentIndexBufferView = view; }

void GraphicsCommandEncoderMetal::SetViewport(const Viewport& viewport) {
    mEncoder->setViewport({double(viewport.mX), double(viewport.mY), double(viewport.mWidth),
                           double(viewport.mHeight), double(viewport.mMinDepth), double(viewport.mMaxDepth)});
}

void GraphicsCommandEncoderMetal::SetScissorRects(const Rect& rect) {
    // Converts the left/top/right/bottom rect to an origin plus a size: left 10 and right 110 give
    // width 100.
    mEncoder->setScissorRect({ToUInteger(rect.mLeft), ToUInteger(rect.mTop),
                              ToUInteger(int64_t(rect.mRight) - rect.mLeft),
                              ToUInteger(int64_t(rect.mBottom) - rect.mTop)});
}

void GraphicsCommandEncoderMetal::Draw(PrimitiveTopology topology, int firstVertex, int vertexCount) {
    mEncoder->drawPrimitives(GetPrimitiveTypeMetal(topology), ToUInteger(firstVertex), ToUInteger(vertexCount));
}

void GraphicsCommandEncoderMetal::DrawInstanced(PrimitiveTopology topology, int firstVertex, int vertexCount,
                                                int firstInstance, int instanceCount) {
    // Metal takes the instance count before the base instance, the reverse of this method's
    // parameter order.
    mEncoder->drawPrimitives(GetPrimitiveTypeMetal(topology), ToUInteger(firstVertex), ToUInteger(vertexCount),
                             ToUInteger(instanceCount), ToUInteger(firstInstance));
}

void GraphicsCommandEncoderMetal::DrawIndexed(PrimitiveTopology topology, int firstIndex, int indexCount) {
    // A non-instanced indexed draw is one instance, starting at instance 0.
    DrawIndexedPrimitives(topology, firstIndex, indexCount, 0, 1);
}

void GraphicsCommandEncoderMetal::DrawIndexedInstanced(PrimitiveTopology topology, int firstIndex, int indexCount,
                                                       int firstInstance, int instanceCount) {
    DrawIndexedPrimitives(topology, firstIndex, indexCount, firstInstance, instanceCount);
}

void GraphicsCommandEncoderMetal::DrawIndexedPrimitives(PrimitiveTopology topology, int firstIndex, int indexCount,
                                                        int firstInstance, int instanceCount) {
    // Indexed draws throw until SetIndexBuffer has been called on this encoder.
    if (!mCurrentIndexBufferView) {
        TQ_THROW(1, "Index buffer is not set");
    }
    const mtl::PrimitiveType type = GetPrimitiveTypeMetal(topology);
    const IndexBufferView& view = *mCurrentIndexBufferView;
    mtl::Buffer& indexBuffer = DownCastMetal(__FILE__, __LINE__, __func__, "mCurrentIndexBufferView->mBuffer",
                                             *view.mBuffer)
                                   .GetBuffer();
    // In 64 bits: a range outside the buffer fails the command instead of wrapping around.
    const int64_t offset = int64_t(view.mOffset) +
                           int64_t(firstIndex) * GetIndexFormatSizeInBytes(view.mIndexFormat);
    // Example: view offset 256, firstIndex 6 and a 2-byte index format give a starting offset of
    // 268 bytes. The base vertex is fixed at 0.
    mEncoder->drawIndexedPrimitives(type, ToUInteger(indexCount), GetIndexFormatMetal(view.mIndexFormat),
                                    &indexBuffer, ToUInteger(offset), ToUInteger(instanceCount), 0,
                                    ToUInteger(firstInstance));
}

// Once the Metal encoder ends, no further commands can be recorded through it.
void GraphicsCommandEncoderMetal::EndEncoding() { mEncoder->endEncoding(); }

// --- Compute -------------------------------------------------------------------------------------

ComputeCommandEncoderMetal::ComputeCommandEncoderMetal(CommandListMetal& commandList)
    : ComputeCommandEncoder(commandList), mEncoder(commandList.GetCommandBuffer().computeCommandEncoder()) {}

const RootSignatureGeneral& ComputeCommandEncoderMetal::GetRootSignature() const {
    CheckRootSignature(mRootSignature);
    return *mRootSignature;
}

void ComputeCommandEncoderMetal::SetRootSignature(RootSignature& rootSignature) {
    mRootSignature = &TQ_DOWN_CAST_GENERAL(rootSignature);
}

void ComputeCommandEncoderMetal::SetPipelineState(ComputePipelineState& pipelineState) {
    mEncoder->setComputePipelineState(&TQ_DOWN_CAST_METAL(pipelineState).GetPipelineState());
}

void ComputeCommandEncoderMetal::SetRootDescriptorTable(int rootParameterIndex, const DescriptorRange& range,
                                                        int offsetInDescriptors) {
    const RootSignatureGeneral& rootSignature = GetRootSignature();
    if (rootSignature.GetParameterType(rootParameterIndex) != ParameterType::DescriptorTable) {
        TQ_THROW(1, fmt::format("Root parameter #{} is not of type DescriptorTable", rootParameterIndex));
    }
    // Only the compute slot is used; the parameter's visibility plays no part in compute binding.
    const int index = rootSignature.GetMetalComputeShaderIndex(rootParameterIndex);
    const int count = rootSignature.GetDescriptorRangeNumDescriptors(rootParameterIndex);
    if (count < 1) {
        return;
    }
    const DescriptorRangeGeneral& rangeGeneral = TQ_DOWN_CAST_GENERAL(range);
    for (int k = 0; k < count; ++k) {
        // Descriptor offsetInDescriptors + k goes to compute slot index + k, so offset 5 with
        // index 1 and 2 descriptors binds descriptors 5 and 6 to slots 1 and 2.
        SetComputeShaderResource(*mEncoder, rangeGeneral, offsetInDescriptors + k, index + k);
    }
}

void ComputeCommandEncoderMetal::BindRootBuffer(const RootSignatureGeneral& rootSignature, int rootParameterIndex,
                                                Buffer& buffer, int offset) {
    // Binds at the parameter's compute slot, with no visibility check.
    mEncoder->setBuffer(&TQ_DOWN_CAST_METAL(buffer).GetBuffer(), ToUInteger(offset),
                        ToUInteger(rootSignature.GetMetalComputeShaderIndex(rootParameterIndex)));
}

void ComputeCommandEncoderMetal::SetRoot32BitConstant(int rootParameterIndex, uint32_t value) {
    SetRoot32BitConstants(rootParameterIndex, 1, &value);
}

void ComputeCommandEncoderMetal::SetRoot32BitConstants(int rootParameterIndex, int count, const void* data) {
    const RootSignatureGeneral& rootSignature = GetRootSignature();
    if (rootSignature.GetParameterType(rootParameterIndex) != ParameterType::Constants) {
        TQ_THROW(1, fmt::format("Root parameter #{} is not of type Constants", rootParameterIndex));
    }
    // A count of 3 sends 12 bytes to the parameter's compute slot.
    mEncoder->setBytes(data, ToUInteger(int64_t(count) * 4),
                       ToUInteger(rootSignature.GetMetalComputeShaderIndex(rootParameterIndex)));
}

void ComputeCommandEncoderMetal::SetRootConstantBufferView(int rootParameterIndex, Buffer& buffer, int offset) {
    const RootSignatureGeneral& rootSignature = GetRootSignature();
    if (rootSignature.GetParameterType(rootParameterIndex) != ParameterType::ConstantBufferView) {
        TQ_THROW(1, fmt::format("Root parameter #{} is not of type ConstantBufferView", rootParameterIndex));
    }
    BindRootBuffer(rootSignature, rootParameterIndex, buffer, offset);
}

void ComputeCommandEncoderMetal::SetRootShaderResourceBufferView(int rootParameterIndex, Buffer& buffer,
                                                                 int offset) {
    const RootSignatureGeneral& rootSignature = GetRootSignature();
    if (rootSignature.GetParameterType(rootParameterIndex) != ParameterType::ShaderResourceView) {
        TQ_THROW(1, fmt::format("Root parameter #{} is a table and not of type ShaderResourceView", rootParameterIndex));
    }
    BindRootBuffer(rootSignature, rootParameterIndex, buffer, offset);
}

void ComputeCommandEncoderMetal::SetRootUnorderedAccessBufferView(int rootParameterIndex, Buffer& buffer,
                                                                  int offset) {
    const RootSignatureGeneral& rootSignature = GetRootSignature();
    if (rootSignature.GetParameterType(rootParameterIndex) != ParameterType::UnorderedAccessBufferView) {
        TQ_THROW(1, fmt::format("Root parameter #{} is a table and not of type UnorderedAccessBufferView",
                                rootParameterIndex));
    }
    BindRootBuffer(rootSignature, rootParameterIndex, buffer, offset);
}

void ComputeCommandEncoderMetal::Dispatch(int groupsX, int groupsY, int groupsZ, int threadsX, int threadsY,
                                          int threadsZ) {
    // The first triple is the number of threadgroups per axis and the second is the threads in
    // each group, so 4×1×1 groups of 64×1×1 threads run 256 threads.
    mEncoder->dispatchThreadgroups({ToUInteger(groupsX), ToUInteger(groupsY), ToUInteger(groupsZ)},
                                   {ToUInteger(threadsX), ToUInteger(threadsY), ToUInteger(threadsZ)});
}

void ComputeCommandEncoderMetal::EndEncoding() { mEncoder->endEncoding(); }

UniquePtr<GraphicsCommandEncoder> CommandListMetal::CreateGraphicsCommandEncoder(const RenderPassDescription& pass) {
    // The returned encoder has already begun its render pass on this list's command buffer.
    return MakeUnique<GraphicsCommandEncoderMetal>(*this, pass);
}

UniquePtr<ComputeCommandEncoder> CommandListMetal::CreateComputeCommandEncoder() {
    return MakeUnique<ComputeCommandEncoderMetal>(*this);
}

TQ_DEFINE_DOWN_CAST(DownCastMetal, GraphicsCommandEncoder, GraphicsCommandEncoderMetal)
TQ_DEFINE_DOWN_CAST(DownCastMetal, ComputeCommandEncoder, ComputeCommandEncoderMetal)

}  // namespace tq::render
