#pragma once

// Set-up: viewport transform, snapping to 8 sub-pixel bits, culling, edge equations and the
// planes the interpolation reads. Screen space is y-down, pixel (x, y) covers [x, x+1) × [y, y+1)
// and is sampled at its centre.

#include <cstdint>
#include <vector>

#include "exec/Clipper.h"
#include "exec/DrawState.h"

namespace mtl::exec {

inline constexpr int32_t kSubPixelBits = 8;
inline constexpr int32_t kSubPixelScale = 1 << kSubPixelBits;

// Pixels are inside where a·X + b·Y + c >= 0, (X, Y) the fixed-point pixel centre. c holds the
// top-left rule: it is one less on edges that are neither top nor left, which then own no pixel
// centre they pass through.
struct Edge {
    int64_t a = 0;
    int64_t b = 0;
    int64_t c = 0;
};

enum class PrimitiveKind : uint8_t { Triangle, Line };

// What the tiles read of a primitive, the fields read first at the front.
struct Primitive {
    PixelRect bounds;  // pixels that may be covered, inside the draw's clip rectangle
    // Interpolation: plane k gives q_k(x, y) = value + dx·(x − originX) + dy·(y − originY) at a
    // pixel centre (x, y); plane 0 is 1/w, plane k + 1 is varying k divided by w.
    float originX = 0.0f;
    float originY = 0.0f;
    uint32_t firstPlane = 0;
    PrimitiveKind kind = PrimitiveKind::Triangle;
    union {
        Edge edges[3];     // triangles
        int64_t line[4];  // lines: fixed-point x0, y0, x1, y1
    };

    Primitive() : edges{} {}
};

struct Plane {
    float value;
    float dx;
    float dy;
};

// Where set-up primitives and their planes are collected.
struct PrimitiveSink {
    std::vector<Primitive> primitives;
    std::vector<Plane> planes;

    void Clear() {
        primitives.clear();
        planes.clear();
    }
};

struct SetupContext {
    const DrawState* draw;
    PixelRect clip;  // viewport ∩ scissor ∩ target
    uint32_t varyingCount;
};

// Sets up a triangle of clipped, inside vertices; adds nothing when it is culled, degenerate or
// not finite on screen.
void SetupTriangle(const SetupContext& context, const ClipVertex& v0, const ClipVertex& v1, const ClipVertex& v2,
                   PrimitiveSink& sink);

void SetupLine(const SetupContext& context, const ClipVertex& v0, const ClipVertex& v1, PrimitiveSink& sink);

}  // namespace mtl::exec
