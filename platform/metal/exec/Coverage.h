#pragma once

// Coverage: which pixels of a rectangle a set-up primitive lights, row by row.
// Triangles light the pixels whose centres are inside (top-left rule on the edges). Lines light
// the pixels whose diamond |x − cx| + |y − cy| < 1/2 they leave, so the pixel where a strip's two
// segments meet is lit once.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "exec/Setup.h"

namespace mtl::exec {

// Calls run(y, x0, x1) for each row of `rect` with covered pixels [x0, x1), top to bottom.
template <typename Run>
void CoverTriangle(const Primitive& primitive, const PixelRect& rect, Run&& run);

// Calls run(y, x, x + 1) for each lit pixel inside `rect`.
template <typename Run>
void CoverLine(const Primitive& primitive, const PixelRect& rect, Run&& run);

namespace detail {

inline int64_t FloorDiv(int64_t n, int64_t d) {
    const int64_t q = n / d;
    return (n % d != 0 && ((n < 0) != (d < 0))) ? q - 1 : q;
}

inline bool InsideEdge(const Edge& edge, int64_t px, int64_t centreY) {
    return edge.a * (px * kSubPixelScale + kSubPixelScale / 2) + edge.b * centreY + edge.c >= edge.threshold;
}

// Narrows [x0, x1) to the pixels of row centre Y (fixed point) inside the edge. The crossing is
// estimated in floating point and settled exactly with the integer edge function.
inline void NarrowByEdge(const Edge& edge, int64_t centreY, int64_t& x0, int64_t& x1) {
    if (edge.a == 0) {
        if (edge.b * centreY + edge.c < edge.threshold) {
            x1 = x0;
        }
        return;
    }
    // a·(256·px + 128) + b·Y + c >= t  ⇔  px >= (a > 0) or <= (a < 0) (t − b·Y − c − 128·a) / (256·a)
    const int64_t rhs = edge.threshold - edge.b * centreY - edge.c - edge.a * (kSubPixelScale / 2);
    const double crossing = double(rhs) * edge.inverseStep;
    if (edge.a > 0) {
        if (crossing >= double(x1) + 1.0) {
            x1 = x0;
        } else if (crossing > double(x0) - 1.0) {
            int64_t px = int64_t(std::ceil(crossing));
            while (InsideEdge(edge, px - 1, centreY)) --px;
            while (!InsideEdge(edge, px, centreY)) ++px;
            x0 = std::max(x0, px);
        }
    } else {
        if (crossing < double(x0) - 1.0) {
            x1 = x0;
        } else if (crossing < double(x1) + 1.0) {
            int64_t px = int64_t(std::floor(crossing));
            while (!InsideEdge(edge, px, centreY)) --px;
            while (InsideEdge(edge, px + 1, centreY)) ++px;
            x1 = std::min(x1, px + 1);
        }
    }
}

bool LineLeavesDiamond(const Primitive& primitive, int32_t px, int32_t py);

}  // namespace detail

template <typename Run>
void CoverTriangle(const Primitive& primitive, const PixelRect& rect, Run&& run) {
    for (int32_t y = rect.y0; y < rect.y1; ++y) {
        const int64_t centreY = int64_t(y) * kSubPixelScale + kSubPixelScale / 2;
        int64_t x0 = rect.x0;
        int64_t x1 = rect.x1;
        for (const Edge& edge : primitive.edges) {
            detail::NarrowByEdge(edge, centreY, x0, x1);
        }
        if (x0 < x1) {
            run(y, int32_t(x0), int32_t(x1));
        }
    }
}

template <typename Run>
void CoverLine(const Primitive& primitive, const PixelRect& rect, Run&& run) {
    const int64_t x0 = primitive.line[0], y0 = primitive.line[1];
    const int64_t dx = primitive.line[2] - x0, dy = primitive.line[3] - y0;
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    // Along the major axis, each pixel's diamond can only meet the line in the row (column) where
    // the infinite line crosses the pixel's centre line.
    const int32_t first = xMajor ? rect.x0 : rect.y0;
    const int32_t last = xMajor ? rect.x1 : rect.y1;
    for (int32_t major = first; major < last; ++major) {
        const int64_t centre = int64_t(major) * kSubPixelScale + kSubPixelScale / 2;
        const int64_t minorFixed = xMajor ? y0 + detail::FloorDiv((centre - x0) * dy, dx)
                                          : x0 + detail::FloorDiv((centre - y0) * dx, dy);
        const int32_t minor = int32_t(detail::FloorDiv(minorFixed, kSubPixelScale));
        const int32_t px = xMajor ? major : minor;
        const int32_t py = xMajor ? minor : major;
        if (px >= rect.x0 && px < rect.x1 && py >= rect.y0 && py < rect.y1 &&
            detail::LineLeavesDiamond(primitive, px, py)) {
            run(py, px, px + 1);
        }
    }
}

}  // namespace mtl::exec
