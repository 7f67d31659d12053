/*
 * Reads parameter values for plugin code by index and turns each value the host stores into the
 * form the caller asks for. ParameterCurrentValueGetter and ParameterTemporalValueGetter each look
 * up a description with GetDesc and fetch the stored value through their Do* virtuals. Spatial
 * numbers then pass through the composition helpers with mSpatialValues, in either Scene or Raw
 * form; the temporal getter does the same at a time the caller gives. The two reader structs give
 * both getters one Double/Vec2/Vec3 shape, so the three-component helpers are shared between them.
 * ParameterCurrentValueGetterFromTemporal serves current values by forwarding each Do* call to a
 * temporal getter at a clip time fixed when it is built.
 */
#include "PluginBase/Parameters/ParameterValueGetters.h"

#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/ThreadContext.h"
#include "ValueComposition.h"

namespace tq {

namespace {

using composition::Form;

// Adapts a current-value getter to the Double/Vec2/Vec3 calls the composition helpers make. This
// lets them read a Point3's or Angle3D's sub-descriptions without knowing about time. It holds a
// reference, so it is built inside the call that uses it.
struct CurrentReader {
    const ParameterCurrentValueGetter& getter;

    double Double(const ParameterDescription& desc) const { return getter.DoGetDouble(desc); }
    glm::vec2 Vec2(const ParameterDescription& desc) const { return getter.DoGetVec2(desc); }
    glm::vec3 Vec3(const ParameterDescription& desc) const { return getter.DoGetVec3(desc); }
};

// The same adapter for a temporal getter. The time is held by reference, so the reader must not
// outlive the caller's time variable; that holds while it is a temporary in the call expression.
struct TemporalReader {
    const ParameterTemporalValueGetter& getter;
    const double& time;

    double Double(const ParameterDescription& desc) const { return getter.DoGetDouble(desc, time); }
    glm::vec2 Vec2(const ParameterDescription& desc) const { return getter.DoGetVec2(desc, time); }
    glm::vec3 Vec3(const ParameterDescription& desc) const { return getter.DoGetVec3(desc, time); }
};

}  // namespace

// Integer values pass straight through with no spatial conversion. The same holds for the Bool,
// FilePath, EnumValue and CustomString getters below.
int32_t ParameterCurrentValueGetter::GetInt(int index) const {
    return DoGetInt(GetDesc(index, ParameterValueType::Int));
}

double ParameterCurrentValueGetter::GetDouble(int index) const {
    const auto& desc = GetDesc(index, ParameterValueType::Double);
    // Scene form converts the stored number through mSpatialValues. GetRawDouble differs only in
    // asking for Raw form.
    return composition::ScaleScalar(mSpatialValues, desc, DoGetDouble(desc), Form::Scene);
}

double ParameterCurrentValueGetter::GetRawDouble(int index) const {
    const auto& desc = GetDesc(index, ParameterValueType::Double);
    return composition::ScaleScalar(mSpatialValues, desc, DoGetDouble(desc), Form::Raw);
}

float ParameterCurrentValueGetter::GetFloat(int index) const {
    // Narrows the scene-form double to float, so any precision beyond float is lost.
    return static_cast<float>(GetDouble(index));
}

glm::vec2 ParameterCurrentValueGetter::GetVec2(int index) const {
    const auto& desc = GetDesc(index, ParameterValueType::Vec2);
    // Both components of a Vec2 are converted, unlike a scalar, whose components come from its
    // description.
    return composition::Scale(mSpatialValues, desc, DoGetVec2(desc), SpatialValueComponents::All,
                              Form::Scene);
}

glm::vec2 ParameterCurrentValueGetter::GetRawVec2(int index) const {
    const auto& desc = GetDesc(index, ParameterValueType::Vec2);
    return composition::Scale(mSpatialValues, desc, DoGetVec2(desc), SpatialValueComponents::All,
                              Form::Raw);
}

glm::vec3 ParameterCurrentValueGetter::GetVec3(int index) const {
    // The host kind is passed because a Vec3 may be a Point3 or Angle3D, whose layout depends on
    // the host. The reader lets the helper fetch each sub-description's value.
    return composition::Vec3(mManager.GetHostKind(), mSpatialValues,
                             GetDesc(index, ParameterValueType::Vec3), CurrentReader{*this}, Form::Scene);
}

glm::vec3 ParameterCurrentValueGetter::GetRawVec3(int index) const {
    return composition::Vec3(mManager.GetHostKind(), mSpatialValues,
                             GetDesc(index, ParameterValueType::Vec3), CurrentReader{*this}, Form::Raw);
}

glm::vec3 ParameterCurrentValueGetter::GetPoint3(const ParameterDescription& desc) const {
    // Takes a description instead of an index, so callers can read a Point3 they already hold. No
    // spatial values are passed, so the result is not unit-converted.
    return composition::Point3(mManager.GetHostKind(), desc, CurrentReader{*this});
}

glm::vec3 ParameterCurrentValueGetter::GetAngle3(const ParameterDescription& desc) const {
    // Angles need neither the host kind nor spatial values.
    return composition::Angle3(desc, CurrentReader{*this});
}

bool ParameterCurrentValueGetter::GetBool(int index) const {
    return DoGetBool(GetDesc(index, ParameterValueType::Bool));
}

std::filesystem::path ParameterCurrentValueGetter::GetFilePath(int index) const {
    return DoGetFilePath(GetDesc(index, ParameterValueType::FilePath));
}

int32_t ParameterCurrentValueGetter::GetEnumValue(int index) const {
    return DoGetEnumValue(GetDesc(index, ParameterValueType::EnumValue));
}

std::string ParameterCurrentValueGetter::GetCustomString(int index) const {
    return DoGetCustomString(GetDesc(index, ParameterValueType::CustomString));
}

// Each temporal method matches its current-getter counterpart, except that the time is forwarded
// to every Do* call so animated values are sampled at that time.
int32_t ParameterTemporalValueGetter::GetInt(int index, const double& time) const {
    return DoGetInt(GetDesc(index, ParameterValueType::Int), time);
}

double ParameterTemporalValueGetter::GetDouble(int index, const double& time) const {
    const auto& desc = GetDesc(index, ParameterValueType::Double);
    return composition::ScaleScalar(mSpatialValues, desc, DoGetDouble(desc, time), Form::Scene);
}

double ParameterTemporalValueGetter::GetRawDouble(int index, const double& time) const {
    const auto& desc = GetDesc(index, ParameterValueType::Double);
    return composition::ScaleScalar(mSpatialValues, desc, DoGetDouble(desc, time), Form::Raw);
}

float ParameterTemporalValueGetter::GetFloat(int index, const double& time) const {
    return static_cast<float>(GetDouble(index, time));
}

glm::vec2 ParameterTemporalValueGetter::GetVec2(int index, const double& time) const {
    const auto& desc = GetDesc(index, ParameterValueType::Vec2);
    return composition::Scale(mSpatialValues, desc, DoGetVec2(desc, time),
                              SpatialValueComponents::All, Form::Scene);
}

glm::vec2 ParameterTemporalValueGetter::GetRawVec2(int index, const double& time) const {
    const auto& desc = GetDesc(index, ParameterValueType::Vec2);
    return composition::Scale(mSpatialValues, desc, DoGetVec2(desc, time),
                              SpatialValueComponents::All, Form::Raw);
}

glm::vec3 ParameterTemporalValueGetter::GetVec3(int index, const double& time) const {
    // TemporalReader carries the time into each sub-description read the helper makes.
    return composition::Vec3(mManager.GetHostKind(), mSpatialValues,
                             GetDesc(index, ParameterValueType::Vec3), TemporalReader{*this, time},
                             Form::Scene);
}

glm::vec3 ParameterTemporalValueGetter::GetRawVec3(int index, const double& time) const {
    return composition::Vec3(mManager.GetHostKind(), mSpatialValues,
                             GetDesc(index, ParameterValueType::Vec3), TemporalReader{*this, time},
                             Form::Raw);
}

glm::vec3 ParameterTemporalValueGetter::GetPoint3(const ParameterDescription& desc,
                                                  const double& time) const {
    return composition::Point3(mManager.GetHostKind(), desc, TemporalReader{*this, time});
}

glm::vec3 ParameterTemporalValueGetter::GetAngle3(const ParameterDescription& desc,
                                                  const double& time) const {
    return composition::Angle3(desc, TemporalReader{*this, time});
}

bool ParameterTemporalValueGetter::GetBool(int index, const double& time) const {
    return DoGetBool(GetDesc(index, ParameterValueType::Bool), time);
}

std::filesystem::path ParameterTemporalValueGetter::GetFilePath(int index, const double& time) const {
    return DoGetFilePath(GetDesc(index, ParameterValueType::FilePath), time);
}

int32_t ParameterTemporalValueGetter::GetEnumValue(int index, const double& time) const {
    return DoGetEnumValue(GetDesc(index, ParameterValueType::EnumValue), time);
}

std::string ParameterTemporalValueGetter::GetCustomString(int index, const double& time) const {
    return DoGetCustomString(GetDesc(index, ParameterValueType::CustomString), time);
}

// Borrows temporal, which must outlive this getter. The time is captured once here, so every value
// read later comes from the same clip time.
ParameterCurrentValueGetterFromTemporal::ParameterCurrentValueGetterFromTemporal(
    const ParametersManagerBase& manager, const SpatialValues& spatial,
    const ParameterTemporalValueGetter& temporal)
    : ParameterCurrentValueGetter(manager, spatial), mTemporal(temporal), mTime(GetCurrentClipTime()) {}

// Takes ownership of temporal and binds mTemporal to the owned object. This relies on
// mOwnedTemporal being declared before mTemporal, because members initialise in declaration order.
ParameterCurrentValueGetterFromTemporal::ParameterCurrentValueGetterFromTemporal(
    const ParametersManagerBase& manager, const SpatialValues& spatial,
    UniquePtr<ParameterTemporalValueGetter> temporal)
    : ParameterCurrentValueGetter(manager, spatial),
      mOwnedTemporal(std::move(temporal)),
      mTemporal(*mOwnedTemporal),
      mTime(GetCurrentClipTime()) {}

int32_t ParameterCurrentValueGetterFromTemporal::DoGetInt(const ParameterDescription& desc) const {
    // Each Do* override samples the temporal getter at mTime, so the base class's scaling and
    // composition still apply on top.
    return mTemporal.DoGetInt(desc, mTime);
}

double ParameterCurrentValueGetterFromTemporal::DoGetDouble(const ParameterDescription& desc) const {
    return mTemporal.DoGetDouble(desc, mTime);
}

glm::vec2 ParameterCurrentValueGetterFromTemporal::DoGetVec2(const ParameterDescription& desc) const {
    return mTemporal.DoGetVec2(desc, mTime);
}

glm::vec3 ParameterCurrentValueGetterFromTemporal::DoGetVec3(const ParameterDescription& desc) const {
    return mTemporal.DoGetVec3(desc, mTime);
}

bool ParameterCurrentValueGetterFromTemporal::DoGetBool(const ParameterDescription& desc) const {
    return mTemporal.DoGetBool(desc, mTime);
}

std::filesystem::path ParameterCurrentValueGetterFromTemporal::DoGetFilePath(
    const ParameterDescription& desc) const {
    return mTemporal.DoGetFilePath(desc, mTime);
}

int32_t ParameterCurrentValueGetterFromTemporal::DoGetEnumValue(const ParameterDescription& desc) const {
    return mTemporal.DoGetEnumValue(desc, mTime);
}

std::string ParameterCurrentValueGetterFromTemporal::DoGetCustomString(
    const ParameterDescription& desc) const {
    return mTemporal.DoGetCustomString(desc, mTime);
}

}  // namespace tq
