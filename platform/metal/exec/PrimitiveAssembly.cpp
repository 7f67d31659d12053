/*
 * Gives how many vertices each primitive uses and how many primitives one instance's vertex
 * sequence makes, for triangle and line lists and strips.
 */
#include "exec/PrimitiveAssembly.h"

namespace mtl::exec {

PrimitiveTopology Assemble(PrimitiveType type, uint32_t vertexCount) {
    switch (type) {
        // Leftover vertices are dropped: 7 vertices make 2 triangles.
        case PrimitiveType::Triangle: return {true, 3, vertexCount / 3};
        // 5 vertices make 3 strip triangles; the check keeps fewer than 3 from wrapping.
        case PrimitiveType::TriangleStrip: return {true, 3, vertexCount >= 3 ? vertexCount - 2 : 0};
        case PrimitiveType::Line: return {false, 2, vertexCount / 2};
        case PrimitiveType::LineStrip: return {false, 2, vertexCount >= 2 ? vertexCount - 1 : 0};
        default: return {false, 1, 0};
    }
}

}  // namespace mtl::exec
