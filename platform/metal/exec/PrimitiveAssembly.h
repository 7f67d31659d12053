#pragma once

// Primitive assembly: which vertices of an instance's vertex sequence make primitive p, for
// triangle and line lists and strips. Strips restart with every instance.

#include <cstdint>
#include <cstring>

#include "exec/DrawState.h"

namespace mtl::exec {

struct PrimitiveTopology {
    bool triangles = true;
    uint32_t verticesPerPrimitive = 3;
    uint32_t primitivesPerInstance = 0;
};

// Point lists are refused before a draw gets here.
PrimitiveTopology Assemble(PrimitiveType type, uint32_t vertexCount);

// Positions in the vertex sequence of primitive p; strip triangles keep one winding.
inline void PrimitiveVertices(PrimitiveType type, uint32_t p, uint32_t (&sequence)[3]) {
    switch (type) {
        case PrimitiveType::Triangle: sequence[0] = 3 * p; sequence[1] = 3 * p + 1; sequence[2] = 3 * p + 2; break;
        case PrimitiveType::TriangleStrip:
            sequence[0] = (p & 1) ? p + 1 : p;
            sequence[1] = (p & 1) ? p : p + 1;
            sequence[2] = p + 2;
            break;
        case PrimitiveType::Line: sequence[0] = 2 * p; sequence[1] = 2 * p + 1; break;
        default: sequence[0] = p; sequence[1] = p + 1; break;  // line strip
    }
}

// The vertex id at a position of the sequence: the index value, or vertexStart + position.
inline uint32_t VertexId(const DrawCall& call, uint32_t position) {
    if (call.indices == nullptr) {
        return call.vertexStart + position;
    }
    if (call.indexType == IndexType::UInt16) {
        uint16_t index;
        std::memcpy(&index, call.indices + size_t(position) * 2, 2);
        return uint32_t(index) + uint32_t(call.baseVertex);
    }
    uint32_t index;
    std::memcpy(&index, call.indices + size_t(position) * 4, 4);
    return index + uint32_t(call.baseVertex);
}

}  // namespace mtl::exec
