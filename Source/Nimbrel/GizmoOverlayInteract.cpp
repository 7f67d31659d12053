/*
 * Draws a fixed white diagonal line into the host overlay each time Draw is called and reports it
 * as drawn. Every pointer handler returns a default MouseResult, and the interact lists no master
 * descriptions, so no parameter is read or changed.
 */
#include "Nimbrel/GizmoOverlayInteract.h"

using tq::InteractBase;

bool GizmoOverlayInteract::Draw(const tq::ParameterCurrentValueGetter&, const CommonInfo&,
                                const tq::ui::Graphics& graphics) {
    const auto pen = graphics.MakePen({1.0f, 1.0f, 1.0f, 1.0f}, 2.0f);
    graphics.DrawLine({1.0f, 1.0f}, {100.0f, 100.0f}, *pen);
    return true;
}

// The default-constructed result is returned for clicks of any count, the same as for moves,
// leaves and drags below.
InteractBase::MouseResult GizmoOverlayInteract::MouseClick(const tq::ParameterCurrentValueGetter&,
                                                           const tq::ParameterValueSetter&, const InputInfo&, int) {
    return {};
}

InteractBase::MouseResult GizmoOverlayInteract::MouseMove(const tq::ParameterCurrentValueGetter&,
                                                          const tq::ParameterValueSetter&, const InputInfo&) {
    return {};
}

InteractBase::MouseResult GizmoOverlayInteract::MouseLeave(const tq::ParameterCurrentValueGetter&,
                                                           const tq::ParameterValueSetter&, const InputInfo&) {
    return {};
}

InteractBase::MouseResult GizmoOverlayInteract::MouseDrag(const tq::ParameterCurrentValueGetter&,
                                                          const tq::ParameterValueSetter&, const InputInfo&) {
    return {};
}

std::vector<int> GizmoOverlayInteract::GetMasterDescriptionIndexes() const { return {}; }
