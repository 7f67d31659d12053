/*
 * Clips primitives in homogeneous clip space: Distance gives the signed distance to each of six
 * planes, OutsideMask turns these into bits for quick trivial accept or reject, ClipPolygon cuts a
 * convex polygon plane by plane, moving corners between the caller's array and scratch, and
 * ClipSegment narrows a segment to the parameter range that lies inside.
 */
#include "exec/Clipper.h"

#include <algorithm>
#include <utility>

namespace mtl::exec {
namespace {

constexpr uint32_t kPlaneCount = 6;

// Signed distance to plane p; inside where it is not negative.
float Distance(const glm::vec4& v, uint32_t plane) {
    // Planes 0 to 5 stand for x >= -w, x <= w, y >= -w, y <= w, z >= 0 and z <= w.
    switch (plane) {
        case 0: return v.w + v.x;
        case 1: return v.w - v.x;
        case 2: return v.w + v.y;
        case 3: return v.w - v.y;
        case 4: return v.z;
        default: return v.w - v.z;
    }
}

ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, float t, uint32_t varyingCount) {
    ClipVertex v;
    v.position = a.position + (b.position - a.position) * t;
    for (uint32_t k = 0; k < varyingCount; ++k) {
        v.varyings[k] = a.varyings[k] + (b.varyings[k] - a.varyings[k]) * t;
    }
    return v;
}

}  // namespace

uint32_t OutsideMask(const glm::vec4& position) {
    uint32_t mask = 0;
    for (uint32_t plane = 0; plane < kPlaneCount; ++plane) {
        // A NaN distance compares false, so it sets no bit.
        mask |= Distance(position, plane) < 0.0f ? 1u << plane : 0u;
    }
    return mask;
}

uint32_t ClipPolygon(ClipVertex* vertices, uint32_t count, ClipVertex* scratch, uint32_t varyingCount) {
    ClipVertex* in = vertices;
    ClipVertex* out = scratch;
    // Each pass keeps the inside corners and adds a crossing point on every edge that changes
    // side; it stops as soon as nothing is left.
    for (uint32_t plane = 0; plane < kPlaneCount && count > 0; ++plane) {
        uint32_t written = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const ClipVertex& a = in[i];
            const ClipVertex& b = in[(i + 1) % count];
            const float da = Distance(a.position, plane);
            const float db = Distance(b.position, plane);
            // A corner exactly on the plane (distance 0) counts as inside, so it is kept and no
            // crossing is added next to it.
            if (da >= 0.0f) {
                out[written++] = a;
            }
            if ((da >= 0.0f) != (db >= 0.0f)) {
                // Interpolate from the inside corner so both neighbours cut the edge identically.
                out[written++] = da >= 0.0f ? Lerp(a, b, da / (da - db), varyingCount)
                                            : Lerp(b, a, db / (db - da), varyingCount);
            }
        }
        count = written;
        // The output of one plane is the input of the next, so the two arrays swap roles each
        // pass.
        std::swap(in, out);
    }
    if (in != vertices) {
        for (uint32_t i = 0; i < count; ++i) {
            vertices[i] = in[i];
        }
    }
    return count;
}

bool ClipSegment(ClipVertex& a, ClipVertex& b, uint32_t varyingCount) {
    float t0 = 0.0f;
    float t1 = 1.0f;
    for (uint32_t plane = 0; plane < kPlaneCount; ++plane) {
        const float da = Distance(a.position, plane);
        const float db = Distance(b.position, plane);
        if (da < 0.0f && db < 0.0f) {
            return false;
        }
        if (da < 0.0f) {
            // For example, da = -1 and db = 3 give t = -1 / -4 = 0.25, so the entry point moves to
            // a quarter of the way along; t0 only grows and t1 only shrinks.
            t0 = std::max(t0, da / (da - db));
        } else if (db < 0.0f) {
            t1 = std::min(t1, da / (da - db));
        }
    }
    if (t0 > t1) {
        return false;
    }
    // start is built from the original a and b before b is overwritten, and b's own Lerp still
    // sees the original a, which is why a is assigned last.
    const ClipVertex start = t0 > 0.0f ? Lerp(a, b, t0, varyingCount) : a;
    if (t1 < 1.0f) {
        b = Lerp(a, b, t1, varyingCount);
    }
    a = start;
    return true;
}

}  // namespace mtl::exec
