/*
 * Lets a user edit a ramp curve inside its panel of the overlay. RampGeometry turns a record's
 * rectangle and pixel scale into overlay positions and hit tests. Draw samples the curve with
 * CurvePoints and frames the keys. The mouse methods share two indexes across calls:
 * mHoverKeyIndex, the key drawn thick, and mDragKeyIndex, the key a click picked up. MouseClick
 * sets both, and MouseDrag then moves that key through a fresh copy of the ramp. Every edit is
 * made on the ramp read from the getter and takes effect only through setter.SetCustom.
 */
#include "PluginBase/Parameters/Custom/RampInteract.h"

#include "EditorSupport.h"

#include "PluginBase/Parameters/Custom/ParameterIteractSettings.h"
#include "PluginBase/Parameters/Custom/Ramp.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/Parameters/ParameterValueSetter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tq {
namespace {

using editor::Handled;
using editor::IsPenUsable;
using editor::IsUsableLength;
using ui::StandardColor;

// A segment of a cosine or Bezier curve is sampled at most this often.
constexpr double kMaxSegmentSamples = 4096.0;

// Where a ramp is drawn in a record's panel, in overlay coordinates: the panel P, and the plot
// of origin O and size S inside its 6-pixel margin.
struct RampGeometry {
    // The record's rectangle is in unscaled units, so each corner and side is multiplied by the
    // pixel scale per axis; the plot is the panel shrunk by 6 units on every side, hence the 12
    // taken from width and height.
    explicit RampGeometry(const InteractBase::CommonInfo& info)
        : s(info.mPixelScale),
          panelCorner(info.mRect.x * s.x, info.mRect.y * s.y),
          panelSize(info.mRect.width * s.x, info.mRect.height * s.y),
          origin((info.mRect.x + 6.0f) * s.x, (info.mRect.y + 6.0f) * s.y),
          size((info.mRect.width - 12.0f) * s.x, (info.mRect.height - 12.0f) * s.y),
          yUp(info.mYUp) {}

    // A pixel scale of 0, infinity or NaN gives a plot no pen can be placed on.
    bool IsUsable() const { return IsUsableLength(size.x) && IsUsableLength(size.y); }

    // Tests the whole panel, margin included, so a click in the 6-unit border still reaches the
    // ramp and can grab a key drawn at the plot's edge.
    bool Contains(const glm::vec2& pen) const {
        return panelCorner.x <= pen.x && pen.x <= panelCorner.x + panelSize.x && panelCorner.y <= pen.y &&
               pen.y <= panelCorner.y + panelSize.y;
    }

    // Flips a value when y grows downward; the flip is its own inverse, so it maps a value to its
    // drawn height and a drawn height back to a value.
    float DrawnY(float y) const { return yUp ? y : 1.0f - y; }
    // With origin (10, 10), size (200, 100) and y down, the point (0.5, 0.25) lands at (110, 85).
    glm::vec2 Drawn(float x, float y) const { return origin + glm::vec2(x, DrawnY(y)) * size; }
    // The inverse of Drawn without the flip, so the result stays in drawn orientation, as HitTest
    // expects.
    glm::vec2 PlotPosition(const glm::vec2& pen) const { return (pen - origin) / size; }

    // The position of the first key within 8 pixels of (u, v) on each axis, or -1.
    int32_t HitTest(const Ramp& ramp, const glm::vec2& uv) const {
        // Converts 8 pixels into plot units per axis; with scale (1, 1) and a 200 × 100 plot the
        // reach is (0.04, 0.08).
        const glm::vec2 reach = 8.0f * s / size;
        int32_t position = 0;
        for (const auto& [x, y] : ramp.mKeys) {
            // A key's value is flipped to drawn orientation to compare with the pen's plot
            // position; the test is strict, so a key exactly 8 pixels away misses.
            if (std::abs(x - uv.x) < reach.x && std::abs(DrawnY(y) - uv.y) < reach.y) {
                return position;
            }
            ++position;
        }
        return -1;
    }

    glm::vec2 s;
    glm::vec2 panelCorner;
    glm::vec2 panelSize;
    glm::vec2 origin;
    glm::vec2 size;
    bool yUp;
};

// The ramp comes back owned by the caller, so each handler reads it anew and edits that copy.
UniquePtr<Ramp> ReadRamp(const ParameterCurrentValueGetter& getter, int32_t index) {
    return ParameterCurrentValueGetter::CustomGetter<Ramp>::Get(getter, index);
}

// The curve as the ramp's value function draws it, in plot terms (x, value).
std::vector<glm::vec2> CurvePoints(const Ramp& ramp, const ui::Rect& panel) {
    // The points feed a line strip in plot terms, x first and the value second.
    std::vector<glm::vec2> points;
    const auto add = [&](float x) { points.emplace_back(x, ramp.GetValueAt(x)); };
    // With no keys the value function alone decides a line from x = 0 to x = 1.
    if (ramp.mKeys.empty()) {
        add(0.0f);
        add(1.0f);
        return points;
    }
    // A first key past 0.001 leaves a gap on the left, which is filled from the value function at
    // 0.
    if (ramp.mKeys.begin()->first > 0.001f) {
        add(0.0f);
    }
    switch (ramp.mInterpolation) {
    case Ramp::Cosine:
    case Ramp::Bezier:
        // Walks adjacent key pairs; a single key gives no pair and only the closing point below.
        for (auto key = ramp.mKeys.begin(), next = std::next(key); next != ramp.mKeys.end(); ++key, ++next) {
            const float dx = next->first - key->first;
            // One sample per 3 pixels of the segment's extent in the plot, in double so that
            // keys far outside [0, 1] neither overflow the count nor hang the draw.
            const double extent = (double(panel.width) - 12.0) * double(dx) +
                                  (double(panel.height) - 12.0) * std::abs(double(next->second) - double(key->second));
            // A 200 × 100 plot with dx = 0.5 and a rise of 0.3 gives an extent of 100 + 30 = 130
            // and 43 samples; the clamp keeps each segment between 1 and 4096 samples.
            const double samples = std::clamp(std::trunc(extent / 3.0), 1.0, kMaxSegmentSamples);
            // A NaN extent can pass the clamp unchanged, and casting it to int is undefined, so it
            // falls back to one sample.
            const int m = std::isnan(samples) ? 1 : static_cast<int>(samples);
            for (int j = 0; j < m; ++j) {
                // Samples start at the segment's left key and stop short of its right one, which
                // the next segment or the closing point supplies.
                add(key->first + static_cast<float>(j) * dx / static_cast<float>(m));
            }
        }
        // The last key is added as stored rather than sampled, so the curve ends exactly on it.
        points.emplace_back(std::prev(ramp.mKeys.end())->first, std::prev(ramp.mKeys.end())->second);
        break;
    // Straight lines need only the keys themselves, through the value function.
    case Ramp::Linear:
        for (const auto& [x, y] : ramp.mKeys) {
            add(x);
        }
        break;
    case Ramp::Hold:
        // Each key is followed by a point at the next key's x with this key's value, drawing a
        // flat step that jumps at the next key.
        for (auto key = ramp.mKeys.begin(); key != ramp.mKeys.end(); ++key) {
            points.emplace_back(key->first, key->second);
            if (const auto next = std::next(key); next != ramp.mKeys.end()) {
                points.emplace_back(next->first, key->second);
            }
        }
        break;
    default:
        break;
    }
    // Mirrors the check on the left: a last key before 0.999 leaves a gap filled from the value
    // function at 1.
    if (std::prev(ramp.mKeys.end())->first < 0.999f) {
        add(1.0f);
    }
    return points;
}

// The next interpolation of Command+click, by ramp type; others stay.
Ramp::Interpolation NextInterpolation(const Ramp& ramp) {
    // Each table is indexed by the current interpolation, which the check below keeps at most
    // Bezier; for type 0 the entries form a cycle through all four.
    static constexpr Ramp::Interpolation kType0[] = {Ramp::Bezier, Ramp::Hold, Ramp::Cosine, Ramp::Linear};
    static constexpr Ramp::Interpolation kType1[] = {Ramp::Linear, Ramp::Hold, Ramp::Linear, Ramp::Linear};
    const uint32_t current = ramp.mInterpolation;
    if (current > Ramp::Bezier) {
        return ramp.mInterpolation;
    }
    // Ramp types other than 0 and 1 keep their interpolation.
    switch (static_cast<uint32_t>(ramp.mType)) {
    case 0: return kType0[current];
    case 1: return kType1[current];
    default: return ramp.mInterpolation;
    }
}

}  // namespace

// The factory hands out a ramp editor for a description index and its show control.
UniquePtr<InteractBase> ParameterIteractSettings<Ramp>::DoCreateInteract(int32_t rampIndex, int32_t showControlIndex) {
    return MakeUnique<RampInteract>(rampIndex, showControlIndex);
}

RampInteract::RampInteract(int32_t rampIndex, int32_t showControlIndex)
    : mRampIndex(rampIndex), mShowControlIndex(showControlIndex) {}

bool RampInteract::IsVisible(ContextType context, const ParameterCurrentValueGetter& getter) const {
    // A context whose value is above 1 always shows the editor; in any other the show control
    // decides.
    return static_cast<int32_t>(context) > 1 || editor::IsShown(getter, mShowControlIndex);
}

std::vector<int> RampInteract::GetMasterDescriptionIndexes() const { return {mRampIndex}; }

bool RampInteract::Draw(const ParameterCurrentValueGetter& getter, const CommonInfo& info,
                        const ui::Graphics& graphics) {
    const RampGeometry geometry(info);
    // Only a Component record with a usable plot is drawn; returning false tells the caller
    // nothing was painted.
    if (info.mContextType != ContextType::Component || !geometry.IsUsable()) {
        return false;
    }
    const UniquePtr<Ramp> ramp = ReadRamp(getter, mRampIndex);
    ui::Color fill = graphics.GetStandardColor(StandardColor::Background);
    // The background is laid at 70% opacity so that what lies under the panel shows through.
    fill.a = 0.7f;
    graphics.FillRect({geometry.panelCorner.x, geometry.panelCorner.y, geometry.panelSize.x, geometry.panelSize.y},
                      *graphics.MakeBrush(fill));

    std::vector<ui::Point> strip;
    for (const glm::vec2& point : CurvePoints(*ramp, info.mRect)) {
        const glm::vec2 drawn = geometry.Drawn(point.x, point.y);
        strip.push_back({drawn.x, drawn.y});
    }
    graphics.DrawLineStrip(strip, *graphics.MakePen(graphics.GetStandardColor(StandardColor::Grey70), 2.0f));

    const ui::Color keyColor = graphics.GetStandardColor(StandardColor::Grey90);
    const auto thin = graphics.MakePen(keyColor, 1.0f);
    const auto thick = graphics.MakePen(keyColor, 2.0f);
    int32_t position = 0;
    for (const auto& [x, y] : ramp->mKeys) {
        // Each key is a 10-pixel square centred on it, scaled per axis so it keeps its size in
        // pixels.
        const glm::vec2 corner = geometry.Drawn(x, y) - 5.0f * geometry.s;
        const glm::vec2 size = 10.0f * geometry.s;
        // The hovered key is outlined with a 2-pixel pen, the others with 1 pixel.
        graphics.DrawRect({corner.x, corner.y, size.x, size.y}, position == mHoverKeyIndex ? *thick : *thin);
        ++position;
    }

    // The frame sits one pixel outside the plot on every side, so a curve along the plot's edge
    // stays visible.
    const glm::vec2 borderCorner = geometry.origin - geometry.s;
    const glm::vec2 borderSize = geometry.size + 2.0f * geometry.s;
    graphics.DrawRect({borderCorner.x, borderCorner.y, borderSize.x, borderSize.y},
                      *graphics.MakePen(graphics.GetStandardColor(StandardColor::Grey50), 1.0f));
    return true;
}

InteractBase::MouseResult RampInteract::MouseClick(const ParameterCurrentValueGetter& getter,
                                                   const ParameterValueSetter& setter, const InputInfo& info,
                                                   int clickCount) {
    const RampGeometry geometry(info);
    if (info.mContextType != ContextType::Component || !geometry.IsUsable() || !IsPenUsable(info.mPenPosition) ||
        !geometry.Contains(info.mPenPosition)) {
        // An empty result leaves the click to the interacts beneath.
        return {};
    }
    // Any earlier drag ends with a new click, even one that hits nothing.
    mDragKeyIndex = -1;
    const UniquePtr<Ramp> ramp = ReadRamp(getter, mRampIndex);
    // Command+click changes only the interpolation and skips the hit test, wherever the pen is in
    // the panel.
    if (info.mModifiers & Command) {
        ramp->mInterpolation = NextInterpolation(*ramp);
        setter.SetCustom(mRampIndex, *ramp);
        return Handled(true);
    }
    const glm::vec2 uv = geometry.PlotPosition(info.mPenPosition);
    const int32_t hit = geometry.HitTest(*ramp, uv);
    mDragKeyIndex = hit;
    mHoverKeyIndex = hit;
    if (clickCount != 2) {
        if (hit == -1) {
            return Handled();
        }
        // The ramp's keys are iterated in order, so the hit position leads back to the same key.
        const auto key = std::next(ramp->mKeys.begin(), hit);
        // The pen's offset from the key's drawn spot is kept so that dragging moves the key
        // without snapping it to the pen.
        mDragOffset = geometry.Drawn(key->first, key->second) - info.mPenPosition;
        return Handled(false, true);
    }
    // A double click on a key deletes it; elsewhere it adds a key at the pen, with the drawn
    // height flipped back to a value.
    if (hit != -1) {
        ramp->mKeys.erase(std::next(ramp->mKeys.begin(), hit));
    } else {
        // A key already at exactly this x gets the new value instead of a second entry.
        ramp->mKeys.insert_or_assign(uv.x, geometry.DrawnY(uv.y));
    }
    // Deleting or adding shifts the positions of later keys, so the hover is found again in the
    // edited ramp.
    mHoverKeyIndex = geometry.HitTest(*ramp, uv);
    setter.SetCustom(mRampIndex, *ramp);
    return Handled(true);
}

InteractBase::MouseResult RampInteract::MouseMove(const ParameterCurrentValueGetter& getter,
                                                  const ParameterValueSetter&, const InputInfo& info) {
    const RampGeometry geometry(info);
    if (info.mContextType != ContextType::Component || !geometry.IsUsable() || !IsPenUsable(info.mPenPosition)) {
        return {};
    }
    // Leaving the panel clears the hover; the result carries whether a key had it, so only an
    // actual change repaints.
    if (!geometry.Contains(info.mPenPosition)) {
        const bool hovered = mHoverKeyIndex != -1;
        mHoverKeyIndex = -1;
        return {false, hovered, false};
    }
    const UniquePtr<Ramp> ramp = ReadRamp(getter, mRampIndex);
    const int32_t hit = geometry.HitTest(*ramp, geometry.PlotPosition(info.mPenPosition));
    // Only a change of hovered key asks for a redraw.
    const bool changed = hit != mHoverKeyIndex;
    mHoverKeyIndex = hit;
    return Handled(changed);
}

InteractBase::MouseResult RampInteract::MouseLeave(const ParameterCurrentValueGetter&, const ParameterValueSetter&,
                                                   const InputInfo& info) {
    if (info.mContextType != ContextType::Component || !RampGeometry(info).IsUsable() ||
        !IsPenUsable(info.mPenPosition)) {
        return {};
    }
    // Same as leaving the panel in MouseMove: clear the hover and repaint only if something was
    // hovered.
    const bool hovered = mHoverKeyIndex != -1;
    mHoverKeyIndex = -1;
    return Handled(hovered);
}

InteractBase::MouseResult RampInteract::MouseDrag(const ParameterCurrentValueGetter& getter,
                                                  const ParameterValueSetter& setter, const InputInfo& info) {
    const RampGeometry geometry(info);
    if (info.mContextType != ContextType::Component || !geometry.IsUsable() || !IsPenUsable(info.mPenPosition)) {
        return {};
    }
    // A click that picked up no key still answers the drag so it goes no further.
    if (mDragKeyIndex == -1) {
        return Handled();
    }
    const UniquePtr<Ramp> ramp = ReadRamp(getter, mRampIndex);
    glm::vec2 p = geometry.PlotPosition(info.mPenPosition + mDragOffset);
    // The key stays inside the plot: a pen dragged past the right edge gives x = 1.
    p = glm::max(glm::min(p, glm::vec2(1.0f)), glm::vec2(0.0f));
    // The ramp is read anew, so the index is checked against its current size.
    if (mDragKeyIndex < 0 || static_cast<size_t>(mDragKeyIndex) >= ramp->mKeys.size()) {
        return Handled();
    }
    // Keys are ordered by x, so moving one means removing it and adding it again at its new x.
    ramp->mKeys.erase(std::next(ramp->mKeys.begin(), mDragKeyIndex));
    // Off the other keys' x, toward the middle.
    if (!ramp->mKeys.empty()) {
        // A key dragged onto another key's x is pushed 0.001 at a time toward 0.5; dropping it at
        // x = 0.2 on a key at 0.2 puts it at 0.201.
        const float step = p.x < 0.5f ? 0.001f : -0.001f;
        while (ramp->mKeys.contains(p.x)) {
            p.x += step;
        }
    }
    ramp->mKeys.emplace(p.x, geometry.DrawnY(p.y));
    // Passing another key changes the moved key's position, so the drag index is found again from
    // its new x.
    mDragKeyIndex = editor::PositionOf(ramp->mKeys, p.x);
    mHoverKeyIndex = mDragKeyIndex;
    setter.SetCustom(mRampIndex, *ramp);
    return Handled(true);
}

}  // namespace tq
