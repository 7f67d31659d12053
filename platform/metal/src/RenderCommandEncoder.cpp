/*
 * Records render commands into a command buffer. The encoder keeps one mutable state holding the
 * pass, the pipeline, the bound arguments and the raster settings. Setters change that state, and
 * each draw records a command built from the state as it stands at that moment. The pass's load
 * actions are recorded first. Bindings that the argument tables reject go into the stream as
 * misuse commands instead of being reported to the caller.
 */
#include "mtl/RenderCommandEncoder.h"

#include "exec/RenderCommands.h"
#include "mtl/CommandBuffer.h"

namespace mtl {

Ref<RenderCommandEncoder> CommandBuffer::renderCommandEncoder(const RenderPassDescriptor& descriptor) {
    return MakeRef<RenderCommandEncoder>(*this, descriptor);
}

RenderCommandEncoder::RenderCommandEncoder(CommandBuffer& commandBuffer, const RenderPassDescriptor& descriptor)
    : CommandEncoder(commandBuffer), mState(std::make_unique<exec::RenderEncoderState>()) {
    mState->pass = descriptor;
    // The load-actions command is recorded at construction, ahead of every draw in the pass.
    record(std::make_unique<exec::LoadActionsCommand>(descriptor));
}

RenderCommandEncoder::~RenderCommandEncoder() = default;

// The pipeline and the raster settings below are only stored; nothing is recorded until a draw.
void RenderCommandEncoder::setRenderPipelineState(const RenderPipelineState* state) { mState->pipeline = state; }

void RenderCommandEncoder::setVertexBuffer(const Buffer* buffer, UInteger offset, UInteger index) {
    // The argument table returns an empty string when it accepts the binding, or a message naming
    // the call when it refuses it.
    recordRefusal(mState->vertexArguments.SetBuffer("setVertexBuffer", buffer, offset, index));
}

void RenderCommandEncoder::setFragmentBuffer(const Buffer* buffer, UInteger offset, UInteger index) {
    recordRefusal(mState->fragmentArguments.SetBuffer("setFragmentBuffer", buffer, offset, index));
}

void RenderCommandEncoder::setVertexBytes(const void* bytes, UInteger length, UInteger index) {
    recordRefusal(mState->vertexArguments.SetBytes("setVertexBytes", bytes, length, index));
}

void RenderCommandEncoder::setFragmentBytes(const void* bytes, UInteger length, UInteger index) {
    recordRefusal(mState->fragmentArguments.SetBytes("setFragmentBytes", bytes, length, index));
}

void RenderCommandEncoder::setVertexTexture(const Texture* texture, UInteger index) {
    recordRefusal(mState->vertexArguments.SetTexture("setVertexTexture", texture, index));
}

void RenderCommandEncoder::setFragmentTexture(const Texture* texture, UInteger index) {
    recordRefusal(mState->fragmentArguments.SetTexture("setFragmentTexture", texture, index));
}

void RenderCommandEncoder::setVertexSamplerState(const SamplerState* sampler, UInteger index) {
    recordRefusal(mState->vertexArguments.SetSampler("setVertexSamplerState", sampler, index));
}

void RenderCommandEncoder::setFragmentSamplerState(const SamplerState* sampler, UInteger index) {
    recordRefusal(mState->fragmentArguments.SetSampler("setFragmentSamplerState", sampler, index));
}

void RenderCommandEncoder::setViewport(const Viewport& viewport) { mState->viewport = viewport; }
void RenderCommandEncoder::setScissorRect(const ScissorRect& rect) { mState->scissor = rect; }
void RenderCommandEncoder::setTriangleFillMode(TriangleFillMode mode) { mState->fillMode = mode; }
void RenderCommandEncoder::setCullMode(CullMode mode) { mState->cullMode = mode; }
void RenderCommandEncoder::setFrontFacingWinding(Winding winding) { mState->frontFacing = winding; }

void RenderCommandEncoder::drawPrimitives(PrimitiveType type, UInteger vertexStart, UInteger vertexCount) {
    // Draws one instance, starting at instance 0.
    drawPrimitives(type, vertexStart, vertexCount, 1, 0);
}

void RenderCommandEncoder::drawPrimitives(PrimitiveType type, UInteger vertexStart, UInteger vertexCount,
                                          UInteger instanceCount, UInteger baseInstance) {
    exec::DrawParameters parameters;
    parameters.primitiveType = type;
    parameters.vertexStart = vertexStart;
    parameters.vertexCount = vertexCount;
    parameters.instanceCount = instanceCount;
    parameters.baseInstance = baseInstance;
    record(std::make_unique<exec::DrawCommand>("drawPrimitives", *mState, parameters));
}

void RenderCommandEncoder::drawIndexedPrimitives(PrimitiveType type, UInteger indexCount, IndexType indexType,
                                                 const Buffer* indexBuffer, UInteger indexBufferOffset) {
    // Draws one instance, with base vertex and base instance both 0.
    drawIndexedPrimitives(type, indexCount, indexType, indexBuffer, indexBufferOffset, 1, 0, 0);
}

void RenderCommandEncoder::drawIndexedPrimitives(PrimitiveType type, UInteger indexCount, IndexType indexType,
                                                 const Buffer* indexBuffer, UInteger indexBufferOffset,
                                                 UInteger instanceCount, Integer baseVertex, UInteger baseInstance) {
    // Without an index buffer, a misuse command is recorded in place of the draw.
    if (indexBuffer == nullptr) {
        recordRefusal("drawIndexedPrimitives: no index buffer is given");
        return;
    }
    exec::DrawParameters parameters;
    parameters.primitiveType = type;
    // For indexed draws the vertex count field carries the index count, and vertexStart keeps its
    // default value.
    parameters.vertexCount = indexCount;
    parameters.instanceCount = instanceCount;
    parameters.baseInstance = baseInstance;
    parameters.indexBuffer = indexBuffer;
    parameters.indexBufferOffset = indexBufferOffset;
    parameters.indexType = indexType;
    parameters.baseVertex = baseVertex;
    record(std::make_unique<exec::DrawCommand>("drawIndexedPrimitives", *mState, parameters));
}

// An empty refusal means success and records nothing, so setters can pass their result straight
// through.
void RenderCommandEncoder::recordRefusal(const std::string& refusal) {
    if (!refusal.empty()) {
        record(std::make_unique<exec::MisuseCommand>(refusal));
    }
}

}  // namespace mtl
