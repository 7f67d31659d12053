/*
 * An interface that a host binding implements to declare parameters, with one operation for each
 * ControlType, each taking the description and the kind's bounds, defaults or labels as plain
 * arguments.
 */
#pragma once

#include "PluginBase/Parameters/ParameterDescription.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <string>
#include <vector>

namespace tq {

// Defines parameters in a host; the manager's Define calls one operation per host parameter.
class ParameterDefiner {
public:
    // Virtual so an implementation can be destroyed through a ParameterDefiner pointer.
    virtual ~ParameterDefiner() = default;

    virtual void DefineSource(const ParameterDescription& desc) = 0;
    virtual void DefineClip(const ParameterDescription& desc) = 0;
    // Begin and end bracket a group's members and must pair up and nest; the OpenFX definer puts
    // each parameter in the innermost group still open.
    virtual void DefineGroupBegin(const ParameterDescription& desc) = 0;
    virtual void DefineGroupEnd(const ParameterDescription& desc) = 0;
    virtual void DefineIntSlider(const ParameterDescription& desc, int32_t validMin,
                                 int32_t validMax, int32_t displayMin, int32_t displayMax) = 0;
    virtual void DefineFloatSlider(const ParameterDescription& desc, double validMin,
                                   double validMax, double displayMin, double displayMax,
                                   int32_t digits, double defaultValue) = 0;
    virtual void DefineAngle(const ParameterDescription& desc, double validMin, double validMax,
                             double defaultValue) = 0;
    virtual void DefineAngle3D(const ParameterDescription& desc) = 0;
    virtual void DefineColor(const ParameterDescription& desc) = 0;
    virtual void DefinePoint2(const ParameterDescription& desc, const glm::vec2& defaultValue) = 0;
    virtual void DefinePoint3(const ParameterDescription& desc, const glm::vec3& defaultValue) = 0;
    // The label is the button's own text, apart from the description's mLabel.
    virtual void DefineButton(const ParameterDescription& desc, const std::string& label) = 0;
    virtual void DefineCheckbox(const ParameterDescription& desc, const std::string& label) = 0;
    virtual void DefineFilePath(const ParameterDescription& desc) = 0;
    virtual void DefinePopup(const ParameterDescription& desc,
                             const std::vector<std::string>& options) = 0;
    virtual void DefineCamera3D(const ParameterDescription& desc) = 0;
    // The settings carry the custom type name and the factory of its default value.
    virtual void DefineCustom(const ParameterDescription& desc,
                              const ParameterCustomSettings& settings) = 0;
};

}  // namespace tq
