#pragma once

// The commands of a render pass: the load actions where the encoder was made, and the draws.

#include <optional>

#include "exec/ArgumentTable.h"
#include "exec/Command.h"
#include "mtl/RenderCommandEncoder.h"

namespace mtl::exec {

// What a render encoder has set so far; each draw keeps a copy.
struct RenderEncoderState {
    RenderPassDescriptor pass;
    const RenderPipelineState* pipeline = nullptr;
    ArgumentTable vertexArguments;
    ArgumentTable fragmentArguments;
    std::optional<Viewport> viewport;
    std::optional<ScissorRect> scissor;
    TriangleFillMode fillMode = TriangleFillMode::Fill;
    CullMode cullMode = CullMode::None;
    Winding frontFacing = Winding::Clockwise;
};

// Clears or keeps each attachment; don't-care colour contents are poisoned in test builds.
class LoadActionsCommand final : public Command {
public:
    explicit LoadActionsCommand(const RenderPassDescriptor& pass);
    void execute() const override;

private:
    RenderPassDescriptor mPass;
};

struct DrawParameters {
    PrimitiveType primitiveType = PrimitiveType::Triangle;
    UInteger vertexStart = 0;
    UInteger vertexCount = 0;
    UInteger instanceCount = 1;
    UInteger baseInstance = 0;
    const Buffer* indexBuffer = nullptr;  // null for a draw without indices
    UInteger indexBufferOffset = 0;
    IndexType indexType = IndexType::UInt16;
    Integer baseVertex = 0;
};

class DrawCommand final : public Command {
public:
    DrawCommand(const char* name, const RenderEncoderState& state, const DrawParameters& parameters);
    void execute() const override;
    const std::string& timingName() const noexcept override;

private:
    void Run() const;

    RenderEncoderState mState;
    DrawParameters mParameters;
};

}  // namespace mtl::exec
