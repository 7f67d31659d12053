/*
 * Shades a vertex of an instance through a 16-slot direct-mapped cache. A hit returns the stored
 * output; a miss fetches attributes, runs the vertex function and overwrites the slot. The
 * returned reference lasts only until that slot is reused.
 */
#include "exec/VertexProcessor.h"

#include "exec/VertexFetch.h"

namespace mtl::exec {

const VertexOutput& VertexProcessor::Shade(uint32_t vertexId, uint32_t instanceId) {
    // Example: vertex 5, instance 1 gives 5 ^ 7 = 2, so slot 2; a different pair mapping there
    // evicts it.
    Entry& entry = mCache[(vertexId ^ (instanceId * 7u)) % kCacheSize];
    if (entry.valid && entry.vertexId == vertexId && entry.instanceId == instanceId) {
        return entry.output;
    }
    const DrawState& draw = *mDraw;
    FetchAttributes(draw.vertexInput, *draw.vertexArguments, vertexId, mAttributes.data());
    VertexContext context(*draw.vertexArguments, mAttributes.data());
    context.vertexId = vertexId;
    context.instanceId = instanceId;
    // Cleared so fields the vertex function leaves unwritten do not keep the evicted vertex's
    // values.
    entry.output = VertexOutput{};
    draw.vertexFunction->vertex(context, entry.output);
    entry.vertexId = vertexId;
    entry.instanceId = instanceId;
    entry.valid = true;
    return entry.output;
}

}  // namespace mtl::exec
