#include "exec/Binner.h"

#include <algorithm>

namespace mtl::exec {

// Cuts a draw's clip rectangle into square tiles. It bins primitives by the tiles their bounds
// touch, using a counting sort that keeps submission order in each tile. Ceiling division: a clip
// 130 pixels wide gives (130 + 63) / 64 = 3 columns, and an empty clip gives a 0 by 0 grid.
TileGrid::TileGrid(const PixelRect& clip)
    : area(clip),
      columns(clip.Empty() ? 0 : (clip.x1 - clip.x0 + kTileSize - 1) / kTileSize),
      rows(clip.Empty() ? 0 : (clip.y1 - clip.y0 + kTileSize - 1) / kTileSize) {}

PixelRect TileGrid::Tile(uint32_t index) const {
    const int32_t x0 = area.x0 + int32_t(index % uint32_t(columns)) * kTileSize;
    const int32_t y0 = area.y0 + int32_t(index / uint32_t(columns)) * kTileSize;
    // Edge tiles are cut to the area: in that grid, column 2 starts 128 pixels in and ends at the
    // clip's x1.
    return PixelRect{x0, y0, x0 + kTileSize, y0 + kTileSize}.Intersect(area);
}

void TileBins::Build(const TileGrid& grid, const std::vector<Primitive>& primitives) {
    // Counting sort by tile: count, prefix sum, place. Primitives keep their order per tile.
    starts.assign(grid.Count() + 1, 0);
    auto forEachTile = [&](const Primitive& primitive, auto&& visit) {
        const int32_t c0 = (primitive.bounds.x0 - grid.area.x0) / kTileSize;
        // Bounds' ends are exclusive, hence the - 1: x from 60 to 70 past area.x0 covers columns 0
        // and 1, while an end of 64 stays in column 0.
        const int32_t c1 = (primitive.bounds.x1 - 1 - grid.area.x0) / kTileSize;
        const int32_t r0 = (primitive.bounds.y0 - grid.area.y0) / kTileSize;
        const int32_t r1 = (primitive.bounds.y1 - 1 - grid.area.y0) / kTileSize;
        for (int32_t r = r0; r <= r1; ++r) {
            for (int32_t c = c0; c <= c1; ++c) {
                visit(uint32_t(r * grid.columns + c));
            }
        }
    };
    for (const Primitive& primitive : primitives) {
        forEachTile(primitive, [&](uint32_t tile) { ++starts[tile + 1]; });
    }
    for (size_t t = 1; t < starts.size(); ++t) {
        starts[t] += starts[t - 1];
    }
    entries.resize(starts.back());
    // next starts at each tile's first slot and advances as entries are placed; visiting
    // primitives by index keeps their order within every tile.
    std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
    for (uint32_t i = 0; i < primitives.size(); ++i) {
        forEachTile(primitives[i], [&](uint32_t tile) { entries[next[tile]++] = i; });
    }
}

}  // namespace mtl::exec
