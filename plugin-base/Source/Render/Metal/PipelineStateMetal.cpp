/*
 * Turns the backend-neutral pipeline descriptions into Metal render and compute pipeline states.
 * Each class fills a Metal descriptor in Init, which its constructor calls, so a pipeline object
 * either holds a built state or its construction throws with the Metal error text. Graphics
 * pipelines reach their shaders by down-casting to the Metal shader type, copy per-target formats
 * and blending, and build a vertex descriptor from the input layout. The device's Create methods
 * are the entry points and return owned objects.
 */
#include "PluginBase/Render/Metal/PipelineStateMetal.h"

#include <algorithm>

#include "PluginBase/Exception.h"
#include "PluginBase/Render/Metal/ConstantsMetal.h"
#include "PluginBase/Render/Metal/DeviceMetal.h"
#include "PluginBase/Render/Metal/ErrorMetal.h"
#include "PluginBase/Render/Metal/ShaderLibraryMetal.h"
#include "Render/DownCastDefinition.h"

namespace tq::render {
namespace {

// Vertex buffers start at Metal buffer index 25.
constexpr int32_t kFirstVertexBufferIndex = 25;

// Attribute i at buffer 25 + slot; each buffer's stride is the largest end of its attributes.
mtl::VertexDescriptor MakeVertexDescriptor(const std::vector<InputLayout>& inputLayout) {
    mtl::VertexDescriptor descriptor;
    // Only as many elements as the descriptor has attribute slots are described; the attribute
    // index is the element's position in the list, while the buffer index comes from its input
    // slot.
    for (size_t i = 0; i < inputLayout.size() && i < descriptor.attributes.size(); ++i) {
        const InputLayout& element = inputLayout[i];
        const int64_t bufferIndex = int64_t(kFirstVertexBufferIndex) + element.mInputSlot;
        mtl::VertexAttributeDescriptor& attribute = descriptor.attributes[i];
        attribute.format = GetVertexFormatMetal(element.mFormat);
        attribute.offset = static_cast<mtl::UInteger>(element.mAlignedByteOffset);
        attribute.bufferIndex = static_cast<mtl::UInteger>(bufferIndex);
        // An attribute whose buffer index falls outside the layouts array still gets its attribute
        // entry but changes no stride.
        if (bufferIndex >= 0 && bufferIndex < int64_t(descriptor.layouts.size())) {
            mtl::VertexBufferLayoutDescriptor& layout = descriptor.layouts[bufferIndex];
            // Example: a 12-byte format at offset 16 ends at 28; if another attribute on the same
            // slot ends at 12, the stride stays 28. An Unknown format throws from
            // GetFormatSizeInBytes here.
            const int64_t end = int64_t(element.mAlignedByteOffset) + GetFormatSizeInBytes(element.mFormat);
            // A negative end is clamped to 0 before the unsigned cast, so it cannot wrap to a huge
            // stride.
            layout.stride = std::max<mtl::UInteger>(layout.stride, static_cast<mtl::UInteger>(std::max<int64_t>(end, 0)));
        }
    }
    return descriptor;
}

}  // namespace

GraphicsPipelineStateMetal::GraphicsPipelineStateMetal(DeviceMetal& device, const std::string& name,
                                                       const GraphicsPipelineDescription& description)
    : GraphicsPipelineState(name, description), mDevice(device) {
    Init();
}

void GraphicsPipelineStateMetal::Init() {
    const GraphicsPipelineDescription& desc = GetDescription();
    mtl::RenderPipelineDescriptor pipelineStateDescriptor;
    pipelineStateDescriptor.label = GetName();
    // The down-casts require the vertex and pixel shaders to be set and to be Metal shaders.
    pipelineStateDescriptor.vertexFunction =
        mtl::Ref<mtl::Function>::retain(&TQ_DOWN_CAST_METAL(*desc.mVertexShader).GetFunction());
    pipelineStateDescriptor.fragmentFunction =
        mtl::Ref<mtl::Function>::retain(&TQ_DOWN_CAST_METAL(*desc.mPixelShader).GetFunction());
    const RenderTargetDescription& targets = desc.mRenderTargetDescription;
    // Targets beyond Metal's color attachment limit are ignored, and every attachment written gets
    // the same blend settings, because the description carries a single blend state.
    for (int32_t i = 0; i < targets.mNumRenderTargets && i < int32_t(mtl::kMaxColorAttachments); ++i) {
        mtl::RenderPipelineColorAttachmentDescriptor& attachment = pipelineStateDescriptor.colorAttachments[i];
        attachment.pixelFormat = GetPixelFormatMetal(targets.mRenderTargets[i].mFormat);
        attachment.blendingEnabled = desc.mBlendEnable;
        if (desc.mBlendEnable) {
            attachment.sourceRGBBlendFactor = GetBlendFactorMetal(desc.mSrcBlend);
            attachment.destinationRGBBlendFactor = GetBlendFactorMetal(desc.mDestBlend);
            attachment.rgbBlendOperation = GetBlendOperationMetal(desc.mBlendOp);
            attachment.sourceAlphaBlendFactor = GetBlendFactorMetal(desc.mSrcBlendAlpha);
            attachment.destinationAlphaBlendFactor = GetBlendFactorMetal(desc.mDestBlendAlpha);
            attachment.alphaBlendOperation = GetBlendOperationMetal(desc.mBlendOpAlpha);
        }
    }
    // A negative sample count becomes 0 rather than wrapping when cast to unsigned.
    pipelineStateDescriptor.rasterSampleCount = static_cast<mtl::UInteger>(std::max(targets.mSampleCount, 0));
    pipelineStateDescriptor.inputPrimitiveTopology = GetPrimitiveTopologyTypeMetal(desc.mPrimitiveTopologyType);
    pipelineStateDescriptor.vertexDescriptor = MakeVertexDescriptor(desc.mInputLayout);

    mtl::Ref<mtl::Error> error;
    // On failure the returned state is null and the error may or may not be filled;
    // ErrorStringMeral accepts a null error.
    mPipelineState = mDevice.GetDevice().newRenderPipelineState(pipelineStateDescriptor, &error);
    if (!mPipelineState) {
        TQ_THROW(1, ErrorStringMeral(error.get(), "mPipelineState",
                                     "[mDevice.Get() newRenderPipelineStateWithDescriptor:pipelineStateDescriptor "
                                     "error:&error]"));
    }
}

ComputePipelineStateMetal::ComputePipelineStateMetal(DeviceMetal& device, const std::string& name,
                                                     const ComputePipelineDescription& description)
    : ComputePipelineState(name, description), mDevice(device) {
    Init();
}

void ComputePipelineStateMetal::Init() {
    mtl::ComputePipelineDescriptor pipelineStateDescriptor;
    pipelineStateDescriptor.label = GetName();
    pipelineStateDescriptor.computeFunction =
        mtl::Ref<mtl::Function>::retain(&TQ_DOWN_CAST_METAL(*GetDescription().mComputeShader).GetFunction());
    // Zero or a negative value leaves Metal's default thread limit in place.
    if (GetDescription().mMaxThreadsPerThreadgroup > 0) {
        pipelineStateDescriptor.maxTotalThreadsPerThreadgroup =
            static_cast<mtl::UInteger>(GetDescription().mMaxThreadsPerThreadgroup);
    }
    mtl::Ref<mtl::Error> error;
    mPipelineState = mDevice.GetDevice().newComputePipelineState(pipelineStateDescriptor, &error);
    if (!mPipelineState) {
        TQ_THROW(1, ErrorStringMeral(error.get(), "mPipelineState",
                                     "[mDevice.Get() newComputePipelineStateWithDescriptor:pipelineStateDescriptor "
                                     "options:MTLPipelineOptionNone reflection:nil error:&error]"));
    }
}

UniquePtr<GraphicsPipelineState> DeviceMetal::CreateGraphicsPipelineState(const std::string& name,
                                                                          const GraphicsPipelineDescription& description) {
    // The pipeline is built at once, so a failed build throws from here instead of returning null.
    return MakeUnique<GraphicsPipelineStateMetal>(*this, name, description);
}

UniquePtr<ComputePipelineState> DeviceMetal::CreateComputePipelineState(const std::string& name,
                                                                        const ComputePipelineDescription& description) {
    return MakeUnique<ComputePipelineStateMetal>(*this, name, description);
}

// Defines DownCastMetal from each base pipeline type to its Metal type, which the Metal code
// relies on when it needs the Metal state.
TQ_DEFINE_DOWN_CAST(DownCastMetal, GraphicsPipelineState, GraphicsPipelineStateMetal)
TQ_DEFINE_DOWN_CAST(DownCastMetal, ComputePipelineState, ComputePipelineStateMetal)

}  // namespace tq::render
