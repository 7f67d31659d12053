#include "exec/Coverage.h"

#include <algorithm>

namespace mtl::exec::detail {
namespace {

// A point relative to a pixel centre in axes turned by 45°: p = u + v and q = v − u for the offset
// (u, v) from the centre. |u| + |v| is the larger of |p| and |q|, so the pixel's diamond is the
// square |p|, |q| <= 1/2 there, its lower-left edge (from the left corner to the bottom one) the
// side q = 1/2.
struct Turned {
    int64_t p;
    int64_t q;
};

Turned Turn(int64_t x, int64_t y, int64_t cx, int64_t cy) {
    const int64_t u = x - cx, v = y - cy;
    return {u + v, v - u};
}

// A box in turned axes, with or without its boundary.
struct Box {
    int64_t pLow, pHigh, qLow, qHigh;
    bool closed;
};

// The half-open diamond is the open square together with its closed lower-left edge.
constexpr int64_t kHalf = kSubPixelScale / 2;
constexpr Box kOpenSquare{-kHalf, kHalf, -kHalf, kHalf, false};
constexpr Box kLowerLeftEdge{-kHalf, kHalf, kHalf, kHalf, true};

// Whether [low1, high1] and [low2, high2] meet; touching ends count only when `closed`.
bool IntervalsMeet(int64_t low1, int64_t high1, int64_t low2, int64_t high2, bool closed) {
    return closed ? low1 <= high2 && low2 <= high1 : low1 < high2 && low2 < high1;
}

bool Inside(const Turned& point, const Box& box) {
    return IntervalsMeet(point.p, point.p, box.pLow, box.pHigh, box.closed) &&
           IntervalsMeet(point.q, point.q, box.qLow, box.qHigh, box.closed);
}

bool InsideDiamond(const Turned& point) {
    return Inside(point, kOpenSquare) || Inside(point, kLowerLeftEdge);
}

// Whether the segment from a to b (a != b) meets the box: two convex shapes meet unless an axis
// separates them, and the box's two axes and the segment's normal are the only ones to try.
bool SegmentMeets(const Turned& a, const Turned& b, const Box& box) {
    if (!IntervalsMeet(std::min(a.p, b.p), std::max(a.p, b.p), box.pLow, box.pHigh, box.closed) ||
        !IntervalsMeet(std::min(a.q, b.q), std::max(a.q, b.q), box.qLow, box.qHigh, box.closed)) {
        return false;
    }
    // Along the normal the segment is the single value 0; the box spans its corners' values.
    const int64_t dp = b.p - a.p, dq = b.q - a.q;
    auto side = [&](int64_t p, int64_t q) { return dp * (q - a.q) - dq * (p - a.p); };
    const auto [low, high] = std::minmax({side(box.pLow, box.qLow), side(box.pLow, box.qHigh),
                                          side(box.pHigh, box.qLow), side(box.pHigh, box.qHigh)});
    return IntervalsMeet(low, high, 0, 0, box.closed);
}

}  // namespace

bool LineLeavesDiamond(const Primitive& primitive, int32_t px, int32_t py) {
    const int64_t cx = int64_t(px) * kSubPixelScale + kSubPixelScale / 2;
    const int64_t cy = int64_t(py) * kSubPixelScale + kSubPixelScale / 2;
    const Turned start = Turn(primitive.line[0], primitive.line[1], cx, cy);
    const Turned end = Turn(primitive.line[2], primitive.line[3], cx, cy);
    if (InsideDiamond(end)) {
        return false;  // the segment ends inside: it never leaves
    }
    return SegmentMeets(start, end, kOpenSquare) || SegmentMeets(start, end, kLowerLeftEdge);
}

}  // namespace mtl::exec::detail
