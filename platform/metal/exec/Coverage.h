#pragma once

// Coverage: which pixels of a rectangle a set-up primitive lights, row by row.
// Triangles light the pixels whose centres are inside (top-left rule on the edges).
// Lines follow the diamond-exit rule with a half-open diamond. Pixel (x, y)'s diamond is
// |X − cx| + |Y − cy| <= 1/2 around its centre, holding its left and bottom corners and the edge
// between them (bottom is larger Y, screen space being y-down) but not its top and right corners
// nor its other edges. In each column of an x-major line (row of a y-major one) the candidate is
// the pixel whose diamond holds the line's crossing of the column's centre line, and it is lit
// when the segment leaves that diamond: meets it and ends outside it. (A 45° line along diamond
// edges also touches the left corner of a second pixel in some columns; that pixel stays unlit,
// one pixel a column.) No two diamonds share a point, so a line on a pixel boundary lights one
// side of it (the column right of a vertical boundary, the row above a horizontal one), and the
// pixel holding a strip's joint is lit once. All of it is exact in the set-up's fixed point.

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

// An edge walked down the rows of a rectangle, exactly and without dividing per row.
// a·(256·px + 128) + b·Y + c >= 0 holds for px >= −M / E when a > 0 and for px <= M / E when
// a < 0, with M = b·Y + c + 128·a and E = 256·|a|; for a = 0 it holds on the whole row when
// M >= 0. The walker keeps floor(M / E) and its remainder as Y moves down by 256 a row.
class EdgeWalker {
public:
    EdgeWalker(const Edge& edge, int64_t centreY)
        : mA(edge.a), mDivisor(edge.a == 0 ? 1 : kSubPixelScale * (edge.a < 0 ? -edge.a : edge.a)) {
        const int64_t m = edge.b * centreY + edge.c + edge.a * (kSubPixelScale / 2);
        mQuotient = FloorDiv(m, mDivisor);
        mRemainder = m - mQuotient * mDivisor;
        const int64_t step = edge.b * kSubPixelScale;
        mStepQuotient = FloorDiv(step, mDivisor);
        mStepRemainder = step - mStepQuotient * mDivisor;
    }

    // Narrows [x0, x1) to the pixels of the current row inside the edge.
    void Narrow(int64_t& x0, int64_t& x1) const {
        if (mA > 0) {
            x0 = std::max(x0, -mQuotient);
        } else if (mA < 0) {
            x1 = std::min(x1, mQuotient + 1);
        } else if (mQuotient < 0) {
            x1 = x0;
        }
    }

    void NextRow() {
        mQuotient += mStepQuotient;
        mRemainder += mStepRemainder;
        if (mRemainder >= mDivisor) {
            mRemainder -= mDivisor;
            ++mQuotient;
        }
    }

private:
    int64_t mA;
    int64_t mDivisor;
    int64_t mQuotient = 0;
    int64_t mRemainder = 0;  // 0 .. mDivisor − 1
    int64_t mStepQuotient = 0;
    int64_t mStepRemainder = 0;
};

bool LineLeavesDiamond(const Primitive& primitive, int32_t px, int32_t py);

}  // namespace detail

template <typename Run>
void CoverTriangle(const Primitive& primitive, const PixelRect& rect, Run&& run) {
    const int64_t centreY = int64_t(rect.y0) * kSubPixelScale + kSubPixelScale / 2;
    detail::EdgeWalker edges[3] = {{primitive.edges[0], centreY}, {primitive.edges[1], centreY},
                                   {primitive.edges[2], centreY}};
    for (int32_t y = rect.y0; y < rect.y1; ++y) {
        int64_t x0 = rect.x0;
        int64_t x1 = rect.x1;
        for (detail::EdgeWalker& edge : edges) {
            edge.Narrow(x0, x1);
            edge.NextRow();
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
    const int64_t major0 = xMajor ? x0 : y0, minor0 = xMajor ? y0 : x0;
    const int64_t majorDelta = xMajor ? dx : dy, minorDelta = xMajor ? dy : dx;
    const int32_t first = xMajor ? rect.x0 : rect.y0;
    const int32_t last = xMajor ? rect.x1 : rect.y1;
    for (int32_t major = first; major < last; ++major) {
        // The line's crossing of this column's (row's) centre line, rounded down to fixed point,
        // and whether it lies exactly on the edge between two pixels.
        const int64_t centre = int64_t(major) * kSubPixelScale + kSubPixelScale / 2;
        const int64_t offset = (centre - major0) * minorDelta;
        const int64_t crossing = minor0 + detail::FloorDiv(offset, majorDelta);
        const bool onPixelEdge = offset % majorDelta == 0 && crossing % kSubPixelScale == 0;
        // On the edge the crossing is a corner two diamonds meet at: the bottom corner of the pixel
        // above, held, for an x-major line; the left corner of the pixel to the right, held, for a
        // y-major one.
        const int32_t floored = int32_t(detail::FloorDiv(crossing, kSubPixelScale));
        const int32_t minor = xMajor && onPixelEdge ? floored - 1 : floored;
        const int32_t px = xMajor ? major : minor;
        const int32_t py = xMajor ? minor : major;
        if (px >= rect.x0 && px < rect.x1 && py >= rect.y0 && py < rect.y1 &&
            detail::LineLeavesDiamond(primitive, px, py)) {
            run(py, px, px + 1);
        }
    }
}

}  // namespace mtl::exec
