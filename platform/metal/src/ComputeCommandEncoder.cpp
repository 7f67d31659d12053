/*
 * Records compute dispatches. The argument setters write into the encoder's own argument table at
 * once, and each dispatch builds a command from the current pipeline and that table. A setter
 * whose arguments the table refuses returns the refusal text, which is recorded as a misuse
 * command in the command buffer.
 */
#include "mtl/ComputeCommandEncoder.h"

#include "exec/ArgumentTable.h"
#include "exec/DispatchCommand.h"
#include "mtl/CommandBuffer.h"

namespace mtl {

Ref<ComputeCommandEncoder> CommandBuffer::computeCommandEncoder() { return MakeRef<ComputeCommandEncoder>(*this); }

ComputeCommandEncoder::ComputeCommandEncoder(CommandBuffer& commandBuffer)
    : CommandEncoder(commandBuffer), mArguments(std::make_unique<exec::ArgumentTable>()) {}

ComputeCommandEncoder::~ComputeCommandEncoder() = default;

// The pipeline is stored as given, without checks, and is read only when a dispatch is recorded.
void ComputeCommandEncoder::setComputePipelineState(const ComputePipelineState* state) { mPipeline = state; }

void ComputeCommandEncoder::setBuffer(const Buffer* buffer, UInteger offset, UInteger index) {
    recordRefusal(mArguments->SetBuffer("setBuffer", buffer, offset, index));
}

void ComputeCommandEncoder::setBytes(const void* bytes, UInteger length, UInteger index) {
    recordRefusal(mArguments->SetBytes("setBytes", bytes, length, index));
}

void ComputeCommandEncoder::setTexture(const Texture* texture, UInteger index) {
    recordRefusal(mArguments->SetTexture("setTexture", texture, index));
}

void ComputeCommandEncoder::setSamplerState(const SamplerState* sampler, UInteger index) {
    recordRefusal(mArguments->SetSampler("setSamplerState", sampler, index));
}

void ComputeCommandEncoder::dispatchThreadgroups(Size threadgroupsPerGrid, Size threadsPerThreadgroup) {
    record(std::make_unique<exec::DispatchCommand>(mPipeline, *mArguments, threadgroupsPerGrid, threadsPerThreadgroup));
}

void ComputeCommandEncoder::recordRefusal(const std::string& refusal) {
    // An empty string means the table accepted the argument; any other text is the refusal
    // message.
    if (!refusal.empty()) {
        record(std::make_unique<exec::MisuseCommand>(refusal));
    }
}

}  // namespace mtl
