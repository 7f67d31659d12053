/*
 * Declares what a render or compute pipeline is built from and the state objects Device makes from
 * those descriptors. RenderPipelineState stores its own copy of the whole descriptor.
 * ComputePipelineState keeps only the compute function and the thread limit. Both states hold a
 * counted reference to their device. Descriptor fields that are Refs retain the functions they
 * name, so a pipeline keeps its functions alive, and through them their libraries.
 */
#pragma once

#include <array>
#include <string>

#include "mtl/Enums.h"
#include "mtl/Library.h"
#include "mtl/Object.h"
#include "mtl/ProgramArguments.h"
#include "mtl/RenderProgram.h"
#include "mtl/Types.h"

namespace mtl {

class Device;

enum class VertexStepFunction : UInteger { Constant = 0, PerVertex = 1, PerInstance = 2 };

struct VertexAttributeDescriptor {
    VertexFormat format = VertexFormat::Invalid;
    UInteger offset = 0;
    UInteger bufferIndex = 0;
};

struct VertexBufferLayoutDescriptor {
    UInteger stride = 0;
    VertexStepFunction stepFunction = VertexStepFunction::PerVertex;
    UInteger stepRate = 1;
};

struct VertexDescriptor {
    // Attributes are indexed by attribute number; layouts are sized by kMaxBufferArguments, one
    // per buffer argument slot.
    std::array<VertexAttributeDescriptor, kMaxVertexAttributes> attributes{};
    std::array<VertexBufferLayoutDescriptor, kMaxBufferArguments> layouts{};
};

struct RenderPipelineColorAttachmentDescriptor {
    PixelFormat pixelFormat = PixelFormat::Invalid;
    // The default factors (source One, destination Zero, Add) give 1·source + 0·destination, so
    // turning blending on without changing them still writes the source colour unchanged.
    bool blendingEnabled = false;
    BlendFactor sourceRGBBlendFactor = BlendFactor::One;
    BlendFactor destinationRGBBlendFactor = BlendFactor::Zero;
    BlendOperation rgbBlendOperation = BlendOperation::Add;
    BlendFactor sourceAlphaBlendFactor = BlendFactor::One;
    BlendFactor destinationAlphaBlendFactor = BlendFactor::Zero;
    BlendOperation alphaBlendOperation = BlendOperation::Add;
};

inline constexpr UInteger kMaxColorAttachments = 8;

struct RenderPipelineDescriptor {
    std::string label;
    // Copying this descriptor retains both functions, and each Function holds a Ref to its
    // Library, so a copy keeps the whole chain alive.
    Ref<Function> vertexFunction;
    Ref<Function> fragmentFunction;
    VertexDescriptor vertexDescriptor;
    std::array<RenderPipelineColorAttachmentDescriptor, kMaxColorAttachments> colorAttachments{};
    PixelFormat depthAttachmentPixelFormat = PixelFormat::Invalid;
    PixelFormat stencilAttachmentPixelFormat = PixelFormat::Invalid;
    UInteger rasterSampleCount = 1;
    PrimitiveTopologyClass inputPrimitiveTopology = PrimitiveTopologyClass::Unspecified;
};

// A checked, immutable copy of its descriptor. Made by Device::newRenderPipelineState.
class RenderPipelineState final : public Object {
public:
    RenderPipelineState(Device& device, const RenderPipelineDescriptor& descriptor);
    ~RenderPipelineState() override;

    Device& device() const noexcept { return *mDevice; }
    const RenderPipelineDescriptor& descriptor() const noexcept { return mDescriptor; }

private:
    // A counted reference, so the device outlives every pipeline state made from it.
    Ref<Device> mDevice;
    RenderPipelineDescriptor mDescriptor;
};

struct ComputePipelineDescriptor {
    std::string label;
    Ref<Function> computeFunction;
    UInteger maxTotalThreadsPerThreadgroup = 0;  // 0: the device's limit
};

// Made by Device::newComputePipelineState.
class ComputePipelineState final : public Object {
public:
    ComputePipelineState(Device& device, const ComputePipelineDescriptor& descriptor);
    ~ComputePipelineState() override;

    Device& device() const noexcept { return *mDevice; }
    const Function& function() const noexcept { return *mFunction; }
    UInteger maxTotalThreadsPerThreadgroup() const noexcept { return mMaxTotalThreadsPerThreadgroup; }
    // The lanes of a SIMD group: the device's SIMD width.
    UInteger threadExecutionWidth() const noexcept;

private:
    Ref<Device> mDevice;
    // function() dereferences this without a null check, so it must hold a function.
    Ref<Function> mFunction;
    UInteger mMaxTotalThreadsPerThreadgroup;
};

}  // namespace mtl
