#pragma once

#include "PluginBase/Parameters/Interact/InteractBase.h"

// An editor drawn directly in the host's overlay: one white line 2 pixels wide from (1, 1) to
// (100, 100). It takes no pen events and follows no parameter.
class GizmoOverlayInteract : public tq::InteractBase {
public:
    bool Draw(const tq::ParameterCurrentValueGetter& getter, const CommonInfo& info,
              const tq::ui::Graphics& graphics) override;
    MouseResult MouseClick(const tq::ParameterCurrentValueGetter& getter, const tq::ParameterValueSetter& setter,
                           const InputInfo& info, int clickCount) override;
    MouseResult MouseMove(const tq::ParameterCurrentValueGetter& getter, const tq::ParameterValueSetter& setter,
                          const InputInfo& info) override;
    MouseResult MouseLeave(const tq::ParameterCurrentValueGetter& getter, const tq::ParameterValueSetter& setter,
                           const InputInfo& info) override;
    MouseResult MouseDrag(const tq::ParameterCurrentValueGetter& getter, const tq::ParameterValueSetter& setter,
                          const InputInfo& info) override;
    std::vector<int> GetMasterDescriptionIndexes() const override;
};
