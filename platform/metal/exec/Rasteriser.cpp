#include "exec/Rasteriser.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "exec/Binner.h"
#include "exec/Blender.h"
#include "exec/Clipper.h"
#include "exec/Coverage.h"
#include "exec/PrimitiveAssembly.h"
#include "exec/Setup.h"
#include "exec/VertexProcessor.h"

namespace mtl::exec {
namespace {

constexpr uint64_t kBatchPrimitives = uint64_t(1) << 16;
constexpr uint64_t kMinChunkPrimitives = 256;

struct Chunk {
    PrimitiveSink sink;
    TileBins bins;
};

PixelRect ClipRect(const DrawState& draw) {
    const Viewport& v = draw.viewport;
    const PixelRect viewport{int32_t(std::floor(v.originX)), int32_t(std::floor(v.originY)),
                             int32_t(std::ceil(v.originX + v.width)), int32_t(std::ceil(v.originY + v.height))};
    const PixelRect target{0, 0, draw.target.width, draw.target.height};
    return viewport.Intersect(draw.scissor).Intersect(target);
}

bool IsFinite(const glm::vec4& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.w);
}

// Assembles, clips and sets up the primitives [first, last) of the draw's instance-major order.
void SetupPrimitives(const SetupContext& setup, const PrimitiveTopology& topology, uint64_t first, uint64_t last,
                     PrimitiveSink& sink) {
    const DrawState& draw = *setup.draw;
    VertexProcessor vertices(draw);
    const uint32_t n = topology.verticesPerPrimitive;
    ClipVertex corners[kMaxClippedVertices];
    ClipVertex scratch[kMaxClippedVertices];
    for (uint64_t g = first; g < last; ++g) {
        const uint32_t instance = draw.call.baseInstance + uint32_t(g / topology.primitivesPerInstance);
        const uint32_t p = uint32_t(g % topology.primitivesPerInstance);
        uint32_t sequence[3];
        PrimitiveVertices(draw.call.primitiveType, p, sequence);
        uint32_t outside = 0x3F;
        bool finite = true;
        for (uint32_t i = 0; i < n; ++i) {
            corners[i] = vertices.Shade(VertexId(draw.call, sequence[i]), instance);
            finite = finite && IsFinite(corners[i].position);
            outside &= OutsideMask(corners[i].position);
        }
        if (!finite || outside != 0) {
            continue;  // not finite, or wholly outside one plane
        }
        if (!topology.triangles) {
            if (ClipSegment(corners[0], corners[1], setup.varyingCount)) {
                SetupLine(setup, corners[0], corners[1], sink);
            }
            continue;
        }
        const bool inside = (OutsideMask(corners[0].position) | OutsideMask(corners[1].position) |
                             OutsideMask(corners[2].position)) == 0;
        const uint32_t count = inside ? 3 : ClipPolygon(corners, 3, scratch, setup.varyingCount);
        for (uint32_t i = 2; i < count; ++i) {
            SetupTriangle(setup, corners[0], corners[i - 1], corners[i], sink);
        }
    }
}

class TileShader {
public:
    TileShader(const DrawState& draw, uint32_t varyingCount)
        : mDraw(draw), mContext(*draw.fragmentArguments), mVaryingCount(varyingCount) {}

    void Shade(const Primitive& primitive, const std::vector<Plane>& planes, const PixelRect& tile) {
        const PixelRect rect = primitive.bounds.Intersect(tile);
        if (rect.Empty()) {
            return;
        }
        const Plane* plane = planes.data() + primitive.firstPlane;
        auto run = [&](int32_t y, int32_t x0, int32_t x1) { ShadeRun(primitive, plane, y, x0, x1); };
        if (primitive.kind == PrimitiveKind::Triangle) {
            CoverTriangle(primitive, rect, run);
        } else {
            CoverLine(primitive, rect, run);
        }
    }

private:
    // Interpolates the run's varyings (stepping the planes along the row), shades and blends.
    void ShadeRun(const Primitive& primitive, const Plane* plane, int32_t y, int32_t x0, int32_t x1) {
        FragmentSpan& span = mSpan;
        span.x = x0;
        span.y = y;
        span.count = uint32_t(x1 - x0);
        span.varyingCount = mVaryingCount;
        const float dx = float(x0) + 0.5f - primitive.originX;
        const float dy = float(y) + 0.5f - primitive.originY;
        auto start = [&](uint32_t k) { return plane[k].value + plane[k].dx * dx + plane[k].dy * dy; };
        // 1/w per pixel; one w over the primitive when it does not change along the plane.
        float w[kMaxSpanPixels];
        const float startW = start(0);
        if (plane[0].dx == 0.0f && plane[0].dy == 0.0f) {
            std::fill_n(w, span.count, 1.0f / startW);
        } else {
            for (uint32_t i = 0; i < span.count; ++i) w[i] = 1.0f / (startW + plane[0].dx * float(i));
        }
        float* out = span.varyings.data();
        for (uint32_t k = 0; k < mVaryingCount; ++k) {
            const float value = start(k + 1);
            const float step = plane[k + 1].dx;
            for (uint32_t i = 0; i < span.count; ++i) {
                out[i * mVaryingCount + k] = (value + step * float(i)) * w[i];
            }
        }
        std::fill_n(span.discarded.begin(), span.count, false);
        mDraw.fragmentFunction->fragment(mContext, span);
        BlendSpan(mDraw.blend, mDraw.target, span);
    }

    const DrawState& mDraw;
    FragmentContext mContext;
    uint32_t mVaryingCount;
    FragmentSpan mSpan;
};

}  // namespace

void ExecuteDraw(const DrawState& draw) {
    const PrimitiveTopology topology = Assemble(draw.call.primitiveType, draw.call.vertexCount);
    const uint64_t total = uint64_t(topology.primitivesPerInstance) * draw.call.instanceCount;
    const TileGrid grid(ClipRect(draw));
    if (total == 0 || grid.Count() == 0) {
        return;
    }
    const SetupContext setup{&draw, grid.area, draw.vertexFunction->varyingCount};
    const uint64_t workers = uint64_t(tbb::this_task_arena::max_concurrency());
    std::vector<Chunk> chunks;
    for (uint64_t batchStart = 0; batchStart < total; batchStart += kBatchPrimitives) {
        const uint64_t batchEnd = std::min(total, batchStart + kBatchPrimitives);
        const uint64_t chunkCount =
            std::clamp<uint64_t>((batchEnd - batchStart) / kMinChunkPrimitives, 1, workers * 4);
        const uint64_t chunkSize = (batchEnd - batchStart + chunkCount - 1) / chunkCount;
        chunks.resize(std::max<size_t>(chunks.size(), chunkCount));
        tbb::parallel_for(tbb::blocked_range<uint64_t>(0, chunkCount, 1), [&](const tbb::blocked_range<uint64_t>& r) {
            for (uint64_t c = r.begin(); c != r.end(); ++c) {
                Chunk& chunk = chunks[c];
                chunk.sink.Clear();
                const uint64_t first = batchStart + c * chunkSize;
                SetupPrimitives(setup, topology, std::min(first, batchEnd), std::min(first + chunkSize, batchEnd),
                                chunk.sink);
                chunk.bins.Build(grid, chunk.sink.primitives);
            }
        });
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, grid.Count(), 1), [&](const tbb::blocked_range<uint32_t>& r) {
            TileShader shader(draw, setup.varyingCount);
            for (uint32_t t = r.begin(); t != r.end(); ++t) {
                const PixelRect tile = grid.Tile(t);
                for (uint64_t c = 0; c < chunkCount; ++c) {
                    const Chunk& chunk = chunks[c];
                    const uint32_t end = chunk.bins.starts[t + 1];
                    for (uint32_t e = chunk.bins.starts[t]; e < end; ++e) {
                        if (e + 4 < end) {  // the list jumps through the chunk: fetch ahead
                            const Primitive& ahead = chunk.sink.primitives[chunk.bins.entries[e + 4]];
                            __builtin_prefetch(&ahead);
                            __builtin_prefetch(reinterpret_cast<const char*>(&ahead) + 64);
                            __builtin_prefetch(chunk.sink.planes.data() + ahead.firstPlane);
                        }
                        shader.Shade(chunk.sink.primitives[chunk.bins.entries[e]], chunk.sink.planes, tile);
                    }
                }
            }
        });
    }
}

}  // namespace mtl::exec
