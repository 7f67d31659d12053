/*
 * Recomputes visibility on every call. For each model group it handles the displacement and
 * transform axis scales, then the camera target. ShowAxisScalesUnlessUniform finds the X, Y and Z
 * scales by their offsets +1 to +3 from the checkbox, and the static_asserts hold that layout.
 */
#include "Parameter/UpdateParametersUI.h"

#include "Parameter/GeneratedParameters.h"
#include "PluginBase/Parameters/ParameterProperties.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"

namespace {

// Shows the three parameters after the checkbox while it is off.
void ShowAxisScalesUnlessUniform(const tq::ParameterCurrentValueGetter& getter, tq::ParameterProperties& properties,
                                 int32_t uniformScale) {
    // uniformScale is an absolute index (group base plus offset), so the same helper works for
    // every model group.
    const bool visible = !getter.GetBool(uniformScale);
    for (int32_t axis = 1; axis <= 3; ++axis) {
        properties.Show(properties.GetDesc(uniformScale + axis), visible);
    }
}

}  // namespace

void UpdateParametersUI(const tq::ParameterCurrentValueGetter& getter, tq::ParameterProperties& properties) {
    namespace Model = ParameterIndex::Model;
    // Only X and Z are asserted; Y is taken to sit between them.
    static_assert(Model::effects_splatDisplacement_xScale == Model::effects_splatDisplacement_uniformScale + 1 &&
                  Model::effects_splatDisplacement_zScale == Model::effects_splatDisplacement_uniformScale + 3);
    static_assert(Model::transform_xScale == Model::transform_uniformScale + 1 &&
                  Model::transform_zScale == Model::transform_uniformScale + 3);
    for (int32_t model = 1; model <= ParameterIndex::kModelCount; ++model) {
        // Model numbers here start at 1, matching ModelBase.
        const int32_t base = ParameterIndex::ModelBase(model);
        ShowAxisScalesUnlessUniform(getter, properties, base + Model::effects_splatDisplacement_uniformScale);
        ShowAxisScalesUnlessUniform(getter, properties, base + Model::transform_uniformScale);
    }
    const auto& useTarget = properties.GetDesc(ParameterIndex::Camera_useTarget);
    // A parameter index of -1 marks a camera parameter the host did not create. The checkbox's
    // value is then read by its description index.
    if (useTarget.mParameterIndex != -1) {
        properties.Show(properties.GetDesc(ParameterIndex::Camera_target), getter.GetBool(useTarget.mDescriptionIndex));
    }
}
