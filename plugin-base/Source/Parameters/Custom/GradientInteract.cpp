/*
 * Edits a Gradient parameter on the overlay. Draw fills a translucent panel, then a colour bar
 * sampled from the gradient, then one marker per key. The mouse handlers select, add, retype, move
 * and remove keys, and each change is written back whole through SetCustom. MouseClick stores the
 * grabbed key's index, its pixel offset from the pen and a copy of the key in mDragKeyIndex,
 * mDragOffset and mDragKey, which MouseDrag uses on every step. Without a host colour picker, the
 * selected key's position is kept as JSON in the gradient's mInteractInfo and its colour is
 * mirrored into the parameter at mColorIndex. OnColorChanged copies that parameter back into the
 * key, and OnUpdateColorUI enables it only while a key is selected.
 */
#include "PluginBase/Parameters/Custom/GradientInteract.h"

#include "EditorSupport.h"

#include "PluginBase/Parameters/Custom/ParameterIteractSettings.h"
#include "PluginBase/Parameters/ParameterProperties.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/Parameters/ParameterValueSetter.h"
#include "PluginBase/PluginBase.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace tq {
namespace {

using editor::Handled;
using editor::IsPenUsable;
using ui::StandardColor;

// Where a gradient is drawn in a record's panel, in overlay coordinates: the panel P, the bar B
// touching the panel's top edge, and the band of key markers under it.
struct GradientGeometry {
    // All lengths are multiplied by the pixel scale. The bar is inset 6 units on each side and
    // leaves 17 units for the marker band, which is at low y when yUp and at high y otherwise.
    // Example: a rect at x 10, 100 wide, with scale 2 gives barX 32 and barWidth 176.
    explicit GradientGeometry(const InteractBase::CommonInfo& info)
        : s(info.mPixelScale),
          rect(info.mRect),
          yUp(info.mYUp),
          barX((rect.x + 6.0f) * s.x),
          barWidth((rect.width - 12.0f) * s.x),
          barHeight((rect.height - 17.0f) * s.y),
          barY(yUp ? (rect.y + 17.0f) * s.y : rect.y * s.y),
          markerHeight(15.0f * s.y),
          markerBase(yUp ? (rect.y + 2.0f) * s.y + 0.5f : (rect.y + rect.height - 17.0f) * s.y + 0.5f) {}

    // A pixel scale of 0, infinity or NaN gives a bar no pen can be placed on.
    bool IsUsable() const {
        return editor::IsUsableLength(barWidth) && editor::IsUsableLength(barHeight);
    }

    // Inclusive on every edge, in the same scaled coordinates as the pen.
    bool Contains(const glm::vec2& pen) const {
        return rect.x * s.x <= pen.x && pen.x <= (rect.x + rect.width) * s.x && rect.y * s.y <= pen.y &&
               pen.y <= (rect.y + rect.height) * s.y;
    }

    // The drag-off test: the pen has left the panel by its lower edge.
    bool IsBelow(const glm::vec2& pen) const {
        return yUp ? pen.y < rect.y * s.y : pen.y > (rect.y + rect.height) * s.y;
    }

    // Maps a pen x to the bar's 0..1 range. A point left of the bar gives a negative value and one
    // right of it gives more than 1; MouseDrag clamps the value while HitTest uses it as is.
    float BarPosition(float penX) const { return (penX - barX) / barWidth; }

    // The position of the first key within 8 pixels of u horizontally, or -1.
    int32_t HitTest(const Gradient& gradient, float u) const {
        // Converts 8 pixels into bar units. With barWidth 200 and scale 1 the reach is 0.04, so a
        // key at 0.5 is hit for u in (0.46, 0.54). Keys are visited in position order, so when two
        // keys are in reach the lower one wins.
        const float reach = 8.0f * s.x / barWidth;
        int32_t position = 0;
        for (const auto& [x, key] : gradient.mKeys) {
            if (std::abs(x - u) < reach) {
                return position;
            }
            ++position;
        }
        return -1;
    }

    glm::vec2 s;
    ui::Rect rect;
    bool yUp;
    float barX;
    float barWidth;
    float barHeight;
    float barY;
    float markerHeight;
    float markerBase;
};

// Returns an owned Gradient that the handlers change in place and then write back whole with
// SetCustom.
UniquePtr<Gradient> ReadGradient(const ParameterCurrentValueGetter& getter, int32_t index) {
    return ParameterCurrentValueGetter::CustomGetter<Gradient>::Get(getter, index);
}

// The most colours the bar is drawn with. Above the pixel columns of the widest displays (8K
// is 7680 wide), so a bar across a whole screen still has one colour per pixel; a huge pixel
// scale from the host then costs at most 128 KiB per redraw instead of gigabytes.
constexpr float kMaxBarColors = 8192.0f;

// One colour per column of the bar: trunc(width) samples evenly from 0 to 1, the last repeated
// up to ceil(width); a bar under two units wide shows the colour at 0. A bar wider than
// kMaxBarColors has that many samples, which the drawing spreads across its width. The counts
// are capped while still floats: converting a width beyond the range of size_t is undefined.
std::vector<glm::vec4> BarColors(const Gradient& gradient, float width) {
    // The negated test also sends NaN, not only zero and negative widths, to the empty result.
    if (!(width > 0.0f)) {
        return {};
    }
    const auto samples = static_cast<size_t>(std::min(std::trunc(width), kMaxBarColors));
    std::vector<glm::vec4> colors(static_cast<size_t>(std::min(std::ceil(width), kMaxBarColors)));
    if (samples < 2) {
        // GetSamples is called only for two or more samples.
        colors.front() = glm::vec4(gradient.GetValueAt(0.0f, nullptr), 1.0f);
    } else {
        gradient.GetSamples(colors.data(), static_cast<int>(samples));
    }
    const size_t filled = std::max<size_t>(samples, 1);
    // Width 3.7 gives 3 samples in 4 entries, the fourth copying the third. Width 1.5 gives the
    // colour at 0 twice. Width 0.5 gives one entry and this fill copies nothing.
    std::fill(colors.begin() + static_cast<std::ptrdiff_t>(filled), colors.end(), colors[filled - 1]);
    return colors;
}

// A key's marker: its right half shows how the gradient leaves the key (type), its left half
// how it arrives (the previous key's type).
void AddMarkerPoints(ui::Polygon& polygon, float cx, float base, float height, float halfWidth, uint32_t type,
                     uint32_t previousType) {
    // Points run from (cx, base) out along the right half to base + height and then back along the
    // left half. A type that matches no case adds no points on its half.
    const auto add = [&](float x, float y) { polygon.AddPoint({x, y}); };
    add(cx, base);
    switch (type) {
    case Gradient::Linear:
        add(cx + halfWidth, base + 0.5f * height);
        add(cx, base + height);
        break;
    case Gradient::Smooth:
        add(cx + 0.5f * halfWidth, base);
        add(cx + halfWidth, base + 0.25f * height);
        add(cx + halfWidth, base + 0.75f * height);
        add(cx + 0.5f * halfWidth, base + height);
        break;
    case Gradient::Hold:
        add(cx + halfWidth, base);
        add(cx + halfWidth, base + height);
        add(cx, base + height);
        break;
    default:
        break;
    }
    switch (previousType) {
    case Gradient::Linear:
        add(cx - halfWidth, base + 0.5f * height);
        break;
    case Gradient::Smooth:
        add(cx - 0.5f * halfWidth, base + height);
        add(cx - halfWidth, base + 0.75f * height);
        add(cx - halfWidth, base + 0.25f * height);
        add(cx - 0.5f * halfWidth, base);
        break;
    case Gradient::Hold:
        add(cx - halfWidth, base + height);
        add(cx - halfWidth, base);
        break;
    default:
        break;
    }
    polygon.Close();
}

Gradient::KeyType NextKeyType(Gradient::KeyType type) {
    static constexpr Gradient::KeyType kNext[] = {Gradient::Smooth, Gradient::Hold, Gradient::Linear};
    // A type above Hold is returned unchanged; the others are looked up by their enum value in
    // kNext.
    return type <= Gradient::Hold ? kNext[type] : type;
}

// The active key's position kept in "interactInfo": a JSON number within int32 (a fraction is
// cut). Anything else, or nothing, is -1, no active key, which the next selection replaces; so a
// pasted or hand-edited text never stops the parameters' UI updates.
int32_t GetActivePointIndex(const Gradient& gradient) {
    if (gradient.mInteractInfo.empty()) {
        return -1;
    }
    // Parsing with exceptions off turns malformed text into a discarded value, which is not a
    // number and so gives -1.
    const nlohmann::json index = nlohmann::json::parse(gradient.mInteractInfo, nullptr, false, false);
    // The range checked as doubles is [-2^31, 2^31), so 1e10 or an unsigned 3000000000 gives -1. A
    // float is truncated toward zero: 3.9 gives 3 and -0.5 gives 0.
    if (!index.is_number() ||
        !(index.get<double>() >= double(std::numeric_limits<int32_t>::min()) &&
          index.get<double>() < double(std::numeric_limits<int32_t>::max()) + 1.0)) {
        return -1;
    }
    return index.is_number_float() ? static_cast<int32_t>(index.get<double>()) : index.get<int32_t>();
}

// -1 clears it.
void SetActivePointIndex(Gradient& gradient, int32_t index) {
    // An empty string means no selection, which GetActivePointIndex reads back as -1 before
    // parsing.
    gradient.mInteractInfo = index == -1 ? std::string() : nlohmann::json(index).dump();
}

}  // namespace

UniquePtr<InteractBase> ParameterIteractSettings<Gradient>::CreateInteract(int32_t gradientIndex, int32_t colorIndex,
                                                                           int32_t showControlIndex) {
    return MakeUnique<GradientInteract>(gradientIndex, colorIndex, showControlIndex);
}

GradientInteract::GradientInteract(int32_t gradientIndex, int32_t colorIndex, int32_t showControlIndex)
    : mGradientIndex(gradientIndex),
      mColorIndex(colorIndex),
      mShowControlIndex(showControlIndex),
      mHasColorPicker(GetPluginBase().HasColorPicker()) {}

bool GradientInteract::IsVisible(ContextType context, const ParameterCurrentValueGetter& getter) const {
    // Contexts numbered above 1 always show the overlay; lower ones follow the show-control
    // parameter.
    return static_cast<int32_t>(context) > 1 || editor::IsShown(getter, mShowControlIndex);
}

std::vector<int> GradientInteract::GetMasterDescriptionIndexes() const { return {mColorIndex, mShowControlIndex}; }

bool GradientInteract::Draw(const ParameterCurrentValueGetter& getter, const CommonInfo& info,
                            const ui::Graphics& graphics) {
    const GradientGeometry geometry(info);
    // Only the Component context draws. Elsewhere, or with an unusable bar, false is returned
    // before the gradient is read.
    if (info.mContextType != ContextType::Component || !geometry.IsUsable()) {
        return false;
    }
    const UniquePtr<Gradient> gradient = ReadGradient(getter, mGradientIndex);
    const glm::vec2 s = geometry.s;
    ui::Color fill = graphics.GetStandardColor(StandardColor::Background);
    fill.a = 0.7f;
    graphics.FillRect({info.mRect.x * s.x, info.mRect.y * s.y, info.mRect.width * s.x, info.mRect.height * s.y},
                      *graphics.MakeBrush(fill));
    const std::vector<glm::vec4> colors = BarColors(*gradient, geometry.barWidth);
    graphics.FillGradientRect({geometry.barX, geometry.barY, geometry.barWidth, geometry.barHeight}, colors);

    const ui::Color outline = graphics.GetStandardColor(StandardColor::Grey90);
    const auto thin = graphics.MakePen(outline, 1.0f);
    const auto thick = graphics.MakePen(outline, 2.0f);
    // With a picker no selection is kept, so every marker gets the thin outline.
    const int32_t active = mHasColorPicker ? -1 : GetActivePointIndex(*gradient);
    const float columns = std::trunc(geometry.barWidth);
    // The first key has no key before it; Hold gives its left half straight edges.
    uint32_t previousType = Gradient::Hold;
    int32_t position = 0;
    for (const auto& [x, key] : gradient->mKeys) {
        // Rounds to a whole column of the bar and adds half a pixel, so the marker sits on the
        // column whose colour BarColors sampled. Example: x 0.5 on a 176-wide bar puts cx at barX
        // + 88.5.
        const float cx = geometry.barX + std::round(x * columns) + 0.5f;
        const auto marker = graphics.MakePolygon();
        AddMarkerPoints(*marker, cx, geometry.markerBase, geometry.markerHeight, 5.0f * s.x, key.mType, previousType);
        graphics.FillPolygon(*marker, *graphics.MakeBrush({key.mColor.r, key.mColor.g, key.mColor.b, 1.0f}));
        graphics.DrawPolygon(*marker, position == active ? *thick : *thin);
        previousType = key.mType;
        ++position;
    }
    return true;
}

InteractBase::MouseResult GradientInteract::MouseClick(const ParameterCurrentValueGetter& getter,
                                                       const ParameterValueSetter& setter, const InputInfo& info,
                                                       int clickCount) {
    const GradientGeometry geometry(info);
    if (info.mContextType != ContextType::Component || !geometry.IsUsable() || !IsPenUsable(info.mPenPosition) ||
        !geometry.Contains(info.mPenPosition)) {
        return {};
    }
    // Cleared on every click inside the panel; only a hit on a key, or a newly inserted key, sets
    // it again below.
    mDragKeyIndex = -1;
    const UniquePtr<Gradient> gradient = ReadGradient(getter, mGradientIndex);
    const int32_t hit = geometry.HitTest(*gradient, geometry.BarPosition(info.mPenPosition.x));
    const auto hitKey = hit == -1 ? gradient->mKeys.end() : std::next(gradient->mKeys.begin(), hit);
    // On a hit, u is the key's own position, so the drag offset keeps the key at the same distance
    // from the pen. On a miss, u is the pen's position on the bar.
    const float u = hit == -1 ? geometry.BarPosition(info.mPenPosition.x) : hitKey->first;

    // Command-click cycles the hit key's interpolation type; a miss is handled but changes
    // nothing.
    if (info.mModifiers & Command) {
        if (hit == -1) {
            return Handled();
        }
        hitKey->second.mType = NextKeyType(hitKey->second.mType);
        setter.SetCustom(mGradientIndex, *gradient);
        return Handled(true);
    }
    const int32_t active = mHasColorPicker ? -1 : GetActivePointIndex(*gradient);
    // Pixel distance from the pen to the key's place on the bar, which MouseDrag adds back to the
    // pen. It is 0 on a miss, since u came from the pen. Example: a key at 0.5 on a bar at 32, 176
    // wide, sits at 120, so a pen at 117 gives an offset of 3.
    const float dragOffset = geometry.barX + u * geometry.barWidth - info.mPenPosition.x;

    if (clickCount == 2 && hit == -1) {
        Gradient::Key key{Gradient::Smooth, glm::vec3(0.0f)};
        // The new key takes the colour the gradient has at u and the type that GetValueAt writes
        // through the pointer.
        key.mColor = gradient->GetValueAt(u, &key.mType);
        gradient->mKeys.insert_or_assign(u, key);
        // Looked up after insertion, because the new key lands among the existing keys in position
        // order.
        mDragKeyIndex = editor::PositionOf(gradient->mKeys, u);
        mDragOffset = dragOffset;
        mDragKey = key;
        if (!mHasColorPicker) {
            SetActivePointIndex(*gradient, mDragKeyIndex);
            setter.SetVec3(mColorIndex, key.mColor);
        }
        setter.SetCustom(mGradientIndex, *gradient);
        return Handled(true, true);
    }
    // Reached only on a hit, since a double-click on empty space returned above, so hitKey is a
    // real key here.
    if (clickCount == 2 && mHasColorPicker) {
        const glm::vec4 picked =
            GetPluginBase().ColorPickerDialog(glm::vec4(hitKey->second.mColor, 1.0f), "Gradient Color");
        // The picker's alpha is dropped; keys hold only RGB.
        hitKey->second.mColor = glm::vec3(picked);
        setter.SetCustom(mGradientIndex, *gradient);
        return Handled(true);
    }
    MouseResult result = Handled();
    // Only a hit starts a drag. The key's index, offset and a copy of the key are kept, and
    // MouseDrag re-inserts that copy at every step.
    if (hit != -1) {
        mDragKeyIndex = hit;
        mDragOffset = dragOffset;
        mDragKey = hitKey->second;
        result.mCapture = true;
    }
    // The selection changes only when the click lands on a different key or clears it by missing;
    // clicking the active key again writes nothing.
    if (!mHasColorPicker && hit != active) {
        SetActivePointIndex(*gradient, hit);
        if (hit != -1) {
            // The colour parameter follows the newly selected key; on a miss it keeps its last
            // value.
            setter.SetVec3(mColorIndex, hitKey->second.mColor);
        }
        setter.SetCustom(mGradientIndex, *gradient);
        result.mRedraw = true;
    }
    return result;
}

InteractBase::MouseResult GradientInteract::MouseMove(const ParameterCurrentValueGetter&, const ParameterValueSetter&,
                                                      const InputInfo& info) {
    // Moves over a usable bar are handled without changing anything.
    if (info.mContextType != ContextType::Component || !GradientGeometry(info).IsUsable() ||
        !IsPenUsable(info.mPenPosition)) {
        return {};
    }
    return Handled();
}

InteractBase::MouseResult GradientInteract::MouseLeave(const ParameterCurrentValueGetter& getter,
                                                       const ParameterValueSetter& setter, const InputInfo& info) {
    // Leaving is treated as a move, with the same checks and no changes.
    return MouseMove(getter, setter, info);
}

InteractBase::MouseResult GradientInteract::MouseDrag(const ParameterCurrentValueGetter& getter,
                                                      const ParameterValueSetter& setter, const InputInfo& info) {
    const GradientGeometry geometry(info);
    if (info.mContextType != ContextType::Component || !geometry.IsUsable() || !IsPenUsable(info.mPenPosition)) {
        return {};
    }
    const UniquePtr<Gradient> gradient = ReadGradient(getter, mGradientIndex);
    const bool below = geometry.IsBelow(info.mPenPosition);
    // Adding the drag offset keeps the grabbed point of the marker under the pen; the result is
    // then clamped to the bar's 0..1 range.
    float x = geometry.BarPosition(info.mPenPosition.x + mDragOffset);
    x = std::max(std::min(x, 1.0f), 0.0f);

    bool removed = false;
    if (mDragKeyIndex != -1) {
        // The stored index is checked against the current key count before use, since the gradient
        // is read afresh on every step.
        if (mDragKeyIndex < 0 || static_cast<size_t>(mDragKeyIndex) >= gradient->mKeys.size()) {
            return Handled();
        }
        const auto dragged = std::next(gradient->mKeys.begin(), mDragKeyIndex);
        // A step that leaves the key where it is writes nothing, unless it takes it off the panel.
        if (dragged->first == x && !below) {
            return Handled();
        }
        // Keys are stored by position, so a move is an erase here followed by a re-insert of
        // mDragKey below.
        gradient->mKeys.erase(dragged);
        removed = true;
    }
    // Dropping off the panel's lower edge leaves the dragged key removed and clears any selection.
    // When nothing was removed and no selection needed clearing, nothing is written.
    if (below) {
        mDragKeyIndex = -1;
        if (!mHasColorPicker && GetActivePointIndex(*gradient) != -1) {
            SetActivePointIndex(*gradient, -1);
        } else if (!removed) {
            return Handled();
        }
        setter.SetCustom(mGradientIndex, *gradient);
        return Handled(true);
    }
    // Off the other keys' positions, toward the middle.
    if (!gradient->mKeys.empty()) {
        // Steps 0.001 toward 0.5 until x is free, so a key dragged onto another never replaces it;
        // emplace would otherwise keep the existing key and drop mDragKey. Example: clamped to 0
        // with a key already at 0, x becomes 0.001.
        const float step = x < 0.5f ? 0.001f : -0.001f;
        while (gradient->mKeys.contains(x)) {
            x += step;
        }
    }
    gradient->mKeys.emplace(x, mDragKey);
    // Found again because the move may carry the key past its neighbours; the new index becomes
    // both the drag index and the selection.
    mDragKeyIndex = editor::PositionOf(gradient->mKeys, x);
    if (!mHasColorPicker) {
        SetActivePointIndex(*gradient, mDragKeyIndex);
    }
    setter.SetCustom(mGradientIndex, *gradient);
    return Handled(true);
}

void GradientInteract::OnColorChanged(const ParameterCurrentValueGetter& getter, const ParameterValueSetter& setter,
                                      int32_t gradientIndex, int32_t colorIndex) {
    // Reads the stored selection whether or not a picker exists. With no selection, or an index
    // beyond the key count, the colour change is ignored.
    const UniquePtr<Gradient> gradient = ReadGradient(getter, gradientIndex);
    const int32_t active = GetActivePointIndex(*gradient);
    if (active < 0 || static_cast<size_t>(active) >= gradient->mKeys.size()) {
        return;
    }
    std::next(gradient->mKeys.begin(), active)->second.mColor = getter.GetVec3(colorIndex);
    setter.SetCustom(gradientIndex, *gradient);
}

void GradientInteract::OnUpdateColorUI(const ParameterCurrentValueGetter& getter, ParameterProperties& properties,
                                       int32_t gradientIndex, int32_t colorIndex, int32_t showControlIndex) {
    // The colour parameter is shown with the show control and, while shown, enabled only when a
    // key is selected.
    const bool shown = editor::IsShown(getter, showControlIndex);
    const ParameterDescription& color = getter.GetDesc(colorIndex);
    properties.Show(color, shown);
    if (shown) {
        properties.Enable(color, GetActivePointIndex(*ReadGradient(getter, gradientIndex)) != -1);
    }
}

}  // namespace tq
