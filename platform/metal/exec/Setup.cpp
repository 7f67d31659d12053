/*
 * Turns the clip-space vertices of one triangle or line into a Primitive appended to a
 * PrimitiveSink, or drops it. Each vertex goes through the viewport to fixed-point screen
 * coordinates with kSubPixelBits fraction bits. Triangles get three integer edge functions under a
 * top-left rule; lines keep their end points. Both get a pixel box clipped to context.clip and a
 * run of planes in sink.planes starting at firstPlane: first 1/w, then each varying times 1/w,
 * each stored as a value at originX, originY with x and y gradients.
 */
#include "exec/Setup.h"

#include <algorithm>
#include <cmath>

namespace mtl::exec {
namespace {

// Screen position and 1/w of a clip-space vertex.
struct ScreenVertex {
    // Pixels times kSubPixelScale, rounded to the nearest integer.
    int64_t x;  // fixed point
    int64_t y;
    double invW;
};

// Returns false, which drops the primitive, when w is zero or any result is NaN or infinite. y is
// flipped so that clip y = +1 maps to originY.
bool ToScreen(const Viewport& viewport, const glm::vec4& clip, ScreenVertex& out) {
    const double invW = 1.0 / double(clip.w);
    const double x = viewport.originX + (double(clip.x) * invW + 1.0) * 0.5 * viewport.width;
    const double y = viewport.originY + (1.0 - double(clip.y) * invW) * 0.5 * viewport.height;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(invW)) {
        return false;
    }
    // Rounding to fixed point lets edge tests run in exact integers.
    out = {std::llround(x * kSubPixelScale), std::llround(y * kSubPixelScale), invW};
    return true;
}

// a*x + b*y + c is zero on the line from `from` to `to`. For a clockwise triangle in y-down
// coordinates it is positive inside. For example, (0,0), (1,0), (0,1) gives the edge from (1,0) to
// (0,1) as -x - y + 1, which is 1/3 at the centroid.
Edge MakeEdge(const ScreenVertex& from, const ScreenVertex& to) {
    Edge edge;
    edge.a = from.y - to.y;
    edge.b = to.x - from.x;
    // In a clockwise y-down triangle, an edge running up is a left edge and one running right is a
    // top edge. Every other edge has c lowered by 1, so a sample exactly on it gives -1 instead of
    // 0.
    const bool topLeft = edge.a > 0 || (edge.a == 0 && edge.b > 0);
    edge.c = -(edge.a * from.x + edge.b * from.y) - (topLeft ? 0 : 1);
    return edge;
}

// The arithmetic shift floors negatives too, so -1 in fixed point gives pixel -1.
int32_t FloorPixel(int64_t fixed) { return int32_t(fixed >> kSubPixelBits); }
// Adds one less than a pixel before shifting, so any fraction rounds up.
int32_t CeilPixel(int64_t fixed) { return int32_t((fixed + kSubPixelScale - 1) >> kSubPixelBits); }

// Planes of 1/w and of each varying over w, from three screen points (in pixels).
void AddPlanes(const double (&px)[3], const double (&py)[3], const double (&invW)[3], const ClipVertex* const (&v)[3],
               uint32_t varyingCount, Primitive& primitive, PrimitiveSink& sink) {
    // det is twice the signed pixel area, non-zero since the fixed-point area was checked. Each
    // plane's gradients solve the differences to vertex 0 by Cramer's rule. For example, points
    // (0,0), (1,0), (0,1) with values 0, 1, 0 give gradients (1, 0).
    const double e1x = px[1] - px[0], e1y = py[1] - py[0];
    const double e2x = px[2] - px[0], e2y = py[2] - py[0];
    const double det = e1x * e2y - e2x * e1y;
    primitive.originX = float(px[0]);
    primitive.originY = float(py[0]);
    primitive.firstPlane = uint32_t(sink.planes.size());
    auto add = [&](double a0, double a1, double a2) {
        const double d1 = a1 - a0, d2 = a2 - a0;
        sink.planes.push_back({float(a0), float((d1 * e2y - d2 * e1y) / det), float((d2 * e1x - d1 * e2x) / det)});
    };
    add(invW[0], invW[1], invW[2]);
    for (uint32_t k = 0; k < varyingCount; ++k) {
        // Multiplying varyings by 1/w makes them linear in screen space; dividing one by the 1/w
        // plane's value gives the perspective-correct varying.
        add(v[0]->varyings[k] * invW[0], v[1]->varyings[k] * invW[1], v[2]->varyings[k] * invW[2]);
    }
}

}  // namespace

void SetupTriangle(const SetupContext& context, const ClipVertex& v0, const ClipVertex& v1, const ClipVertex& v2,
                   PrimitiveSink& sink) {
    const DrawState& draw = *context.draw;
    ScreenVertex s[3];
    if (!ToScreen(draw.viewport, v0.position, s[0]) || !ToScreen(draw.viewport, v1.position, s[1]) ||
        !ToScreen(draw.viewport, v2.position, s[2])) {
        return;
    }
    // Twice the signed area in squared fixed-point units. Zero means the points are collinear or
    // coincide after rounding, so the triangle covers nothing.
    const int64_t area = (s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[1].y - s[0].y) * (s[2].x - s[0].x);
    if (area == 0) {
        return;
    }
    // In y-down window coordinates a positive area runs clockwise.
    const bool clockwise = area > 0;
    // front is true when the winding matches frontFacing, and culling drops the chosen side.
    const bool front = clockwise == (draw.frontFacing == Winding::Clockwise);
    if ((draw.cullMode == CullMode::Front && front) || (draw.cullMode == CullMode::Back && !front)) {
        return;
    }
    const ClipVertex* v[3] = {&v0, &v1, &v2};
    // A counter-clockwise triangle swaps vertices 1 and 2, so every stored triangle runs clockwise
    // with positive interiors. Its varyings swap with it so the planes still match.
    if (!clockwise) {
        std::swap(s[1], s[2]);
        std::swap(v[1], v[2]);
    }
    Primitive primitive;
    primitive.kind = PrimitiveKind::Triangle;
    primitive.edges[0] = MakeEdge(s[1], s[2]);
    primitive.edges[1] = MakeEdge(s[2], s[0]);
    primitive.edges[2] = MakeEdge(s[0], s[1]);
    // Spans from the floor of the least coordinate to one past the ceiling of the greatest. For
    // example, x from 2.5 to 5.25 pixels gives 2 up to 7.
    const PixelRect box{FloorPixel(std::min({s[0].x, s[1].x, s[2].x})), FloorPixel(std::min({s[0].y, s[1].y, s[2].y})),
                        CeilPixel(std::max({s[0].x, s[1].x, s[2].x})) + 1,
                        CeilPixel(std::max({s[0].y, s[1].y, s[2].y})) + 1};
    // A triangle whose box misses context.clip is dropped before any plane is added.
    primitive.bounds = box.Intersect(context.clip);
    if (primitive.bounds.Empty()) {
        return;
    }
    const double px[3] = {double(s[0].x) / kSubPixelScale, double(s[1].x) / kSubPixelScale,
                          double(s[2].x) / kSubPixelScale};
    const double py[3] = {double(s[0].y) / kSubPixelScale, double(s[1].y) / kSubPixelScale,
                          double(s[2].y) / kSubPixelScale};
    const double invW[3] = {s[0].invW, s[1].invW, s[2].invW};
    AddPlanes(px, py, invW, v, context.varyingCount, primitive, sink);
    sink.primitives.push_back(primitive);
}

// Lines keep their end points instead of edges; a line of zero length after rounding is dropped.
void SetupLine(const SetupContext& context, const ClipVertex& v0, const ClipVertex& v1, PrimitiveSink& sink) {
    const DrawState& draw = *context.draw;
    ScreenVertex s[2];
    if (!ToScreen(draw.viewport, v0.position, s[0]) || !ToScreen(draw.viewport, v1.position, s[1])) {
        return;
    }
    if (s[0].x == s[1].x && s[0].y == s[1].y) {
        return;
    }
    Primitive primitive;
    primitive.kind = PrimitiveKind::Line;
    primitive.line[0] = s[0].x;
    primitive.line[1] = s[0].y;
    primitive.line[2] = s[1].x;
    primitive.line[3] = s[1].y;
    // The box is widened by one pixel on every side, leaving room for pixels around the segment.
    const PixelRect box{FloorPixel(std::min(s[0].x, s[1].x)) - 1, FloorPixel(std::min(s[0].y, s[1].y)) - 1,
                        CeilPixel(std::max(s[0].x, s[1].x)) + 1, CeilPixel(std::max(s[0].y, s[1].y)) + 1};
    primitive.bounds = box.Intersect(context.clip);
    if (primitive.bounds.Empty()) {
        return;
    }
    // Along the line a value follows t, the pixel centre's projection onto the segment.
    const double x0 = double(s[0].x) / kSubPixelScale, y0 = double(s[0].y) / kSubPixelScale;
    const double dx = double(s[1].x - s[0].x) / kSubPixelScale, dy = double(s[1].y - s[0].y) / kSubPixelScale;
    // Non-zero, because the end points differ.
    const double lengthSquared = dx * dx + dy * dy;
    primitive.originX = float(x0);
    primitive.originY = float(y0);
    primitive.firstPlane = uint32_t(sink.planes.size());
    auto add = [&](double a0, double a1) {
        // Dividing by the squared length and scaling by dx, dy gives the gradient of a value
        // linear in t. For example, from (0,0) to (4,0) with values 0 and 8, the slope is 0.5 and
        // the gradient (2, 0), giving 8 at x = 4.
        const double slope = (a1 - a0) / lengthSquared;
        sink.planes.push_back({float(a0), float(slope * dx), float(slope * dy)});
    };
    add(s[0].invW, s[1].invW);
    for (uint32_t k = 0; k < context.varyingCount; ++k) {
        add(v0.varyings[k] * s[0].invW, v1.varyings[k] * s[1].invW);
    }
    sink.primitives.push_back(primitive);
}

}  // namespace mtl::exec
