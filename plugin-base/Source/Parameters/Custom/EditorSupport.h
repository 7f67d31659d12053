#pragma once

// What the Ramp and Gradient editors share: their answers, the checks that keep a pixel scale
// or pen position that is not finite from reaching a parameter, and key positions.

#include "PluginBase/Parameters/Interact/InteractBase.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"

#include <cmath>
#include <cstdint>
#include <iterator>

namespace tq::editor {

inline InteractBase::MouseResult Handled(bool redraw = false, bool capture = false) {
    return {true, redraw, capture};
}

// A length derived from the pixel scale that a pen position can be divided by.
inline bool IsUsableLength(float length) { return std::isfinite(length) && length != 0.0f; }

inline bool IsPenUsable(const glm::vec2& pen) { return std::isfinite(pen.x) && std::isfinite(pen.y); }

// An editor without a show control (-1) is always shown.
inline bool IsShown(const ParameterCurrentValueGetter& getter, int32_t showControlIndex) {
    return showControlIndex == -1 || getter.GetBool(showControlIndex);
}

// The position in ascending order of the key at x, which the keys hold.
template <typename Keys>
int32_t PositionOf(const Keys& keys, float x) {
    return static_cast<int32_t>(std::distance(keys.begin(), keys.find(x)));
}

}  // namespace tq::editor
