#pragma once

// Binning: the target is cut into square tiles; each tile gets the list of primitives whose
// bounds meet it, in submission order. Tiles are shaded in parallel, each walking its lists in
// order, so every pixel sees its primitives in API order without locks.

#include <cstdint>
#include <vector>

#include "exec/Setup.h"

namespace mtl::exec {

inline constexpr int32_t kTileSize = 64;

struct TileGrid {
    PixelRect area;  // the draw's clip rectangle
    int32_t columns = 0;
    int32_t rows = 0;

    explicit TileGrid(const PixelRect& clip);
    uint32_t Count() const { return uint32_t(columns * rows); }
    PixelRect Tile(uint32_t index) const;
};

// The primitives of one chunk, sorted by tile: tile t holds entries[starts[t] .. starts[t + 1]).
struct TileBins {
    std::vector<uint32_t> starts;
    std::vector<uint32_t> entries;

    void Build(const TileGrid& grid, const std::vector<Primitive>& primitives);
};

}  // namespace mtl::exec
