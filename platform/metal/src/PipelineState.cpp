/*
 * Validates render and compute pipeline descriptors and builds their states. Render checks run in
 * a fixed order and stop at the first failure. That failure comes back as a null state, plus an
 * error through the optional out parameter. A compute pipeline needs only a kernel function, and
 * its thread limit is clamped to the device's.
 */
#include "mtl/PipelineState.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "exec/TexelCodecs.h"
#include "exec/VertexFetch.h"
#include "mtl/Device.h"
#include "mtl/Error.h"

namespace mtl {
namespace {

constexpr const char* kPipelineErrorDomain = "MTLLibraryErrorDomain";
constexpr Integer kPipelineErrorInternal = 3;

// Factor values above 9 are refused.
bool IsSupportedFactor(BlendFactor factor) { return static_cast<UInteger>(factor) <= 9; }

std::string CheckFunction(const Ref<Function>& function, FunctionType type, const char* stage) {
    if (!function) {
        return fmt::format("{} function is not set", stage);
    }
    // A function of the wrong type is named in the message, for example a kernel set as the vertex
    // function.
    if (function->functionType() != type) {
        return fmt::format("{} function \"{}\" is not a {} function", stage, function->name(), stage);
    }
    return {};
}

std::string CheckColorAttachments(const RenderPipelineDescriptor& descriptor) {
    // Slots without a pixel format are skipped, and any formatted slot other than 0 is refused, so
    // only attachment 0 may be used.
    for (UInteger i = 0; i < kMaxColorAttachments; ++i) {
        const RenderPipelineColorAttachmentDescriptor& attachment = descriptor.colorAttachments[i];
        if (attachment.pixelFormat == PixelFormat::Invalid) {
            continue;
        }
        if (i > 0) {
            return "more than one colour attachment is not supported";
        }
        if (exec::FindTexelCodec(attachment.pixelFormat) == nullptr) {
            return fmt::format("colour attachment 0 has the unsupported pixel format {}",
                               static_cast<UInteger>(attachment.pixelFormat));
        }
        // Blend factors and operations are checked only when blending is on; operation values
        // above 4 are refused.
        if (attachment.blendingEnabled &&
            (!IsSupportedFactor(attachment.sourceRGBBlendFactor) ||
             !IsSupportedFactor(attachment.destinationRGBBlendFactor) ||
             !IsSupportedFactor(attachment.sourceAlphaBlendFactor) ||
             !IsSupportedFactor(attachment.destinationAlphaBlendFactor) ||
             static_cast<UInteger>(attachment.rgbBlendOperation) > 4 ||
             static_cast<UInteger>(attachment.alphaBlendOperation) > 4)) {
            return "colour attachment 0 uses a blend factor or operation that is not supported";
        }
    }
    return {};
}

// Each stage-in attribute of the vertex function must be described, with a buffer layout whose
// stride is a multiple of 4.
std::string CheckVertexDescriptor(const RenderPipelineDescriptor& descriptor) {
    const FunctionDefinition& vertex = descriptor.vertexFunction->definition();
    // Visits each set bit of the stage-in mask from the lowest up, clearing it with mask & (mask -
    // 1); for 0b1010 it checks attribute 1, then attribute 3.
    for (uint32_t mask = vertex.stageInAttributes; mask != 0; mask &= mask - 1) {
        const uint32_t index = uint32_t(std::countr_zero(mask));
        const VertexAttributeDescriptor& attribute = descriptor.vertexDescriptor.attributes[index];
        // A vertex format of size 0 marks an attribute the descriptor leaves undescribed.
        if (exec::VertexFormatSize(attribute.format) == 0) {
            return fmt::format("vertex attribute {} of function \"{}\" is missing from the vertex descriptor", index,
                               descriptor.vertexFunction->name());
        }
        // The buffer index is bounded before it indexes the layouts array.
        if (attribute.bufferIndex >= kMaxBufferArguments) {
            return fmt::format("vertex attribute {} reads buffer index {}, beyond the {} buffer arguments", index,
                               attribute.bufferIndex, kMaxBufferArguments);
        }
        const VertexBufferLayoutDescriptor& layout = descriptor.vertexDescriptor.layouts[attribute.bufferIndex];
        if (layout.stride % 4 != 0) {
            return fmt::format("the stride {} of vertex buffer layout {} is not a multiple of 4", layout.stride,
                               attribute.bufferIndex);
        }
        // Any buffer that a stage-in attribute reads must step per vertex.
        if (layout.stepFunction != VertexStepFunction::PerVertex) {
            return fmt::format("vertex buffer layout {} steps other than per vertex", attribute.bufferIndex);
        }
    }
    return {};
}

// The rasteriser carries at most kMaxVaryings interpolants per vertex.
std::string CheckVaryings(const Function& vertex) {
    const uint32_t count = vertex.definition().varyingCount;
    return count <= kMaxVaryings ? std::string()
                                 : fmt::format("vertex function \"{}\" declares {} varyings, more than the {} supported",
                                               vertex.name(), count, kMaxVaryings);
}

// The order matters: CheckVaryings and CheckVertexDescriptor dereference the vertex function, so
// they run only after CheckFunction has found it set and of vertex type.
std::string CheckRenderPipeline(const RenderPipelineDescriptor& descriptor) {
    std::string failure = CheckFunction(descriptor.vertexFunction, FunctionType::Vertex, "vertex");
    if (failure.empty()) failure = CheckVaryings(*descriptor.vertexFunction);
    if (failure.empty()) failure = CheckFunction(descriptor.fragmentFunction, FunctionType::Fragment, "fragment");
    if (failure.empty()) failure = CheckColorAttachments(descriptor);
    if (failure.empty()) failure = CheckVertexDescriptor(descriptor);
    // Any raster sample count above 1 is refused, and so are point topologies.
    if (failure.empty() && descriptor.rasterSampleCount > 1) {
        failure = fmt::format("a raster sample count of {} is not supported", descriptor.rasterSampleCount);
    }
    if (failure.empty() && descriptor.inputPrimitiveTopology == PrimitiveTopologyClass::Point) {
        failure = "point primitives are not supported";
    }
    return failure;
}

template <typename T>
Ref<T> Refuse(const std::string& failure, Ref<Error>* error) {
    if (error != nullptr) {
        *error = MakeRef<Error>(kPipelineErrorDomain, kPipelineErrorInternal, failure);
    }
    return nullptr;
}

}  // namespace

Ref<RenderPipelineState> Device::newRenderPipelineState(const RenderPipelineDescriptor& descriptor,
                                                        Ref<Error>* error) {
    const std::string failure = CheckRenderPipeline(descriptor);
    if (!failure.empty()) {
        return Refuse<RenderPipelineState>(failure, error);
    }
    return MakeRef<RenderPipelineState>(*this, descriptor);
}

Ref<ComputePipelineState> Device::newComputePipelineState(const ComputePipelineDescriptor& descriptor,
                                                          Ref<Error>* error) {
    const std::string failure = CheckFunction(descriptor.computeFunction, FunctionType::Kernel, "kernel");
    if (!failure.empty()) {
        return Refuse<ComputePipelineState>(failure, error);
    }
    return MakeRef<ComputePipelineState>(*this, descriptor);
}

RenderPipelineState::RenderPipelineState(Device& device, const RenderPipelineDescriptor& descriptor)
    : Object(ObjectKind::RenderPipelineState), mDevice(Ref<Device>::retain(&device)), mDescriptor(descriptor) {
    setLabel(descriptor.label);
}

RenderPipelineState::~RenderPipelineState() = default;

ComputePipelineState::ComputePipelineState(Device& device, const ComputePipelineDescriptor& descriptor)
    : Object(ObjectKind::ComputePipelineState),
      mDevice(Ref<Device>::retain(&device)),
      mFunction(descriptor.computeFunction) {
    // The device reports the same limit in every dimension, so the width alone holds it.
    const UInteger deviceLimit = device.maxThreadsPerThreadgroup().width;
    // A request of 0 takes the device limit; otherwise the smaller value wins, so 2048 on a
    // 1024-thread device gives 1024, while 256 stays 256.
    mMaxTotalThreadsPerThreadgroup = descriptor.maxTotalThreadsPerThreadgroup > 0
                                         ? std::min(descriptor.maxTotalThreadsPerThreadgroup, deviceLimit)
                                         : deviceLimit;
    setLabel(descriptor.label);
}

ComputePipelineState::~ComputePipelineState() = default;

// The execution width is the device's SIMD width.
UInteger ComputePipelineState::threadExecutionWidth() const noexcept { return mDevice->simdWidth(); }

}  // namespace mtl
