#include "exec/Rasteriser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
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
constexpr uint32_t kFetchAhead = 8;  // primitives of a tile's list fetched before they are shaded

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

// The pixels of one tile whose stored alpha is exactly 1, for a blender that leaves them alone:
// read from the target when the tile is first drawn, then added to as spans read their rows.
struct OpaqueTile {
    std::array<uint64_t, kTileSize> rows{};  // bit i of row r: pixel (x0 + i, y0 + r) of the tile
    uint64_t fullRow = 0;                    // a row whose pixels are all opaque
    int32_t fullRows = 0;
    bool loaded = false;

    void Load(const ColorTarget& target, const PixelRect& tile) {
        const uint32_t width = uint32_t(tile.x1 - tile.x0);
        fullRow = BitRange(0, width);
        glm::vec4 texels[kTileSize];
        for (int32_t y = tile.y0; y < tile.y1; ++y) {
            const TexelCodec& codec = *target.codec;
            codec.readFloat(target.data + size_t(y) * target.rowPitch + size_t(tile.x0) * codec.bytesPerTexel, texels,
                            width);
            uint64_t& row = rows[size_t(y - tile.y0)];
            for (uint32_t i = 0; i < width; ++i) row |= uint64_t(texels[i].a == 1.0f) << i;
            fullRows += row == fullRow;
        }
        loaded = true;
    }
    bool Full(const PixelRect& tile) const { return fullRows == tile.y1 - tile.y0; }
    // Whether every pixel of `rect`, a part of `tile`, is opaque.
    bool Covers(const PixelRect& rect, const PixelRect& tile) const {
        const uint64_t span = BitRange(uint32_t(rect.x0 - tile.x0), uint32_t(rect.x1 - rect.x0));
        for (int32_t y = rect.y0; y < rect.y1; ++y) {
            if ((rows[size_t(y - tile.y0)] & span) != span) return false;
        }
        return true;
    }
};

// Shades primitives inside one tile. A lanes program gets the pixels of a primitive's runs packed
// together, up to kMaxSpanPixels at a time; a span program gets one run at a time. A run's
// varyings are the planes at its first pixel stepped along the row, either way.
class TileShader {
public:
    TileShader(const DrawState& draw, const Blender& blender, uint32_t varyingCount)
        : mDraw(draw),
          mBlender(blender),
          mFragment(*draw.fragmentFunction),
          mContext(*draw.fragmentArguments),
          mVaryingCount(varyingCount) {
        mLanes.varyingCount = varyingCount;
        mSpan.varyingCount = varyingCount;
    }

    // Shades the primitive's pixels inside `tile`; `opaque` is the tile's opaque pixels, or null.
    void Shade(const Primitive& primitive, const std::vector<Plane>& planes, const PixelRect& tile, OpaqueTile* opaque) {
        const PixelRect rect = primitive.bounds.Intersect(tile);
        if (rect.Empty() || (opaque != nullptr && opaque->Covers(rect, tile))) {
            return;  // nothing to draw, or nothing the blend can change
        }
        mPrimitive = &primitive;
        mPlanes = planes.data() + primitive.firstPlane;
        mTile = tile;
        mOpaque = opaque;
        auto run = [&](int32_t y, int32_t x0, int32_t x1) {
            if (opaque != nullptr) {
                const uint64_t span = BitRange(uint32_t(x0 - tile.x0), uint32_t(x1 - x0));
                if ((opaque->rows[size_t(y - tile.y0)] & span) == span) {
                    return;  // the blend leaves every pixel of the run as it is
                }
            }
            if (mFragment.lanesFragment != nullptr) {
                AddRun(y, x0, x1);
            } else {
                ShadeSpan(y, x0, x1);
            }
        };
        if (primitive.kind == PrimitiveKind::Triangle) {
            CoverTriangle(primitive, rect, run);
        } else {
            CoverLine(primitive, rect, run);
        }
        if (mLanes.count > 0) {
            ShadeLanes();
        }
    }

private:
    struct Run {
        int32_t y;
        int32_t x;
        uint32_t firstLane;
        uint32_t count;
    };

    // Where plane k is at the centre of (x, y), as the varyings of a run starting there are.
    float PlaneAt(uint32_t k, float dx, float dy) const {
        return mPlanes[k].value + mPlanes[k].dx * dx + mPlanes[k].dy * dy;
    }
    float ToPlaneX(int32_t x) const { return float(x) + 0.5f - mPrimitive->originX; }
    float ToPlaneY(int32_t y) const { return float(y) + 0.5f - mPrimitive->originY; }
    bool ConstantW() const { return mPlanes[0].dx == 0.0f && mPlanes[0].dy == 0.0f; }

    // The plane at each lane: at its run's first pixel, stepped along the row to the lane's pixel.
    void PlaneAtLanes(const Plane& plane, bool stepped, float* out) const {
        const float value = plane.value, dx = plane.dx, dy = plane.dy;
        const uint32_t count = mLanes.count;
        if (!stepped) {
            for (uint32_t i = 0; i < count; ++i) out[i] = value + dx * mRunX[i] + dy * mRunY[i];
            return;
        }
        for (uint32_t i = 0; i < count; ++i) out[i] = value + dx * mRunX[i] + dy * mRunY[i] + dx * mStep[i];
    }

    // Adds the run's pixels to the lanes, shading them whenever the lanes are full.
    void AddRun(int32_t y, int32_t x0, int32_t x1) {
        const float dx = ToPlaneX(x0), dy = ToPlaneY(y);
        for (int32_t x = x0; x < x1;) {
            const uint32_t first = mLanes.count;
            const uint32_t count = std::min(uint32_t(x1 - x), kMaxSpanPixels - first);
            for (uint32_t i = 0; i < count; ++i) {
                mRunX[first + i] = dx;
                mRunY[first + i] = dy;
                mStep[first + i] = float(uint32_t(x - x0) + i);
                mLanes.x[first + i] = x + int32_t(i);
                mLanes.y[first + i] = y;
            }
            mRuns[mRunCount++] = {y, x, first, count};
            mLanes.count += count;
            x += int32_t(count);
            if (mLanes.count == kMaxSpanPixels) {
                ShadeLanes();
            }
        }
    }

    void ShadeLanes() {
        const uint32_t count = mLanes.count;
        alignas(64) float w[kMaxSpanPixels];
        PlaneAtLanes(mPlanes[0], !ConstantW(), w);
        for (uint32_t i = 0; i < count; ++i) w[i] = 1.0f / w[i];
        for (uint32_t k = 0; k < mVaryingCount; ++k) {
            float* varying = mLanes.varyings[k].data();
            PlaneAtLanes(mPlanes[k + 1], true, varying);
            for (uint32_t i = 0; i < count; ++i) varying[i] *= w[i];
        }
        std::fill_n(mLanes.discarded.begin(), count, 0u);
        mFragment.lanesFragment(mContext, mLanes);
        for (uint32_t i = 0; i < count; ++i) {
            mColours[i] = {mLanes.colours[0][i], mLanes.colours[1][i], mLanes.colours[2][i], mLanes.colours[3][i]};
        }
        const uint64_t kept = KeptPixels(mLanes.discarded, count);
        for (uint32_t r = 0; r < mRunCount; ++r) {
            const Run& run = mRuns[r];
            Blend(run.y, run.x, run.count, mColours + run.firstLane, (kept >> run.firstLane) & BitRange(0, run.count));
        }
        mLanes.count = 0;
        mRunCount = 0;
    }

    // Interpolates the run's varyings pixel after pixel, shades and blends.
    void ShadeSpan(int32_t y, int32_t x0, int32_t x1) {
        const uint32_t count = uint32_t(x1 - x0);
        const float dx = ToPlaneX(x0), dy = ToPlaneY(y);
        float w[kMaxSpanPixels];
        const float startW = PlaneAt(0, dx, dy);
        for (uint32_t i = 0; i < count; ++i) w[i] = 1.0f / (ConstantW() ? startW : startW + mPlanes[0].dx * float(i));
        for (uint32_t k = 0; k < mVaryingCount; ++k) {
            const float value = PlaneAt(k + 1, dx, dy);
            const float step = mPlanes[k + 1].dx;
            for (uint32_t i = 0; i < count; ++i) {
                mSpan.varyings[i * mVaryingCount + k] = (value + step * float(i)) * w[i];
            }
        }
        mSpan.x = x0;
        mSpan.y = y;
        mSpan.count = count;
        std::fill_n(mSpan.discarded.begin(), count, false);
        mFragment.fragment(mContext, mSpan);
        Blend(y, x0, count, mSpan.colours.data(), KeptPixels(mSpan.discarded, count));
    }

    void Blend(int32_t y, int32_t x, uint32_t count, const glm::vec4* colours, uint64_t kept) {
        if (mOpaque == nullptr) {
            BlendSpan(mBlender, mDraw.target, x, y, count, colours, kept, nullptr, 0);
            return;
        }
        uint64_t& row = mOpaque->rows[size_t(y - mTile.y0)];
        const bool wasFull = row == mOpaque->fullRow;
        BlendSpan(mBlender, mDraw.target, x, y, count, colours, kept, &row, uint32_t(x - mTile.x0));
        mOpaque->fullRows += !wasFull && row == mOpaque->fullRow;
    }

    const DrawState& mDraw;
    const Blender& mBlender;
    const FunctionDefinition& mFragment;
    FragmentContext mContext;
    uint32_t mVaryingCount;
    // The primitive being shaded.
    const Primitive* mPrimitive = nullptr;
    const Plane* mPlanes = nullptr;
    PixelRect mTile;
    OpaqueTile* mOpaque = nullptr;
    // Lanes: each pixel's run start and row relative to the planes' origin, and place in its run.
    FragmentLanes mLanes;
    alignas(64) float mRunX[kMaxSpanPixels];
    alignas(64) float mRunY[kMaxSpanPixels];
    alignas(64) float mStep[kMaxSpanPixels];
    Run mRuns[kMaxSpanPixels];
    uint32_t mRunCount = 0;
    FragmentSpan mSpan;
    glm::vec4 mColours[kMaxSpanPixels];
};

struct TileLoad {
    uint32_t primitives;
    uint32_t tile;
};

// Draws the primitives of tile t of every chunk, in submission order.
void ShadeTile(TileShader& shader, std::span<const Chunk> chunks, uint32_t t, const PixelRect& tile, OpaqueTile* opaque,
               const ColorTarget& target) {
    for (const Chunk& chunk : chunks) {
        const uint32_t end = chunk.bins.starts[t + 1];
        for (uint32_t e = chunk.bins.starts[t]; e < end; ++e) {
            if (opaque != nullptr) {
                if (!opaque->loaded) opaque->Load(target, tile);
                if (opaque->Full(tile)) return;  // the blend can change nothing left in the tile
            }
            if (e + kFetchAhead < end) {  // the list jumps through the chunk: fetch ahead
                const Primitive& ahead = chunk.sink.primitives[chunk.bins.entries[e + kFetchAhead]];
                const char* planes = reinterpret_cast<const char*>(chunk.sink.planes.data() + ahead.firstPlane);
                __builtin_prefetch(&ahead);
                __builtin_prefetch(reinterpret_cast<const char*>(&ahead) + 64);
                __builtin_prefetch(planes);
                __builtin_prefetch(planes + 64);
            }
            shader.Shade(chunk.sink.primitives[chunk.bins.entries[e]], chunk.sink.planes, tile, opaque);
        }
    }
}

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
    const Blender blender = ChooseBlender(draw.blend);
    std::vector<OpaqueTile> opaqueTiles(blender.keepsOpaque ? grid.Count() : 0);
    std::vector<TileLoad> tiles;
    tbb::enumerable_thread_specific<TileShader> shaders([&] { return TileShader(draw, blender, setup.varyingCount); });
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
        // Tiles with the most primitives first, each taken by the next free worker, so that the
        // busy middle of a frame does not finish last.
        tiles.clear();
        for (uint32_t t = 0; t < grid.Count(); ++t) {
            uint32_t load = 0;
            for (uint64_t c = 0; c < chunkCount; ++c) load += chunks[c].bins.starts[t + 1] - chunks[c].bins.starts[t];
            if (load > 0) tiles.push_back({load, t});
        }
        std::sort(tiles.begin(), tiles.end(),
                  [](const TileLoad& a, const TileLoad& b) { return a.primitives > b.primitives; });
        tbb::parallel_for(
            tbb::blocked_range<size_t>(0, tiles.size(), 1),
            [&](const tbb::blocked_range<size_t>& r) {
                TileShader& shader = shaders.local();
                for (size_t i = r.begin(); i != r.end(); ++i) {
                    const uint32_t t = tiles[i].tile;
                    ShadeTile(shader, std::span(chunks.data(), chunkCount), t, grid.Tile(t),
                              opaqueTiles.empty() ? nullptr : &opaqueTiles[t], draw.target);
                }
            },
            tbb::simple_partitioner());
    }
}

}  // namespace mtl::exec
