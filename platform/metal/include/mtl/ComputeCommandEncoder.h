#pragma once

#include <memory>
#include <string>

#include "mtl/CommandEncoder.h"
#include "mtl/PipelineState.h"
#include "mtl/Types.h"

namespace mtl {

class Buffer;
class SamplerState;
class Texture;

namespace exec {
struct ArgumentTable;
}

// Records compute dispatches; each snapshots the argument table and the pipeline set so far.
// Dispatches run one after the other, the threadgroups of one dispatch in parallel.
class ComputeCommandEncoder final : public CommandEncoder {
public:
    explicit ComputeCommandEncoder(CommandBuffer& commandBuffer);
    ~ComputeCommandEncoder() override;

    void setComputePipelineState(const ComputePipelineState* state);
    void setBuffer(const Buffer* buffer, UInteger offset, UInteger index);
    // The bytes are copied at the call.
    void setBytes(const void* bytes, UInteger length, UInteger index);
    void setTexture(const Texture* texture, UInteger index);
    void setSamplerState(const SamplerState* sampler, UInteger index);

    void dispatchThreadgroups(Size threadgroupsPerGrid, Size threadsPerThreadgroup);

private:
    // A call the stand-in refuses fails the command buffer at its place.
    void recordRefusal(const std::string& refusal);

    const ComputePipelineState* mPipeline = nullptr;
    std::unique_ptr<exec::ArgumentTable> mArguments;
};

}  // namespace mtl
