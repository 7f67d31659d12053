#pragma once

#include "PluginBase/Parameters/Interact/InteractBase.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <vector>

namespace tq {

class Ramp;

// The panel that edits one Ramp parameter: its curve and keys in a plot with a 6-pixel margin.
// A click on a key drags it, a double click deletes it or adds one, Command cycles the ramp's
// interpolation. Every change is written at once; the ramp is read anew at every event.
class RampInteract : public InteractBase {
public:
    // showControlIndex -1: always shown.
    RampInteract(int32_t rampIndex, int32_t showControlIndex);

    bool IsVisible(ContextType context, const ParameterCurrentValueGetter& getter) const override;
    bool Draw(const ParameterCurrentValueGetter& getter, const CommonInfo& info,
              const ui::Graphics& graphics) override;
    MouseResult MouseClick(const ParameterCurrentValueGetter& getter, const ParameterValueSetter& setter,
                           const InputInfo& info, int clickCount) override;
    MouseResult MouseMove(const ParameterCurrentValueGetter& getter, const ParameterValueSetter& setter,
                          const InputInfo& info) override;
    MouseResult MouseLeave(const ParameterCurrentValueGetter& getter, const ParameterValueSetter& setter,
                           const InputInfo& info) override;
    MouseResult MouseDrag(const ParameterCurrentValueGetter& getter, const ParameterValueSetter& setter,
                          const InputInfo& info) override;
    std::vector<int> GetMasterDescriptionIndexes() const override;

    int32_t mRampIndex;
    int32_t mShowControlIndex;
    // Positions in ascending key order; -1 for none.
    int32_t mDragKeyIndex = -1;
    // The dragged key's drawn position minus the pen's when the drag began.
    glm::vec2 mDragOffset{0.0f, 0.0f};
    int32_t mHoverKeyIndex = -1;
};

}  // namespace tq
