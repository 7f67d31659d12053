/*
 * Moves parameter values and UI properties between plugin-side types and an OFX host's parameter
 * and property suites. A current-value reader, a reader at a given time and a writer each turn a
 * description's host index into a parameter handle from the shared instance data, call the host
 * suite and convert between host and plugin units. Angles are degrees on the host and radians in
 * the plugin, vectors are doubles on the host and floats here, booleans are ints, and paths and
 * strings are UTF-8 text. The properties class reads and writes the secret, enabled and label
 * properties of each parameter's property set, and skips descriptions that have none.
 */
#include "PluginBase/Parameters/OFX/ParameterValuesOFX.h"

#include "PluginBase/Exception.h"
#include "PluginBase/PluginBase.h"
#include "PluginBase/ThreadContext.h"
#include "OFX/CheckStatus.h"

namespace tq {

namespace {

// Degrees to radians (pi / 180). Only Angle and Angle3D descriptions are scaled by this pair;
// every other value crosses the host boundary unchanged.
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;

// Angle is the single-value angle control; only DoGetDouble and DoSetDouble consult it.
bool IsAngle(const ParameterDescription& desc) { return desc.mControlType == ControlType::Angle; }
// Angle3D is the three-component angle control; only the Vec3 read and write paths consult it.
bool IsAngle3D(const ParameterDescription& desc) { return desc.mControlType == ControlType::Angle3D; }

// The host index is bounds-checked by at(), so a description without a host slot (index -1 turns
// into a huge size_t) or past the end throws std::out_of_range instead of reading garbage.
const ParametersInstanceDataOFX::InstanceData& EntryOf(const ParametersInstanceDataOFX& data, int hostIndex) {
    return data.mInstanceData.at(static_cast<size_t>(hostIndex));
}

// Every value class gets its parameter handle through this helper, so all of them share the same
// bounds check on the host index.
OfxParamHandle HandleAt(const ParametersInstanceDataOFX& data, int hostIndex) {
    return EntryOf(data, hostIndex).mHandle.mParam;
}

// Host Angle3D components are degrees and become radians here, e.g. (90, 0, 180) becomes about
// (1.5708, 0, 3.1416); every other Vec3 control, such as Color or Point3, is only narrowed from
// double to float.
glm::vec3 Vec3FromHost(const ParameterDescription& desc, double x, double y, double z) {
    const double scale = IsAngle3D(desc) ? kRadiansPerDegree : 1.0;
    return glm::vec3(static_cast<float>(x * scale), static_cast<float>(y * scale), static_cast<float>(z * scale));
}

// Only Angle is converted: a host value of 180 reads back as about 3.14159. Sliders and other
// doubles pass through as they are.
double DoubleFromHost(const ParameterDescription& desc, double value) {
    return IsAngle(desc) ? value * kRadiansPerDegree : value;
}

// A null host string becomes an empty std::string, so callers never build a string from a null
// pointer; the text is copied, so the result does not depend on the host's buffer.
std::string TextOrEmpty(const char* text) { return text ? std::string(text) : std::string(); }

// Paths cross the host boundary as UTF-8 text.
std::filesystem::path PathFromHost(const char* text) {
    // Going through std::u8string makes the path read the bytes as UTF-8 on every platform rather
    // than in the native narrow encoding; a null string gives an empty path.
    const std::string utf8 = TextOrEmpty(text);
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The inverse of PathFromHost: the path's UTF-8 bytes are copied unchanged into a char string for
// the host.
std::string PathToHost(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

}  // namespace

// ---- Current values ----------------------------------------------------------------------

ParameterCurrentValueGetterOFX::ParameterCurrentValueGetterOFX(const ParametersManagerBase& manager,
                                                               const SpatialValues& spatial,
                                                               const ParametersInstanceDataOFX& instanceData)
    : ParameterCurrentValueGetter(manager, spatial),
      mParameterSuite(*GetPluginBase().GetParamHost()),
      mInstanceData(instanceData) {}

// The description's mParameterIndex is its slot in the host-side instance data, not its position
// in the description list.
OfxParamHandle ParameterCurrentValueGetterOFX::GetHandle(const ParameterDescription& desc) const {
    return HandleAt(mInstanceData, desc.mParameterIndex);
}

// Shared by the int, bool and enum readers, which all store their value in the host as an int.
int ParameterCurrentValueGetterOFX::GetHostInt(const ParameterDescription& desc) const {
    int val = 0;
    TQ_CHECK_STATUS(mParameterSuite.paramGetValue(GetHandle(desc), &val),
          "Failed to call mParameterSuite.paramGetValue(GetHandle(desc), &val)");
    return val;
}

// Returns the host's own pointer, which may be null; callers copy it at once through PathFromHost
// or TextOrEmpty.
const char* ParameterCurrentValueGetterOFX::GetHostText(const ParameterDescription& desc) const {
    const char* str = nullptr;
    TQ_CHECK_STATUS(mParameterSuite.paramGetValue(GetHandle(desc), &str),
          "Failed to call mParameterSuite.paramGetValue(GetHandle(desc), &str)");
    return str;
}

// Integer sliders are read as plain host ints, with no conversion.
int32_t ParameterCurrentValueGetterOFX::DoGetInt(const ParameterDescription& desc) const {
    return GetHostInt(desc);
}

// The host fills a double; Angle values then go from degrees to radians before returning.
double ParameterCurrentValueGetterOFX::DoGetDouble(const ParameterDescription& desc) const {
    double val = 0.0;
    TQ_CHECK_STATUS(mParameterSuite.paramGetValue(GetHandle(desc), &val),
          "Failed to call mParameterSuite.paramGetValue(GetHandle(desc), &val)");
    return DoubleFromHost(desc, val);
}

// Point2 values are never angle-scaled; only the narrowing to float happens.
glm::vec2 ParameterCurrentValueGetterOFX::DoGetVec2(const ParameterDescription& desc) const {
    double x = 0.0;
    double y = 0.0;
    TQ_CHECK_STATUS(mParameterSuite.paramGetValue(GetHandle(desc), &x, &y),
          "Failed to call mParameterSuite.paramGetValue(GetHandle(desc), &x, &y)");
    return glm::vec2(static_cast<float>(x), static_cast<float>(y));
}

// Three doubles from the host; Vec3FromHost narrows them and scales only Angle3D controls.
glm::vec3 ParameterCurrentValueGetterOFX::DoGetVec3(const ParameterDescription& desc) const {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    TQ_CHECK_STATUS(mParameterSuite.paramGetValue(GetHandle(desc), &x, &y, &z),
          "Failed to call mParameterSuite.paramGetValue(GetHandle(desc), &x, &y, &z)");
    return Vec3FromHost(desc, x, y, z);
}

// Any nonzero host int counts as true, not only 1.
bool ParameterCurrentValueGetterOFX::DoGetBool(const ParameterDescription& desc) const {
    return GetHostInt(desc) != 0;
}

// A null or empty host string gives an empty path.
std::filesystem::path ParameterCurrentValueGetterOFX::DoGetFilePath(const ParameterDescription& desc) const {
    return PathFromHost(GetHostText(desc));
}

// The popup's value is the raw host int; no mapping to option lists happens here.
int32_t ParameterCurrentValueGetterOFX::DoGetEnumValue(const ParameterDescription& desc) const {
    return GetHostInt(desc);
}

// Custom parameters are plain host strings; a null answer reads as empty.
std::string ParameterCurrentValueGetterOFX::DoGetCustomString(const ParameterDescription& desc) const {
    return TextOrEmpty(GetHostText(desc));
}

// ---- Values at a time ----------------------------------------------------------------------

ParameterTemporalValueGetterOFX::ParameterTemporalValueGetterOFX(const ParametersManagerBase& manager,
                                                                 const SpatialValues& spatial,
                                                                 const ParametersInstanceDataOFX& instanceData)
    : ParameterTemporalValueGetter(manager, spatial),
      mParameterSuite(*GetPluginBase().GetParamHost()),
      mInstanceData(instanceData) {}

// Resolves through GetHandleAtInd, so lookups by description and by raw host index go through the
// same bounds-checked table.
OfxParamHandle ParameterTemporalValueGetterOFX::GetHandle(const ParameterDescription& desc) const {
    return GetHandleAtInd(desc.mParameterIndex);
}

// Takes a raw host index, so callers that have no description can still reach a handle; an index
// with no entry throws from at().
OfxParamHandle ParameterTemporalValueGetterOFX::GetHandleAtInd(int hostIndex) const {
    return HandleAt(mInstanceData, hostIndex);
}

// Same as the current-value reader, but the host evaluates the parameter at the given time, so
// animated values follow their curve.
int ParameterTemporalValueGetterOFX::GetHostInt(const ParameterDescription& desc, double time) const {
    int val = 0;
    TQ_CHECK_STATUS(mParameterSuite.paramGetValueAtTime(GetHandle(desc), time, &val),
          "Failed to call mParameterSuite.paramGetValueAtTime(GetHandle(desc), time, &val)");
    return val;
}

// The returned pointer belongs to the host and may be null; the callers below copy it straight
// away.
const char* ParameterTemporalValueGetterOFX::GetHostText(const ParameterDescription& desc, double time) const {
    const char* str = nullptr;
    TQ_CHECK_STATUS(mParameterSuite.paramGetValueAtTime(GetHandle(desc), time, &str),
          "Failed to call mParameterSuite.paramGetValueAtTime(GetHandle(desc), time, &str)");
    return str;
}

int32_t ParameterTemporalValueGetterOFX::DoGetInt(const ParameterDescription& desc, const double& time) const {
    return GetHostInt(desc, time);
}

// The value at the given time goes through the same degree-to-radian rule as the current-value
// reader.
double ParameterTemporalValueGetterOFX::DoGetDouble(const ParameterDescription& desc, const double& time) const {
    double val = 0.0;
    TQ_CHECK_STATUS(mParameterSuite.paramGetValueAtTime(GetHandle(desc), time, &val),
          "Failed to call mParameterSuite.paramGetValueAtTime(GetHandle(desc), time, &val)");
    return DoubleFromHost(desc, val);
}

// Only narrowed to float; Point2 values are never scaled.
glm::vec2 ParameterTemporalValueGetterOFX::DoGetVec2(const ParameterDescription& desc, const double& time) const {
    double x = 0.0;
    double y = 0.0;
    TQ_CHECK_STATUS(mParameterSuite.paramGetValueAtTime(GetHandle(desc), time, &x, &y),
          "Failed to call mParameterSuite.paramGetValueAtTime(GetHandle(desc), time, &x, &y)");
    return glm::vec2(static_cast<float>(x), static_cast<float>(y));
}

// Reads the three components at the given time and applies the same Angle3D rule as the
// current-value reader.
glm::vec3 ParameterTemporalValueGetterOFX::DoGetVec3(const ParameterDescription& desc, const double& time) const {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    const OfxStatus status = mParameterSuite.paramGetValueAtTime(GetHandle(desc), time, &x, &y, &z);
    if (IsAngle3D(desc)) {
        TQ_CHECK_STATUS(status, "Failed to call mParameterSuite.paramGetValueAtTime( GetHandle(desc), time, &x, &y, &z)");
    } else {
        TQ_CHECK_STATUS(status, "Failed to call mParameterSuite.paramGetValueAtTime(GetHandle(desc), time, &x, &y, &z)");
    }
    // The status has already been checked above; only then are the components converted, radians
    // for Angle3D and unscaled for the rest.
    return Vec3FromHost(desc, x, y, z);
}

// Nonzero host ints read as true.
bool ParameterTemporalValueGetterOFX::DoGetBool(const ParameterDescription& desc, const double& time) const {
    return GetHostInt(desc, time) != 0;
}

// The path text at the given time, read as UTF-8; a null string gives an empty path.
std::filesystem::path ParameterTemporalValueGetterOFX::DoGetFilePath(const ParameterDescription& desc,
                                                                     const double& time) const {
    return PathFromHost(GetHostText(desc, time));
}

int32_t ParameterTemporalValueGetterOFX::DoGetEnumValue(const ParameterDescription& desc, const double& time) const {
    return GetHostInt(desc, time);
}

// A null host string at the given time reads as empty.
std::string ParameterTemporalValueGetterOFX::DoGetCustomString(const ParameterDescription& desc,
                                                               const double& time) const {
    return TextOrEmpty(GetHostText(desc, time));
}

// ---- Writes ----------------------------------------------------------------------------------

ParameterValueSetterOFX::ParameterValueSetterOFX(const ParametersManagerBase& manager, const SpatialValues& spatial,
                                                 const ParametersInstanceDataOFX& instanceData)
    : ParameterValueSetter(manager, spatial),
      mInstanceData(instanceData),
      mParamHost(GetPluginBase().GetParamHost()) {}

// Same bounds-checked lookup as the readers, on the same instance data.
OfxParamHandle ParameterValueSetterOFX::GetHandle(const ParameterDescription& desc) const {
    return HandleAt(mInstanceData, desc.mParameterIndex);
}

// Written as a host int; int32_t and int match on the platforms the host suite targets.
void ParameterValueSetterOFX::DoSetInt(const ParameterDescription& desc, int32_t value) const {
    TQ_CHECK_STATUS(mParamHost->paramSetValue(GetHandle(desc), static_cast<int>(value)),
          "Failed to call mParamHost->paramSetValue(GetHandle(desc), value)");
}

// The inverse of DoubleFromHost: an Angle given as pi / 2 radians is stored as 90 degrees; other
// doubles are stored as they are.
void ParameterValueSetterOFX::DoSetDouble(const ParameterDescription& desc, double value) const {
    const double host = IsAngle(desc) ? value * kDegreesPerRadian : value;
    TQ_CHECK_STATUS(mParamHost->paramSetValue(GetHandle(desc), host),
          "Failed to call mParamHost->paramSetValue(GetHandle(desc), value)");
}

// Point2 components are widened to double with no scaling.
void ParameterValueSetterOFX::DoSetVec2(const ParameterDescription& desc, const glm::vec2& value) const {
    TQ_CHECK_STATUS(mParamHost->paramSetValue(GetHandle(desc), static_cast<double>(value.x), static_cast<double>(value.y)),
          "Failed to call mParamHost->paramSetValue(GetHandle(desc), static_cast<double>(value.x), "
          "static_cast<double>(value.y))");
}

// Angle3D components go from radians to degrees one by one before being written; the early return
// keeps the unscaled write below for every other Vec3 control.
void ParameterValueSetterOFX::DoSetVec3(const ParameterDescription& desc, const glm::vec3& value) const {
    const double x = static_cast<double>(value.x);
    const double y = static_cast<double>(value.y);
    const double z = static_cast<double>(value.z);
    if (IsAngle3D(desc)) {
        TQ_CHECK_STATUS(mParamHost->paramSetValue(GetHandle(desc), x * kDegreesPerRadian, y * kDegreesPerRadian,
                                        z * kDegreesPerRadian),
              "Failed to call mParamHost->paramSetValue(GetHandle(desc), x, y, z)");
        return;
    }
    TQ_CHECK_STATUS(mParamHost->paramSetValue(GetHandle(desc), x, y, z),
          "Failed to call mParamHost->paramSetValue(GetHandle(desc), static_cast<double>(value.x), "
          "static_cast<double>(value.y), static_cast<double>(value.z))");
}

// Stores true as exactly 1 and false as 0, though the readers accept any nonzero value as true.
void ParameterValueSetterOFX::DoSetBool(const ParameterDescription& desc, bool value) const {
    TQ_CHECK_STATUS(mParamHost->paramSetValue(GetHandle(desc), static_cast<int>(value ? 1 : 0)),
          "Failed to call mParamHost->paramSetValue(GetHandle(desc), static_cast<int>(value ? 1 : 0))");
}

// Every text write goes through here with the caller's failure message; the pointer only has to
// stay valid for the duration of the host call.
void ParameterValueSetterOFX::SetText(const ParameterDescription& desc, const char* text, const char* failure) const {
    TQ_CHECK_STATUS(mParamHost->paramSetValue(GetHandle(desc), text), failure);
}

// str stays alive until SetText returns, so the c_str pointer handed to the host stays valid for
// the call.
void ParameterValueSetterOFX::DoSetPath(const ParameterDescription& desc, const std::filesystem::path& value) const {
    const std::string str = PathToHost(value);
    SetText(desc, str.c_str(), "Failed to call mParamHost->paramSetValue(GetHandle(desc), str.c_str())");
}

// Resetting writes the empty string; DoGetFilePath then reads it back as an empty path.
void ParameterValueSetterOFX::DoResetPath(const ParameterDescription& desc) const {
    SetText(desc, "", "Failed to call mParamHost->paramSetValue(GetHandle(desc), \"\")");
}

// The enum value goes to the host as a raw int, matching DoGetEnumValue.
void ParameterValueSetterOFX::DoSetEnumValue(const ParameterDescription& desc, int32_t value) const {
    TQ_CHECK_STATUS(mParamHost->paramSetValue(GetHandle(desc), static_cast<int>(value)),
          "Failed to call mParamHost->paramSetValue(GetHandle(desc), value)");
}

// The host holds the text alone; the type name is the parameter's own.
void ParameterValueSetterOFX::DoSetCustomString(const ParameterDescription& desc, const std::string&,
                                                const std::string& text) const {
    // The type-name argument is ignored; only the text reaches the host.
    SetText(desc, text.c_str(), "Failed to call mParamHost->paramSetValue(GetHandle(desc), str.c_str())");
}

// ---- Properties ------------------------------------------------------------------------------

namespace {

// Both clip control types have no property set for the show/enable calls, which pass skipClips as
// true to ignore them.
bool IsClip(const ParameterDescription& desc) {
    return desc.mControlType == ControlType::SourceClip || desc.mControlType == ControlType::Clip;
}

}  // namespace

// Keeps a mutable reference to the instance data, plus property and effect suites from the plugin
// base.
ParameterPropertiesOFX::ParameterPropertiesOFX(const ParametersManagerBase& manager,
                                               ParametersInstanceDataOFX& instanceData)
    : ParameterProperties(manager),
      mInstanceData(instanceData),
      mPropHost(GetPluginBase().GetPropHost()),
      mEffectHost(GetPluginBase().GetEffectHost()) {
    // The parameter set of the current effect is fetched once here; a failing status goes to the
    // check macro as soon as the object is built.
    TQ_CHECK_STATUS(mEffectHost->getParamSet(Effect(), &mParamSet),
          "Failed to call mEffectHost->getParamSet(tq::Effect(), &mParamSet)");
}

// Returns null for GroupEnd, and for clips when skipClips is set; every other description must
// have an entry at its host index, or at() throws.
OfxPropertySetHandle ParameterPropertiesOFX::GetPropertySet(const ParameterDescription& desc, bool skipClips) const {
    if (desc.mControlType == ControlType::GroupEnd || (skipClips && IsClip(desc))) {
        return nullptr;
    }
    return EntryOf(mInstanceData, desc.mParameterIndex).mPropertySet;
}

// A description with no property set counts as visible. Visibility is stored inversely: the host's
// secret flag is 0 for a shown parameter.
bool ParameterPropertiesOFX::DoIsVisible(const ParameterDescription& desc) const {
    OfxPropertySetHandle propertySet = GetPropertySet(desc, true);
    if (!propertySet) {
        return true;
    }
    int secret = 0;
    TQ_CHECK_STATUS(mPropHost->propGetInt(propertySet, kOfxParamPropSecret, 0, &secret),
          "Failed to call mPropHost->propGetInt(propertySet, kOfxParamPropSecret, 0, &secret)");
    return secret == 0;
}

// Hiding sets secret to 1 and showing sets it to 0; for GroupEnd and clips nothing is written.
void ParameterPropertiesOFX::DoShow(const ParameterDescription& desc, bool visible) {
    if (OfxPropertySetHandle propertySet = GetPropertySet(desc, true)) {
        TQ_CHECK_STATUS(mPropHost->propSetInt(propertySet, kOfxParamPropSecret, 0, visible ? 0 : 1),
              "Failed to call mPropHost->propSetInt( propertySet, kOfxParamPropSecret, 0, visible ? 0 : 1)");
    }
}

// No property set means enabled; otherwise any nonzero host value counts as enabled.
bool ParameterPropertiesOFX::DoIsEnabled(const ParameterDescription& desc) const {
    OfxPropertySetHandle propertySet = GetPropertySet(desc, true);
    if (!propertySet) {
        return true;
    }
    int enabled = 0;
    TQ_CHECK_STATUS(mPropHost->propGetInt(propertySet, kOfxParamPropEnabled, 0, &enabled),
          "Failed to call mPropHost->propGetInt(propertySet, kOfxParamPropEnabled, 0, &enabled)");
    return enabled != 0;
}

// Writes 1 or 0; GroupEnd and clips are left alone.
void ParameterPropertiesOFX::DoEnable(const ParameterDescription& desc, bool enabled) {
    if (OfxPropertySetHandle propertySet = GetPropertySet(desc, true)) {
        TQ_CHECK_STATUS(mPropHost->propSetInt(propertySet, kOfxParamPropEnabled, 0, enabled ? 1 : 0),
              "Failed to call mPropHost->propSetInt( propertySet, kOfxParamPropEnabled, 0, enabled ? 1 : 0)");
    }
}

// Clips are not skipped here, so they have labels; GroupEnd gives an empty label, and so does a
// null host string.
std::string ParameterPropertiesOFX::DoGetLabel(const ParameterDescription& desc) const {
    OfxPropertySetHandle propertySet = GetPropertySet(desc, false);
    if (!propertySet) {
        return {};
    }
    char* label = nullptr;
    TQ_CHECK_STATUS(mPropHost->propGetString(propertySet, kOfxPropLabel, 0, &label),
          "Failed to call mPropHost->propGetString(propertySet, kOfxPropLabel, 0, &label)");
    return TextOrEmpty(label);
}

// The string_view may not end in a null byte, so it is copied into a std::string before its c_str
// is passed; GroupEnd is ignored.
void ParameterPropertiesOFX::DoSetLabel(const ParameterDescription& desc, std::string_view label) {
    if (OfxPropertySetHandle propertySet = GetPropertySet(desc, false)) {
        const std::string text(label);
        TQ_CHECK_STATUS(mPropHost->propSetString(propertySet, kOfxPropLabel, 0, text.c_str()),
              "Failed to call mPropHost->propSetString(propertySet, kOfxPropLabel, 0, label.data())");
    }
}

}  // namespace tq
