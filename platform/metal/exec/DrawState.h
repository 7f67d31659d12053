#pragma once

// Everything one draw needs, snapshotted when it was recorded and resolved to memory when it
// runs. The rasteriser's stages read only this.

#include <array>
#include <cstddef>
#include <cstdint>

#include "mtl/Enums.h"
#include "mtl/FunctionRegistry.h"
#include "mtl/ProgramArguments.h"
#include "mtl/RenderProgram.h"
#include "mtl/Types.h"
#include "exec/TexelCodecs.h"

namespace mtl::exec {

// Vertex buffers sit at buffer arguments 25 and up in the vertex stage; attribute i reads the
// buffer at `bufferIndex`, `offset` bytes into vertex `vertexId` of stride `stride`.
struct VertexAttributeState {
    VertexFormat format = VertexFormat::Invalid;
    uint32_t offset = 0;
    uint32_t bufferIndex = 0;
};

struct VertexInputState {
    std::array<VertexAttributeState, kMaxVertexAttributes> attributes{};
    std::array<uint32_t, kMaxBufferArguments> strides{};
    uint32_t attributeMask = 0;  // the attributes the vertex function reads
};

struct BlendState {
    bool enabled = false;
    BlendFactor sourceRGB = BlendFactor::One;
    BlendFactor destinationRGB = BlendFactor::Zero;
    BlendOperation operationRGB = BlendOperation::Add;
    BlendFactor sourceAlpha = BlendFactor::One;
    BlendFactor destinationAlpha = BlendFactor::Zero;
    BlendOperation operationAlpha = BlendOperation::Add;
};

// Pixels [x0, x1) × [y0, y1).
struct PixelRect {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;

    bool Empty() const { return x0 >= x1 || y0 >= y1; }
    PixelRect Intersect(const PixelRect& other) const {
        return {x0 > other.x0 ? x0 : other.x0, y0 > other.y0 ? y0 : other.y0, x1 < other.x1 ? x1 : other.x1,
                y1 < other.y1 ? y1 : other.y1};
    }
};

// Mip 0, slice 0 of the colour attachment.
struct ColorTarget {
    std::byte* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    size_t rowPitch = 0;
    const TexelCodec* codec = nullptr;
};

// Where the vertex ids of a draw come from: consecutive ids, or the values of an index buffer.
struct DrawCall {
    PrimitiveType primitiveType = PrimitiveType::Triangle;
    uint32_t vertexStart = 0;
    uint32_t vertexCount = 0;
    uint32_t instanceCount = 1;
    uint32_t baseInstance = 0;
    const std::byte* indices = nullptr;  // null for a draw without indices
    IndexType indexType = IndexType::UInt16;
    int32_t baseVertex = 0;  // added to each index value
};

struct DrawState {
    DrawCall call;
    const FunctionDefinition* vertexFunction = nullptr;
    const FunctionDefinition* fragmentFunction = nullptr;
    const BoundArguments* vertexArguments = nullptr;
    const BoundArguments* fragmentArguments = nullptr;
    VertexInputState vertexInput;
    BlendState blend;
    CullMode cullMode = CullMode::None;
    Winding frontFacing = Winding::Clockwise;
    Viewport viewport;
    PixelRect scissor;
    ColorTarget target;
};

}  // namespace mtl::exec
