#include "exec/Coverage.h"

#include <algorithm>

namespace mtl::exec::detail {
namespace {

// Inside the open diamond of the pixel centred at (cx, cy): |x − cx| + |y − cy| < 1/2, exact in
// fixed point.
bool InsideDiamond(int64_t x, int64_t y, int64_t cx, int64_t cy) {
    const int64_t ax = x > cx ? x - cx : cx - x;
    const int64_t ay = y > cy ? y - cy : cy - y;
    return ax + ay < kSubPixelScale / 2;
}

}  // namespace

bool LineLeavesDiamond(const Primitive& primitive, int32_t px, int32_t py) {
    const int64_t x0 = primitive.line[0], y0 = primitive.line[1];
    const int64_t x1 = primitive.line[2], y1 = primitive.line[3];
    const int64_t cx = int64_t(px) * kSubPixelScale + kSubPixelScale / 2;
    const int64_t cy = int64_t(py) * kSubPixelScale + kSubPixelScale / 2;
    if (InsideDiamond(x1, y1, cx, cy)) {
        return false;  // the segment ends inside: it never leaves
    }
    if (InsideDiamond(x0, y0, cx, cy)) {
        return true;
    }
    // Neither end inside: lit when the segment passes through the open diamond. Clip the segment
    // parameter t ∈ [0, 1] against the four half-planes ±(x − cx) ± (y − cy) < 1/2.
    double t0 = 0.0, t1 = 1.0;
    const double dx = double(x1 - x0), dy = double(y1 - y0);
    const double rx = double(x0 - cx), ry = double(y0 - cy);
    const double half = kSubPixelScale / 2;
    for (int sx = -1; sx <= 1; sx += 2) {
        for (int sy = -1; sy <= 1; sy += 2) {
            // sx·(rx + t·dx) + sy·(ry + t·dy) < half
            const double start = sx * rx + sy * ry;
            const double slope = sx * dx + sy * dy;
            if (slope == 0.0) {
                if (start >= half) {
                    return false;
                }
            } else if (slope > 0.0) {
                t1 = std::min(t1, (half - start) / slope);
            } else {
                t0 = std::max(t0, (half - start) / slope);
            }
        }
    }
    return t0 < t1;
}

}  // namespace mtl::exec::detail
