#pragma once

// The vertex stage: fetches stage-in attributes and runs the vertex function for a (vertex id,
// instance id), remembering recent results so that vertices shared by neighbouring primitives
// (the corners of an indexed quad, the joints of a strip) are shaded once.

#include <array>
#include <cstdint>

#include "exec/DrawState.h"
#include "mtl/RenderProgram.h"

namespace mtl::exec {

class VertexProcessor {
public:
    explicit VertexProcessor(const DrawState& draw) : mDraw(&draw) {}

    const VertexOutput& Shade(uint32_t vertexId, uint32_t instanceId);

private:
    static constexpr uint32_t kCacheSize = 16;

    struct Entry {
        uint32_t vertexId = 0;
        uint32_t instanceId = 0;
        bool valid = false;
        VertexOutput output;
    };

    const DrawState* mDraw;
    std::array<Entry, kCacheSize> mCache{};
    std::array<AttributeValue, kMaxVertexAttributes> mAttributes{};
};

}  // namespace mtl::exec
