#pragma once

// Stage-in: reads the attributes of one vertex from the vertex buffers and converts each from
// its vertex format.

#include <cstdint>

#include "exec/DrawState.h"

namespace mtl::exec {

// Bytes of one element of a vertex format; 0 for Invalid.
uint32_t VertexFormatSize(VertexFormat format);

// Fills the attributes of `attributeMask` for the vertex; throws ExecutionError when a vertex
// buffer is unbound or the vertex lies outside it.
void FetchAttributes(const VertexInputState& input, const BoundArguments& arguments, uint32_t vertexId,
                     AttributeValue* attributes);

}  // namespace mtl::exec
