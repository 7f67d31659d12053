/*
 * Implements Ramp: a map from positions to levels with an interpolation mode, evaluated by
 * GetValueAt and clamped to 0..1. Distribute treats the ramp as a density: DensityAreas cuts [0,
 * 1] into areas under the keys, and PlaceInArea solves for the point where a share of the total
 * area is reached. Interpolate blends two ramps key by key in rank order. A ramp is stored either
 * as JSON text or as a packed binary of a 12-byte header followed by 8 bytes per key.
 */
#include "PluginBase/Parameters/Custom/Ramp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include <glm/glm.hpp>

#include "Parameters/Custom/CustomJson.h"
#include "PluginBase/Exception.h"

namespace tq {
namespace {

constexpr float kPi = 3.14159265358979323846f;

using KeyIterator = std::map<float, float>::const_iterator;

// Cubic Bezier through two keys with tangents from the neighbouring keys.
struct BezierCurve {
    using Point = glm::vec2;

    // Each control point lies 0.3 of the chord length toward the neighbouring keys, weighted by
    // the segment lengths; an end key uses itself as its neighbour. With only keys (0,0) and
    // (1,1), d0 and d2 are 0, c1 is (0.3,0.3) and c2 is (0.7,0.7), which gives a straight line.
    BezierCurve(const std::map<float, float>& keys, KeyIterator first, KeyIterator second) {
        p0 = {first->first, first->second};
        p3 = {second->first, second->second};
        const Point pm = first == keys.begin() ? p0 : Point{std::prev(first)->first, std::prev(first)->second};
        const auto after = std::next(second);
        const Point pn = after == keys.end() ? p3 : Point{after->first, after->second};
        const float d0 = glm::length(p0 - pm);
        const float d1 = glm::length(p3 - p0);
        const float d2 = glm::length(pn - p3);
        c1 = p0 + (0.3f * d1 / (d0 + d1)) * (p3 - pm);
        c2 = p3 - (0.3f * d1 / (d1 + d2)) * (pn - p0);
    }

    // Cubic Bernstein form over p0, c1, c2 and p3 for u in 0..1.
    Point At(float u) const {
        const float v = 1.0f - u;
        return v * v * v * p0 + 3.0f * v * v * u * c1 + 3.0f * v * u * u * c2 + u * u * u * p3;
    }

    // Finds u with Bx(u) close to x by at most five halvings and returns By(u).
    float Get(float x) const {
        constexpr float kTolerance = 0.001f;
        if (x <= p0.x + kTolerance) {
            return At(0.0f).y;
        }
        float lo = 0.0f, hi = 1.0f, xlo = p0.x, xhi = p3.x;
        // Each pass first tests the upper bracket, then halves [lo, hi], keeping the side that
        // holds x; a midpoint within 0.001 of x is returned at once. After five halvings, u is
        // interpolated linearly between the brackets by x.
        for (int halvings = 0;; ++halvings) {
            if (x >= xhi - kTolerance) {
                return At(hi).y;
            }
            if (halvings == 5) {
                return At(lo + (hi - lo) * (x - xlo) / (xhi - xlo)).y;
            }
            const float mid = (lo + hi) * 0.5f;
            const float xm = At(mid).x;
            if (xm > x) {
                if (x >= xm - kTolerance) {
                    return At(mid).y;
                }
                hi = mid;
                xhi = xm;
            } else {
                if (xm + kTolerance >= x) {
                    return At(mid).y;
                }
                lo = mid;
                xlo = xm;
            }
        }
    }

    Point p0, c1, c2, p3;
};

// For a value above Bezier, GetValueAt returns 1 between keys and PlaceInArea places at the area's
// start.
bool IsKnownInterpolation(uint32_t interpolation) { return interpolation <= Ramp::Bezier; }

// One area of the density walk of Distribute: [xa, xb] with levels ya, yb.
struct Area {
    float xa, xb, ya, yb;
    bool hold;
    float size;
};

// The areas are a flat piece from 0 to the first key at its level, one piece per pair of
// neighbouring keys, and a flat piece from the last key to 1. Hold pieces and the end pieces are
// sized as rectangles and all others as trapezoids, so Cosine and Bezier are sized as if linear.
// Keys (0,1), (0.5,0), (1,0) give sizes 0, 0.25, 0 and 0.
std::vector<Area> DensityAreas(const Ramp& ramp) {
    std::vector<Area> areas;
    const auto& keys = ramp.mKeys;
    if (keys.empty()) {
        // With no keys the whole range is one flat unit area, matching GetValueAt's level of 1.
        areas.push_back({0.0f, 1.0f, 1.0f, 1.0f, true, 1.0f});
        return areas;
    }
    const auto first = keys.begin();
    const auto last = std::prev(keys.end());
    areas.push_back({0.0f, first->first, first->second, first->second, true, first->first * first->second});
    for (auto it = first; it != last; ++it) {
        const auto next = std::next(it);
        const float width = next->first - it->first;
        const bool hold = ramp.mInterpolation == Ramp::Hold;
        const float size = hold ? width * it->second : width * (it->second + next->second) * 0.5f;
        areas.push_back({it->first, next->first, it->second, next->second, hold, size});
    }
    areas.push_back({last->first, 1.0f, last->second, last->second, true, (1.0f - last->first) * last->second});
    return areas;
}

// The position where the remainder r of the area's size is reached.
float PlaceInArea(const Area& area, float r, uint32_t interpolation) {
    // Solves for the fraction s of the width at which area r is covered, with u = r / w. A flat
    // level gives s = u / ya; a sloped one solves (yb - ya) s^2 / 2 + ya s = u. Example: xa 0, xb
    // 1, ya 0, yb 1 and r 0.125 give d = 1 and s = 0.5, so x is 0.5, where the area under y = x
    // reaches 0.125.
    const float w = area.xb - area.xa;
    const float u = r / w;
    float s = 0.0f;
    if (std::fabs(area.yb - area.ya) <= 1e-5f || area.hold) {
        s = u / area.ya;
    } else if (IsKnownInterpolation(interpolation)) {
        double d = 4.0 * double(area.ya) * area.ya + 8.0 * double(u) * (area.yb - area.ya);
        // Rounding can make d slightly negative; it is treated as 0.
        if (d < 1e-6) {
            d = 0.0;
        }
        s = (static_cast<float>(std::sqrt(d)) * 0.5f - area.ya) / (area.yb - area.ya);
    }
    // Clamped into [xa, xb] to absorb rounding.
    return std::max(std::min(area.xa + s * w, area.xb), area.xa);
}

}  // namespace

// Types 0 and 1 take the interpolation with the same number; any other type starts as Cosine. The
// two keys span the whole range from y0 to y1.
Ramp::Ramp(RampType type, float y0, float y1)
    : mType(type), mInterpolation(type <= 1 ? Interpolation(type) : Cosine), mKeys{{0.0f, y0}, {1.0f, y1}} {}

UniquePtr<CustomBase> Ramp::Clone() const { return MakeUnique<Ramp>(*this); }

UniquePtr<CustomBase> Ramp::Interpolate(const CustomBase& other, double t) const {
    // Blends from this ramp at t 0 to other at t 1 into a fresh ramp, whose constructor values are
    // all overwritten. A reference dynamic_cast throws std::bad_cast if other is not a Ramp.
    auto result = MakeUnique<Ramp>(RampType(0), 1.0f, 1.0f);
    result->Interpolate(t, *this, dynamic_cast<const Ramp&>(other));
    return result;
}

bool Ramp::IsEqual(const CustomBase& other) const { return *this == dynamic_cast<const Ramp&>(other); }

bool Ramp::operator==(const Ramp& other) const {
    // Positions must match exactly and levels within 1e-5.
    if (mKeys.size() != other.mKeys.size() || mType != other.mType ||
        mInterpolation != other.mInterpolation) {
        return false;
    }
    return std::all_of(mKeys.begin(), mKeys.end(), [&](const auto& key) {
        const auto found = other.mKeys.find(key.first);
        return found != other.mKeys.end() && std::fabs(key.second - found->second) <= 1e-5f;
    });
}

std::string Ramp::ToString() const {
    nlohmann::json keys = nlohmann::json::array();
    for (const auto& [x, y] : mKeys) {
        keys.push_back({custom_json::WriteFloat(x), custom_json::WriteFloat(y)});
    }
    // nlohmann::json objects keep their keys sorted, so the field order of the text is fixed.
    nlohmann::json text = {{"interpolation", static_cast<uint32_t>(mInterpolation)},
                           {"keys", std::move(keys)},
                           {"type", static_cast<uint32_t>(mType)}};
    return text.dump();
}

void Ramp::FromString(std::string_view text) {
    // A missing field throws from at(). Type and interpolation are set first, while the keys are
    // built aside and replace mKeys only after every pair is read, so a throw in the key list
    // leaves the old keys. A repeated position keeps its first pair.
    const nlohmann::json root = custom_json::Parse(text);
    mType = RampType(custom_json::ReadU32(root.at("type")));
    mInterpolation = Interpolation(custom_json::ReadU32(root.at("interpolation")));
    const nlohmann::json& pairs = root.at("keys");
    if (!pairs.is_array()) {
        throw nlohmann::json::type_error::create(
            302, std::string("type must be array, but is ") + pairs.type_name(), &pairs);
    }
    std::map<float, float> keys;
    for (const auto& pair : pairs) {
        // at() refuses a pair that is not an array or holds fewer than two elements.
        if (!pair.is_array()) {
            throw nlohmann::json::type_error::create(
                302, std::string("type must be array, but is ") + pair.type_name(), &pair);
        }
        keys.emplace(custom_json::ReadFloat(pair.at(0)), custom_json::ReadFloat(pair.at(1)));
    }
    mKeys = std::move(keys);
}

float Ramp::GetValueAt(float x) const {
    if (mKeys.empty()) {
        return 1.0f;
    }
    // upper_bound finds the first key after x, so an x equal to a key starts that key's segment
    // with t 0. Before the first key and after the last, the nearest end level is held.
    const auto next = mKeys.upper_bound(x);
    float value;
    if (next == mKeys.begin()) {
        value = next->second;
    } else if (next == mKeys.end()) {
        value = std::prev(next)->second;
    } else {
        if (!IsKnownInterpolation(mInterpolation)) {
            return 1.0f;
        }
        const auto previous = std::prev(next);
        const float x0 = previous->first, y0 = previous->second;
        const float x1 = next->first, y1 = next->second;
        const float t = (x - x0) / (x1 - x0);
        switch (mInterpolation) {
            case Cosine:
                value = y0 + (y1 - y0) * (0.5f - 0.5f * std::cos(kPi * t));
                break;
            case Linear:
                value = y0 + (y1 - y0) * t;
                break;
            case Hold:
                value = y0;
                break;
            default:
                value = BezierCurve(mKeys, previous, next).Get(x);
                break;
        }
    }
    // Every result is clamped to 0..1, including end levels stored outside that range.
    return std::max(std::min(value, 1.0f), 0.0f);
}

// Returns n positions with equal shares of the total area between them: point i sits where the
// running area reaches i/(n-1) of the total.
std::vector<float> Ramp::Distribute(int n) const {
    if (n < 1) {
        return {};
    }
    std::vector<float> result(static_cast<size_t>(n));
    const std::vector<Area> areas = DensityAreas(*this);
    float total = 0.0f;
    for (const Area& area : areas) {
        total += area.size;
    }
    const auto spacing = [n](int i) { return n == 1 ? 0.0f : float(i) / float(n - 1); };
    // With fewer than two keys or a near-zero total, the points are spaced evenly, with a single 0
    // when n is 1.
    if (mKeys.size() < 2 || total <= 1e-5f) {
        for (int i = 0; i < n; ++i) {
            result[size_t(i)] = spacing(i);
        }
        return result;
    }
    // Trailing areas smaller than 1e-5 are cut off. Points that would fall there go to fill, the
    // position of the key that many places from the end, where the zero run begins. Keys (0,1),
    // (0.5,0), (1,0) give tail 2 and fill 0.5.
    size_t tail = 0;
    while (tail < areas.size() && areas[areas.size() - 1 - tail].size < 1e-5f) {
        ++tail;
    }
    const size_t usable = areas.size() - tail;
    float fill = 1.0f;
    if (tail > 0 && tail <= mKeys.size()) {
        fill = std::prev(mKeys.end(), static_cast<long>(tail))->first;
    }
    size_t current = 0;
    float consumed = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float q = spacing(i) * total;
        // Areas that q has used up, within tolerance, are skipped, so a point exactly on a
        // boundary goes into the next area. In the example above with n 3, the total is 0.25 and
        // the points are 0, about 0.146, and 0.5 from fill.
        while (current < usable && areas[current].size - (q - consumed) <= 1e-5f) {
            consumed += areas[current].size;
            ++current;
        }
        if (current >= usable) {
            std::fill(result.begin() + i, result.end(), fill);
            break;
        }
        result[size_t(i)] = PlaceInArea(areas[current], q - consumed, mInterpolation);
    }
    return result;
}

// Blends a at t 0 with b at t 1, pairing keys by rank; when one ramp runs out, its last key is
// repeated. Type and interpolation come from a, and pairs landing on the same position overwrite
// earlier ones.
void Ramp::Interpolate(double t, const Ramp& a, const Ramp& b) {
    const float tf = static_cast<float>(t);
    const float s = 1.0f - tf;
    mType = a.mType;
    mInterpolation = a.mInterpolation;
    mKeys.clear();
    if (a.mKeys.empty() && b.mKeys.empty()) {
        return;
    }
    if (a.mKeys.empty()) {
        for (const auto& [x, y] : b.mKeys) {
            // With a empty, b's keys keep their positions (x*t + (1-t)*x is x) and their levels
            // blend from 1 toward b's.
            mKeys[x * tf + s * x] = y * tf + s * 1.0f;
        }
        return;
    }
    if (b.mKeys.empty()) {
        for (const auto& [x, y] : a.mKeys) {
            // With b empty, a's keys keep their positions and their levels blend toward 1.
            mKeys[x * tf + s * x] = y * s + tf;
        }
        return;
    }
    auto ia = a.mKeys.begin();
    auto ib = b.mKeys.begin();
    const auto lastA = std::prev(a.mKeys.end());
    const auto lastB = std::prev(b.mKeys.end());
    while (ia != a.mKeys.end() || ib != b.mKeys.end()) {
        const auto ka = ia == a.mKeys.end() ? lastA : ia;
        const auto kb = ib == b.mKeys.end() ? lastB : ib;
        mKeys[ka->first * s + kb->first * tf] = ka->second * s + kb->second * tf;
        if (ia != a.mKeys.end()) ++ia;
        if (ib != b.mKeys.end()) ++ib;
    }
}

long Ramp::ToBin(void* out) const {
    // A null out asks only for the size: 12 header bytes plus 8 per key, e.g. 28 for two keys.
    // Values are copied in native byte order.
    const long size = 12 + 8 * static_cast<long>(mKeys.size());
    if (out == nullptr) {
        return size;
    }
    auto* bytes = static_cast<unsigned char*>(out);
    const uint32_t header[3] = {static_cast<uint32_t>(mType), static_cast<uint32_t>(mInterpolation),
                                static_cast<uint32_t>(mKeys.size())};
    std::memcpy(bytes, header, sizeof(header));
    bytes += sizeof(header);
    for (const auto& [x, y] : mKeys) {
        std::memcpy(bytes, &x, 4);
        std::memcpy(bytes + 4, &y, 4);
        bytes += 8;
    }
    return size;
}

void Ramp::FromBin(long size, const void* data) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Every read is checked against size first, so short data throws, and a negative size always
    // throws.
    const auto require = [size](int64_t end) {
        if (size < 0 || end > size) {
            TQ_THROW(1, "Failed to deserialize a ramp");
        }
    };
    require(12);
    uint32_t type, interpolation;
    int32_t count;
    std::memcpy(&type, bytes, 4);
    mType = RampType(type);
    std::memcpy(&interpolation, bytes + 4, 4);
    mInterpolation = Interpolation(interpolation);
    // count is signed, so a negative count reads no keys.
    std::memcpy(&count, bytes + 8, 4);
    mKeys.clear();
    // 64-bit offsets keep 12 + 8 * count from overflowing. A throw inside this loop leaves the new
    // type, the new interpolation and the keys read so far in place. A repeated position keeps its
    // last level.
    for (int64_t i = 0; i < count; ++i) {
        const int64_t offset = 12 + 8 * i;
        require(offset + 8);
        float x, y;
        std::memcpy(&x, bytes + offset, 4);
        std::memcpy(&y, bytes + offset + 4, 4);
        mKeys[x] = y;
    }
}

}  // namespace tq
