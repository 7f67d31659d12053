#pragma once

namespace tq {
class ParameterCurrentValueGetter;
class ParameterProperties;
}  // namespace tq

// The effect's show/hide rules: per model, the displacement and transform X, Y and Z scales are
// hidden while their uniform-scale checkbox is on; the camera target is shown while "Use Target"
// is on, where the host defines it.
void UpdateParametersUI(const tq::ParameterCurrentValueGetter& getter, tq::ParameterProperties& properties);
