#pragma once

#include <array>
#include <memory>
#include <string>

#include "mtl/CommandEncoder.h"
#include "mtl/Enums.h"
#include "mtl/PipelineState.h"
#include "mtl/Types.h"

namespace mtl {

class Buffer;
class SamplerState;
class Texture;

namespace exec {
struct RenderEncoderState;
}

struct ClearColor {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double alpha = 1.0;
};

struct RenderPassColorAttachmentDescriptor {
    Texture* texture = nullptr;
    UInteger level = 0;
    UInteger slice = 0;
    LoadAction loadAction = LoadAction::DontCare;
    StoreAction storeAction = StoreAction::Store;
    ClearColor clearColor;
};

struct RenderPassDepthAttachmentDescriptor {
    Texture* texture = nullptr;
    LoadAction loadAction = LoadAction::DontCare;
    StoreAction storeAction = StoreAction::Store;
    double clearDepth = 1.0;
};

struct RenderPassStencilAttachmentDescriptor {
    Texture* texture = nullptr;
    LoadAction loadAction = LoadAction::DontCare;
    StoreAction storeAction = StoreAction::Store;
    std::uint32_t clearStencil = 0;
};

// Attachments are not retained, like every resource a command buffer uses.
struct RenderPassDescriptor {
    std::array<RenderPassColorAttachmentDescriptor, kMaxColorAttachments> colorAttachments{};
    RenderPassDepthAttachmentDescriptor depthAttachment;
    RenderPassStencilAttachmentDescriptor stencilAttachment;
};

struct ScissorRect {
    UInteger x = 0;
    UInteger y = 0;
    UInteger width = 0;
    UInteger height = 0;
};

// Records one render pass. The pass's load actions run where the encoder was made; each draw
// snapshots the argument tables and the state set so far. Viewport and scissor default to the
// attachment. Points, the "lines" fill mode, multisampling and more than one colour attachment
// are refused: the draw fails the command buffer.
class RenderCommandEncoder final : public CommandEncoder {
public:
    RenderCommandEncoder(CommandBuffer& commandBuffer, const RenderPassDescriptor& descriptor);
    ~RenderCommandEncoder() override;

    void setRenderPipelineState(const RenderPipelineState* state);

    void setVertexBuffer(const Buffer* buffer, UInteger offset, UInteger index);
    void setFragmentBuffer(const Buffer* buffer, UInteger offset, UInteger index);
    // The bytes are copied at the call.
    void setVertexBytes(const void* bytes, UInteger length, UInteger index);
    void setFragmentBytes(const void* bytes, UInteger length, UInteger index);
    void setVertexTexture(const Texture* texture, UInteger index);
    void setFragmentTexture(const Texture* texture, UInteger index);
    void setVertexSamplerState(const SamplerState* sampler, UInteger index);
    void setFragmentSamplerState(const SamplerState* sampler, UInteger index);

    void setViewport(const Viewport& viewport);
    void setScissorRect(const ScissorRect& rect);
    void setTriangleFillMode(TriangleFillMode mode);
    void setCullMode(CullMode mode);
    void setFrontFacingWinding(Winding winding);

    void drawPrimitives(PrimitiveType type, UInteger vertexStart, UInteger vertexCount);
    void drawPrimitives(PrimitiveType type, UInteger vertexStart, UInteger vertexCount, UInteger instanceCount,
                        UInteger baseInstance);
    void drawIndexedPrimitives(PrimitiveType type, UInteger indexCount, IndexType indexType, const Buffer* indexBuffer,
                               UInteger indexBufferOffset);
    void drawIndexedPrimitives(PrimitiveType type, UInteger indexCount, IndexType indexType, const Buffer* indexBuffer,
                               UInteger indexBufferOffset, UInteger instanceCount, Integer baseVertex,
                               UInteger baseInstance);

private:
    // A call the stand-in refuses fails the command buffer at its place.
    void recordRefusal(const std::string& refusal);

    std::unique_ptr<exec::RenderEncoderState> mState;
};

}  // namespace mtl
