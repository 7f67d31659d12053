/*
 * Implements in-memory fakes for the host side of the parameter layer. All of them share one
 * FakeHost, whose maps hold each parameter's values and whose call list records every interaction.
 * MakeFreshHost runs the manager's Define through FakeDefiner, which fills the maps with defaults,
 * and then clears the log. Getters, setter and properties built on that host afterwards read and
 * write the same entries, with angles held in degrees. Reads and writes go through map::at, so a
 * parameter must be defined before it is read or set.
 */
#include "ParamsTestSupport.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace params_test {

using tq::ControlType;
using tq::ParameterDescription;

namespace {

// Radians-to-degrees factor, about 57.2958: reading a stored 90 gives about 1.5708, and setting
// 1.5708 stores about 90.
constexpr double kDegrees = 180.0 / std::numbers::pi;

// Only these two control types get the degree conversion; points, colors and other vectors pass
// through unchanged.
bool IsAngle(const ParameterDescription& desc) {
    return desc.mControlType == ControlType::Angle || desc.mControlType == ControlType::Angle3D;
}

// An mParameterIndex of -1 is rejected with an out_of_range naming the parameter. A defined
// identifier with no numeric entry, such as a button or a file path, also throws out_of_range,
// from map::at.
const std::vector<double>& Numbers(const FakeHost& host, const ParameterDescription& desc) {
    if (desc.mParameterIndex == -1) {
        throw std::out_of_range("parameter " + desc.mStrId + " is not defined in the host");
    }
    return host.numbers.at(desc.mStrId);
}

}  // namespace

// A file that cannot be opened inserts no characters, so the result is an empty string rather than
// an exception.
std::string ReadFixture(const std::string& name) {
    std::ifstream file(std::string(NIMBREL_FIXTURES_DIR) + "/params/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The defaults getter pointer is dereferenced here, so the manager must already provide one. The
// multiplier is chosen once and applies only to spatial float sliders.
FakeDefiner::FakeDefiner(const tq::ParametersManagerBase& manager, FakeHost& host)
    : mManager(manager),
      mDefaults(*manager.GetDefaultValuesGetter()),
      mHost(host),
      // DaVinci Resolve is told spatial values in thousandths of the description's.
      mSpatialMultiplier(manager.GetHostKind() == tq::HostKind::DaVinciResolve ? 0.001 : 1.0) {}

// Entries read "Call id" or "Call id args", with no trailing space when args is empty, so tests
// can compare whole strings.
void FakeDefiner::Log(const std::string& call, const ParameterDescription& desc, const std::string& args) {
    mHost.calls.push_back(args.empty() ? fmt::format("{} {}", call, desc.mStrId)
                                       : fmt::format("{} {} {}", call, desc.mStrId, args));
}

void FakeDefiner::DefineSource(const ParameterDescription& desc) { Log("DefineSource", desc); }
void FakeDefiner::DefineClip(const ParameterDescription& desc) { Log("DefineClip", desc); }
void FakeDefiner::DefineGroupBegin(const ParameterDescription& desc) { Log("DefineGroupBegin", desc); }
void FakeDefiner::DefineGroupEnd(const ParameterDescription& desc) { Log("DefineGroupEnd", desc); }

void FakeDefiner::DefineIntSlider(const ParameterDescription& desc, int32_t validMin, int32_t validMax,
                                  int32_t displayMin, int32_t displayMax) {
    // The slider bounds go only to the log; the stored value comes from the defaults getter, not
    // from these arguments.
    Log("DefineIntSlider", desc, fmt::format("{} {} {} {}", validMin, validMax, displayMin, displayMax));
    mHost.numbers[desc.mStrId] = {double(mDefaults.GetInt(desc.mDescriptionIndex))};
}

void FakeDefiner::DefineFloatSlider(const ParameterDescription& desc, double validMin, double validMax,
                                    double displayMin, double displayMax, int32_t digits, double defaultValue) {
    Log("DefineFloatSlider", desc,
        fmt::format("{} {} {} {} {} {}", validMin, validMax, displayMin, displayMax, digits, defaultValue));
    // A spatial default of 250 is stored as 0.25 when the multiplier is 0.001, and as 250
    // otherwise; non-spatial sliders always keep defaultValue.
    const bool spatial = tq::GetScalarSpatialComponents(desc).has_value();
    mHost.numbers[desc.mStrId] = {spatial ? defaultValue * mSpatialMultiplier : defaultValue};
}

void FakeDefiner::DefineAngle(const ParameterDescription& desc, double validMin, double validMax,
                              double defaultValue) {
    Log("DefineAngle", desc, fmt::format("{} {} {}", validMin, validMax, defaultValue));
    // Stored with no conversion, so FakeGetter::DoGetDouble treats it as degrees and divides by
    // kDegrees on read.
    mHost.numbers[desc.mStrId] = {defaultValue};
}

void FakeDefiner::DefineAngle3D(const ParameterDescription& desc) {
    Log("DefineAngle3D", desc);
    // Takes GetRawVec3 where DefineColor takes GetVec3. The three components are stored as
    // returned and are divided by kDegrees when DoGetVec3 reads them.
    const glm::vec3 v = mDefaults.GetRawVec3(desc.mDescriptionIndex);
    mHost.numbers[desc.mStrId] = {v.x, v.y, v.z};
}

void FakeDefiner::DefineColor(const ParameterDescription& desc) {
    Log("DefineColor", desc);
    const glm::vec3 v = mDefaults.GetVec3(desc.mDescriptionIndex);
    mHost.numbers[desc.mStrId] = {v.x, v.y, v.z};
}

void FakeDefiner::DefinePoint2(const ParameterDescription& desc, const glm::vec2& value) {
    Log("DefinePoint2", desc, fmt::format("{} {}", value.x, value.y));
    mHost.numbers[desc.mStrId] = {value.x, value.y};
}

void FakeDefiner::DefinePoint3(const ParameterDescription& desc, const glm::vec3& value) {
    Log("DefinePoint3", desc, fmt::format("{} {} {}", value.x, value.y, value.z));
    mHost.numbers[desc.mStrId] = {value.x, value.y, value.z};
}

// A button gets no value entry, so any getter or setter called on it throws out_of_range from
// map::at.
void FakeDefiner::DefineButton(const ParameterDescription& desc, const std::string& label) {
    Log("DefineButton", desc, label);
}

void FakeDefiner::DefineCheckbox(const ParameterDescription& desc, const std::string& label) {
    Log("DefineCheckbox", desc, label);
    // Stored as 1.0 or 0.0; DoGetBool treats any nonzero value as true.
    mHost.numbers[desc.mStrId] = {mDefaults.GetBool(desc.mDescriptionIndex) ? 1.0 : 0.0};
}

void FakeDefiner::DefineFilePath(const ParameterDescription& desc) {
    Log("DefineFilePath", desc);
    // Paths live in texts and start empty; DoGetFilePath reads them through DoGetCustomString.
    mHost.texts[desc.mStrId] = "";
}

void FakeDefiner::DefinePopup(const ParameterDescription& desc, const std::vector<std::string>& options) {
    // Options are logged comma-joined with no spaces, so a, b and c log as a,b,c. The default enum
    // value is stored as a double.
    Log("DefinePopup", desc, fmt::format("{}", fmt::join(options, ",")));
    mHost.numbers[desc.mStrId] = {double(mDefaults.GetEnumValue(desc.mDescriptionIndex))};
}

void FakeDefiner::DefineCamera3D(const ParameterDescription& desc) { Log("DefineCamera3D", desc); }

void FakeDefiner::DefineCustom(const ParameterDescription& desc, const tq::ParameterCustomSettings& settings) {
    // Only the custom type name is logged. The default string goes into texts, where
    // DoGetCustomString and DoSetCustomString find it.
    Log("DefineCustom", desc, settings.mCustomType);
    mHost.texts[desc.mStrId] = mDefaults.GetCustomString(desc.mDescriptionIndex);
}

// The definer is local and only borrows the host. Clearing the calls after Define leaves the
// default values in place but an empty log, so a test's expected calls start from its own actions.
FakeHost MakeFreshHost(tq::ParametersManagerBase& manager) {
    FakeHost host;
    FakeDefiner definer(manager, host);
    manager.Define(definer);
    host.calls.clear();
    return host;
}

// For the host kind singled out in FakeDefiner's constructor, mScale is filled from the width,
// with the last two components negated. Every other host gets mRelativeScale of reciprocals: 1920
// by 1080 gives 1/1920, 1/1080, 1/1080, with the height used for both last components.
tq::SpatialValues SceneSpatialValues(tq::HostKind hostKind, int width, int height) {
    tq::SpatialValues spatial;
    if (hostKind == tq::HostKind::DaVinciResolve) {
        const float w = static_cast<float>(width);
        spatial.mScale = {true, w, -w, -w};
    } else {
        spatial.mRelativeScale = {true, static_cast<float>(1.0 / width), static_cast<float>(1.0 / height),
                                  static_cast<float>(1.0 / height)};
    }
    return spatial;
}

tq::SpatialValues NoSpatialAccess() {
    tq::SpatialValues spatial;
    spatial.mMode = 1;
    return spatial;
}

// The static_cast truncates toward zero, so a stored 2.9 reads as 2 and -2.9 reads as -2.
int32_t FakeGetter::DoGetInt(const ParameterDescription& desc) const {
    return static_cast<int32_t>(Numbers(mHost, desc).at(0));
}

double FakeGetter::DoGetDouble(const ParameterDescription& desc) const {
    const double value = Numbers(mHost, desc).at(0);
    // A stored 180 for an Angle control reads as π; non-angle values come back unchanged.
    return IsAngle(desc) ? value / kDegrees : value;
}

glm::vec2 FakeGetter::DoGetVec2(const ParameterDescription& desc) const {
    const auto& v = Numbers(mHost, desc);
    return {v.at(0), v.at(1)};
}

glm::vec3 FakeGetter::DoGetVec3(const ParameterDescription& desc) const {
    const auto& v = Numbers(mHost, desc);
    // The same factor scales all three components.
    const double unit = IsAngle(desc) ? 1.0 / kDegrees : 1.0;
    return {v.at(0) * unit, v.at(1) * unit, v.at(2) * unit};
}

bool FakeGetter::DoGetBool(const ParameterDescription& desc) const {
    return Numbers(mHost, desc).at(0) != 0.0;
}

std::filesystem::path FakeGetter::DoGetFilePath(const ParameterDescription& desc) const {
    // Shares the undefined-parameter check and the text lookup with DoGetCustomString, then
    // converts the string to a path.
    return DoGetCustomString(desc);
}

int32_t FakeGetter::DoGetEnumValue(const ParameterDescription& desc) const {
    return static_cast<int32_t>(Numbers(mHost, desc).at(0));
}

std::string FakeGetter::DoGetCustomString(const ParameterDescription& desc) const {
    // Same rule as Numbers, but the lookup is in texts, so reading a numeric parameter as a string
    // throws out_of_range.
    if (desc.mParameterIndex == -1) {
        throw std::out_of_range("parameter " + desc.mStrId + " is not defined in the host");
    }
    return mHost.texts.at(desc.mStrId);
}

// Logging through a const host works because FakeHost::calls is mutable; each entry reads "at time
// id".
void FakeTemporalGetter::Log(const ParameterDescription& desc, const double& time) const {
    mHost.calls.push_back(fmt::format("at {} {}", time, desc.mStrId));
}

int32_t FakeTemporalGetter::DoGetInt(const ParameterDescription& desc, const double& time) const {
    Log(desc, time);
    // The time is only logged; each temporal read returns the current value from mCurrent, so the
    // result is the same at every time.
    return mCurrent.DoGetInt(desc);
}
double FakeTemporalGetter::DoGetDouble(const ParameterDescription& desc, const double& time) const {
    Log(desc, time);
    return mCurrent.DoGetDouble(desc);
}
glm::vec2 FakeTemporalGetter::DoGetVec2(const ParameterDescription& desc, const double& time) const {
    Log(desc, time);
    return mCurrent.DoGetVec2(desc);
}
glm::vec3 FakeTemporalGetter::DoGetVec3(const ParameterDescription& desc, const double& time) const {
    Log(desc, time);
    return mCurrent.DoGetVec3(desc);
}
bool FakeTemporalGetter::DoGetBool(const ParameterDescription& desc, const double& time) const {
    Log(desc, time);
    return mCurrent.DoGetBool(desc);
}
std::filesystem::path FakeTemporalGetter::DoGetFilePath(const ParameterDescription& desc, const double& time) const {
    Log(desc, time);
    return mCurrent.DoGetFilePath(desc);
}
int32_t FakeTemporalGetter::DoGetEnumValue(const ParameterDescription& desc, const double& time) const {
    Log(desc, time);
    return mCurrent.DoGetEnumValue(desc);
}
std::string FakeTemporalGetter::DoGetCustomString(const ParameterDescription& desc, const double& time) const {
    Log(desc, time);
    return mCurrent.DoGetCustomString(desc);
}

// The call is logged before the store, so an undefined identifier still appears in the log when
// map::at then throws. Writing with at instead of operator[] means a setter never creates a
// parameter.
void FakeSetter::Store(const std::string& call, const ParameterDescription& desc, std::vector<double> value) const {
    mHost.calls.push_back(fmt::format("{} {} {}", call, desc.mStrId, fmt::join(value, " ")));
    mHost.numbers.at(desc.mStrId) = std::move(value);
}

void FakeSetter::DoSetInt(const ParameterDescription& desc, int32_t value) const {
    Store("DoSetInt", desc, {double(value)});
}

void FakeSetter::DoSetDouble(const ParameterDescription& desc, double value) const {
    // Radians in, degrees stored: 1.5708 for an Angle is kept as about 90.
    Store("DoSetDouble", desc, {IsAngle(desc) ? value * kDegrees : value});
}

void FakeSetter::DoSetVec2(const ParameterDescription& desc, const glm::vec2& value) const {
    Store("DoSetVec2", desc, {value.x, value.y});
}

void FakeSetter::DoSetVec3(const ParameterDescription& desc, const glm::vec3& value) const {
    const double unit = IsAngle(desc) ? kDegrees : 1.0;
    Store("DoSetVec3", desc, {value.x * unit, value.y * unit, value.z * unit});
}

void FakeSetter::DoSetBool(const ParameterDescription& desc, bool value) const {
    Store("DoSetBool", desc, {value ? 1.0 : 0.0});
}

void FakeSetter::DoSetPath(const ParameterDescription& desc, const std::filesystem::path& value) const {
    mHost.calls.push_back(fmt::format("DoSetPath {} {}", desc.mStrId, value.string()));
    mHost.texts.at(desc.mStrId) = value.string();
}

void FakeSetter::DoResetPath(const ParameterDescription& desc) const {
    mHost.calls.push_back(fmt::format("DoResetPath {}", desc.mStrId));
    mHost.texts.at(desc.mStrId) = "";
}

void FakeSetter::DoSetEnumValue(const ParameterDescription& desc, int32_t value) const {
    Store("DoSetEnumValue", desc, {double(value)});
}

void FakeSetter::DoSetCustomString(const ParameterDescription& desc, const std::string& typeName,
                                   const std::string& text) const {
    // The type name is only logged; texts keeps just the text.
    mHost.calls.push_back(fmt::format("DoSetCustomString {} {} {}", desc.mStrId, typeName, text));
    mHost.texts.at(desc.mStrId) = text;
}

bool FakeProperties::DoIsVisible(const ParameterDescription& desc) const {
    mHost.calls.push_back("DoIsVisible " + desc.mStrId);
    // Visibility and enabled state are not tracked, so these queries return true even after DoShow
    // or DoEnable with false.
    return true;
}

void FakeProperties::DoShow(const ParameterDescription& desc, bool visible) {
    // fmt prints the bool as true or false, so entries read like "DoShow id false".
    mHost.calls.push_back(fmt::format("DoShow {} {}", desc.mStrId, visible));
}

bool FakeProperties::DoIsEnabled(const ParameterDescription& desc) const {
    mHost.calls.push_back("DoIsEnabled " + desc.mStrId);
    return true;
}

void FakeProperties::DoEnable(const ParameterDescription& desc, bool enabled) {
    mHost.calls.push_back(fmt::format("DoEnable {} {}", desc.mStrId, enabled));
}

std::string FakeProperties::DoGetLabel(const ParameterDescription& desc) const {
    mHost.calls.push_back("DoGetLabel " + desc.mStrId);
    // Returns the description's label; DoSetLabel only logs, so a label that was set is never read
    // back.
    return desc.mLabel;
}

void FakeProperties::DoSetLabel(const ParameterDescription& desc, std::string_view label) {
    mHost.calls.push_back(fmt::format("DoSetLabel {} {}", desc.mStrId, label));
}

int IndexOf(const tq::ParametersManagerBase& manager, int32_t numId) {
    // Returns the index FakeDefiner passes to the defaults getter for that entry.
    return manager.GetDescriptionByNumId(numId).mDescriptionIndex;
}

}  // namespace params_test
