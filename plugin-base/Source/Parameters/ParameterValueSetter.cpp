/*
 * Writes plugin parameter values back to the host by index, as the inverse of the getters. Each
 * public setter looks up the description and drops the write when the parameter has no host index.
 * Otherwise it turns scene or raw spatial values back into stored units through mSpatialValues and
 * calls a Do* virtual. Three-component values are routed by control type. Point3 values are
 * flipped for Nuke and may be split over an XY and a Z parameter, Angle3D values may be split over
 * three doubles, and other Vec3 values are written whole.
 */
#include "PluginBase/Parameters/ParameterValueSetter.h"

#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"

namespace tq {

namespace {

// An index of -1 marks a description with no host parameter. Writes to such a parameter are
// ignored rather than raising an error.
bool IsDefinedInHost(const ParameterDescription& desc) {
    return desc.mParameterIndex != -1;
}

double UnscaleScalar(const SpatialValues& spatial, const ParameterDescription& desc, double value,
                     bool raw) {
    // Only descriptions that name spatial components are converted; any other double is written as
    // given.
    const auto components = GetScalarSpatialComponents(desc);
    if (!components) {
        return value;
    }
    // raw picks WriteRaw over WriteScene, matching the Raw and Scene forms the getters read, so a
    // value read in one form can be written back in the same form.
    return raw ? spatial.WriteRaw(desc, value, *components) : spatial.WriteScene(desc, value, *components);
}

template <typename T>
T UnscaleVector(const SpatialValues& spatial, const ParameterDescription& desc, const T& value, bool raw) {
    // Every component of a vector is converted, just as the getters do for Vec2.
    return raw ? spatial.WriteRaw(desc, value, SpatialValueComponents::All)
               : spatial.WriteScene(desc, value, SpatialValueComponents::All);
}

}  // namespace

// Each simple setter follows the same pattern: look up the description, skip it when it is not in
// the host, then write.
void ParameterValueSetter::SetInt(int index, int32_t value) const {
    const auto& desc = GetDesc(index, ParameterValueType::Int);
    if (IsDefinedInHost(desc)) {
        DoSetInt(desc, value);
    }
}

void ParameterValueSetter::SetDouble(int index, double value) const {
    const auto& desc = GetDesc(index, ParameterValueType::Double);
    if (IsDefinedInHost(desc)) {
        DoSetDouble(desc, UnscaleScalar(mSpatialValues, desc, value, false));
    }
}

void ParameterValueSetter::SetRawDouble(int index, double value) const {
    const auto& desc = GetDesc(index, ParameterValueType::Double);
    if (IsDefinedInHost(desc)) {
        DoSetDouble(desc, UnscaleScalar(mSpatialValues, desc, value, true));
    }
}

void ParameterValueSetter::SetVec2(int index, const glm::vec2& value) const {
    const auto& desc = GetDesc(index, ParameterValueType::Vec2);
    if (IsDefinedInHost(desc)) {
        DoSetVec2(desc, UnscaleVector(mSpatialValues, desc, value, false));
    }
}

void ParameterValueSetter::SetRawVec2(int index, const glm::vec2& value) const {
    const auto& desc = GetDesc(index, ParameterValueType::Vec2);
    if (IsDefinedInHost(desc)) {
        DoSetVec2(desc, UnscaleVector(mSpatialValues, desc, value, true));
    }
}

void ParameterValueSetter::SetVec3(int index, const glm::vec3& value) const {
    // The scene and raw forms differ only for Point3; angles and plain Vec3 values are written
    // unconverted in both.
    SetVec3(index, value, false);
}

void ParameterValueSetter::SetRawVec3(int index, const glm::vec3& value) const {
    SetVec3(index, value, true);
}

// A Point3 checks the spatial mode before it looks at the host index; SetPoint3 does the rest.
void ParameterValueSetter::SetVec3(int index, const glm::vec3& value, bool raw) const {
    const auto& desc = GetDesc(index, ParameterValueType::Vec3);
    switch (desc.mControlType) {
    case ControlType::Angle3D:
        SetAngle3(desc, value);
        break;
    case ControlType::Point3:
        SetPoint3(desc, UnscaleVector(mSpatialValues, desc, value, raw));
        break;
    default:
        if (IsDefinedInHost(desc)) {
            DoSetVec3(desc, value);
        }
        break;
    }
}

// Written in the orientation the getters read, so a value read and written back is unchanged.
void ParameterValueSetter::SetPoint3(const ParameterDescription& desc, const glm::vec3& value) const {
    if (!IsDefinedInHost(desc)) {
        return;
    }
    const auto& settings = desc.GetSettings<ParameterPoint3Settings>();
    glm::vec3 host = value;
    // Nuke holds y and z with the opposite sign, so both are negated; for example, (1, 2, 3) is
    // stored as (1, -2, -3).
    if (mManager.GetHostKind() == HostKind::Nuke) {
        host.y = -host.y;
        host.z = -host.z;
    }
    // The config is set at load. Config 0 writes one Vec3 parameter, and config 1 writes XY as a
    // Vec2 and Z as a double through the sub-descriptions. Any other value throws.
    switch (settings.mConfig) {
    case 0:
        DoSetVec3(desc, host);
        break;
    case 1:
        DoSetVec2(settings.mXYDesc, glm::vec2(host.x, host.y));
        DoSetDouble(settings.mZDesc, host.z);
        break;
    default:
        TQ_THROW(1, "Unexpected Point3 config.");
    }
}

void ParameterValueSetter::SetAngle3(const ParameterDescription& desc, const glm::vec3& value) const {
    if (!IsDefinedInHost(desc)) {
        return;
    }
    const auto& settings = desc.GetSettings<ParameterAngle3DSettings>();
    // Config 0, chosen for Nuke at load, writes one Vec3; config 1 writes x, y and z to three
    // double sub-descriptions. Angles get no axis flip.
    switch (settings.mConfig) {
    case 0:
        DoSetVec3(desc, value);
        break;
    case 1:
        DoSetDouble(settings.mXDesc, value.x);
        DoSetDouble(settings.mYDesc, value.y);
        DoSetDouble(settings.mZDesc, value.z);
        break;
    default:
        TQ_THROW(1, "Unexpected Angle3 config.");
    }
}

void ParameterValueSetter::SetBool(int index, bool value) const {
    const auto& desc = GetDesc(index, ParameterValueType::Bool);
    if (IsDefinedInHost(desc)) {
        DoSetBool(desc, value);
    }
}

void ParameterValueSetter::SetPath(int index, const std::filesystem::path& value) const {
    const auto& desc = GetDesc(index, ParameterValueType::FilePath);
    if (IsDefinedInHost(desc)) {
        DoSetPath(desc, value);
    }
}

// Asks the host to restore the path parameter through DoResetPath instead of writing a value.
void ParameterValueSetter::ResetPath(int index) const {
    const auto& desc = GetDesc(index, ParameterValueType::FilePath);
    if (IsDefinedInHost(desc)) {
        DoResetPath(desc);
    }
}

void ParameterValueSetter::SetEnumValue(int index, int32_t value) const {
    const auto& desc = GetDesc(index, ParameterValueType::EnumValue);
    if (IsDefinedInHost(desc)) {
        DoSetEnumValue(desc, value);
    }
}

// typeName is passed to DoSetCustomString together with the text.
void ParameterValueSetter::SetCustomString(int index, const std::string& typeName,
                                           const std::string& text) const {
    const auto& desc = GetDesc(index, ParameterValueType::CustomString);
    if (IsDefinedInHost(desc)) {
        DoSetCustomString(desc, typeName, text);
    }
}

}  // namespace tq
