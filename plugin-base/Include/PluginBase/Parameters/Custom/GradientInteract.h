#pragma once

#include "PluginBase/Parameters/Custom/Gradient.h"
#include "PluginBase/Parameters/Interact/InteractBase.h"

#include <cstdint>
#include <vector>

namespace tq {

class ParameterProperties;

// The panel that edits one Gradient parameter: a colour bar with one marker per key below it.
// A click selects a key (the active key, kept in the gradient's "interactInfo") and drags it, a
// double click adds one, dragging a key below the panel deletes it, Command cycles a key's type.
// Without a colour picker the active key's colour is edited through a companion Color
// parameter; with one, a double click on a key opens it.
class GradientInteract : public InteractBase {
public:
    GradientInteract(int32_t gradientIndex, int32_t colorIndex, int32_t showControlIndex);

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
    // The companion Color and the show control.
    std::vector<int> GetMasterDescriptionIndexes() const override;

    // The Color parameter's changed handler: the active key takes its colour.
    static void OnColorChanged(const ParameterCurrentValueGetter& getter, const ParameterValueSetter& setter,
                               int32_t gradientIndex, int32_t colorIndex);
    // An UpdateUI handler: the Color parameter is shown with the panel, and enabled while a key
    // is active.
    static void OnUpdateColorUI(const ParameterCurrentValueGetter& getter, ParameterProperties& properties,
                                int32_t gradientIndex, int32_t colorIndex, int32_t showControlIndex);

    int32_t mGradientIndex;
    int32_t mColorIndex;
    int32_t mShowControlIndex;
    bool mHasColorPicker;
    int32_t mDragKeyIndex = -1;
    // The dragged key's x on the bar minus the pen's x when the drag began.
    float mDragOffset = 0.0f;
    // The dragged key as it was when the drag began, reinserted at every step.
    Gradient::Key mDragKey{Gradient::Linear, glm::vec3(0.0f)};
};

}  // namespace tq
