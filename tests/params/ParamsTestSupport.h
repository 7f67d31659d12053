/*
 * Declares the shared host state and the fakes that act on it, for tests of a parameters manager.
 * A test builds a FakeHost, usually with MakeFreshHost, and then constructs the getters, setter or
 * properties on the same manager and host. Writes made through one fake are then seen by the
 * others. Each fake holds only references to the manager and the host, which must outlive it.
 * Tests check outcomes by reading the maps directly and by comparing calls against expected
 * strings.
 */
#pragma once

// In-memory stand-ins for the host side of the parameter layer: a definer that declares
// parameters into a map of host values, and getters, setter and properties over that map which
// record their calls. Angles are kept in degrees, as a host holds them. They link the framework
// only, so that any effect's tests can use them.

#include "PluginBase/Parameters/ParameterDefiner.h"
#include "PluginBase/Parameters/ParameterProperties.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/Parameters/ParameterValueSetter.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"

#include <map>
#include <string>
#include <vector>

namespace params_test {

// Returns the named file's contents from the params fixtures directory, or an empty string when it
// cannot be read.
std::string ReadFixture(const std::string& name);

// The host's values by parameter name, and every call made to it.
struct FakeHost {
    // The definer stores one number for sliders, angles, checkboxes (1 or 0) and popups, two for
    // 2D points, and three for 3D points, colors and 3D angles.
    std::map<std::string, std::vector<double>> numbers;
    // Values of file path and custom-type parameters, by name.
    std::map<std::string, std::string> texts;
    // Mutable so that fakes holding a const FakeHost, such as FakeTemporalGetter, can still log.
    mutable std::vector<std::string> calls;
};

// Declares parameters with the defaults a host would record, and logs each define call.
class FakeDefiner : public tq::ParameterDefiner {
public:
    // The manager must already return a defaults getter, because the constructor dereferences it.
    FakeDefiner(const tq::ParametersManagerBase& manager, FakeHost& host);

    void DefineSource(const tq::ParameterDescription& desc) override;
    void DefineClip(const tq::ParameterDescription& desc) override;
    void DefineGroupBegin(const tq::ParameterDescription& desc) override;
    void DefineGroupEnd(const tq::ParameterDescription& desc) override;
    void DefineIntSlider(const tq::ParameterDescription& desc, int32_t validMin, int32_t validMax,
                         int32_t displayMin, int32_t displayMax) override;
    void DefineFloatSlider(const tq::ParameterDescription& desc, double validMin, double validMax,
                           double displayMin, double displayMax, int32_t digits, double defaultValue) override;
    void DefineAngle(const tq::ParameterDescription& desc, double validMin, double validMax,
                     double defaultValue) override;
    void DefineAngle3D(const tq::ParameterDescription& desc) override;
    void DefineColor(const tq::ParameterDescription& desc) override;
    void DefinePoint2(const tq::ParameterDescription& desc, const glm::vec2& defaultValue) override;
    void DefinePoint3(const tq::ParameterDescription& desc, const glm::vec3& defaultValue) override;
    void DefineButton(const tq::ParameterDescription& desc, const std::string& label) override;
    void DefineCheckbox(const tq::ParameterDescription& desc, const std::string& label) override;
    void DefineFilePath(const tq::ParameterDescription& desc) override;
    void DefinePopup(const tq::ParameterDescription& desc, const std::vector<std::string>& options) override;
    void DefineCamera3D(const tq::ParameterDescription& desc) override;
    void DefineCustom(const tq::ParameterDescription& desc, const tq::ParameterCustomSettings& settings) override;

private:
    // An empty args gives a two-word entry.
    void Log(const std::string& call, const tq::ParameterDescription& desc, const std::string& args = "");

    const tq::ParametersManagerBase& mManager;
    // Supplies the default, looked up by description index, for each control whose define call
    // carries none.
    const tq::ParameterCurrentValueGetter& mDefaults;
    FakeHost& mHost;
    // Either 0.001 or 1.0, applied only to float sliders that have scalar spatial components.
    double mSpatialMultiplier;
};

// A host whose instance was just made: every defined parameter holds its declared default.
FakeHost MakeFreshHost(tq::ParametersManagerBase& manager);

// Builds the spatial values that a scene of this size gives the getters and setter for the given
// host kind.
tq::SpatialValues SceneSpatialValues(tq::HostKind hostKind, int width, int height);
tq::SpatialValues NoSpatialAccess();

// Reads from the host maps, converting Angle and Angle3D values from degrees to radians. Throws
// out_of_range for a parameter the host does not hold.
class FakeGetter : public tq::ParameterCurrentValueGetter {
public:
    FakeGetter(const tq::ParametersManagerBase& manager, const tq::SpatialValues& spatial, const FakeHost& host)
        : ParameterCurrentValueGetter(manager, spatial), mHost(host) {}

    int32_t DoGetInt(const tq::ParameterDescription& desc) const override;
    double DoGetDouble(const tq::ParameterDescription& desc) const override;
    glm::vec2 DoGetVec2(const tq::ParameterDescription& desc) const override;
    glm::vec3 DoGetVec3(const tq::ParameterDescription& desc) const override;
    bool DoGetBool(const tq::ParameterDescription& desc) const override;
    std::filesystem::path DoGetFilePath(const tq::ParameterDescription& desc) const override;
    int32_t DoGetEnumValue(const tq::ParameterDescription& desc) const override;
    std::string DoGetCustomString(const tq::ParameterDescription& desc) const override;

private:
    const FakeHost& mHost;
};

// Logs each timed read and then answers from the current values, so the time changes nothing but
// the log.
class FakeTemporalGetter : public tq::ParameterTemporalValueGetter {
public:
    FakeTemporalGetter(const tq::ParametersManagerBase& manager, const tq::SpatialValues& spatial,
                       const FakeHost& host)
        : ParameterTemporalValueGetter(manager, spatial), mCurrent(manager, spatial, host), mHost(host) {}

    int32_t DoGetInt(const tq::ParameterDescription& desc, const double& time) const override;
    double DoGetDouble(const tq::ParameterDescription& desc, const double& time) const override;
    glm::vec2 DoGetVec2(const tq::ParameterDescription& desc, const double& time) const override;
    glm::vec3 DoGetVec3(const tq::ParameterDescription& desc, const double& time) const override;
    bool DoGetBool(const tq::ParameterDescription& desc, const double& time) const override;
    std::filesystem::path DoGetFilePath(const tq::ParameterDescription& desc, const double& time) const override;
    int32_t DoGetEnumValue(const tq::ParameterDescription& desc, const double& time) const override;
    std::string DoGetCustomString(const tq::ParameterDescription& desc, const double& time) const override;

private:
    void Log(const tq::ParameterDescription& desc, const double& time) const;

    // Built from the same manager, spatial values and host, so timed reads and current reads
    // agree.
    FakeGetter mCurrent;
    const FakeHost& mHost;
};

// Replaces existing host entries, converting angles from radians to degrees, and logs each write
// before making it.
class FakeSetter : public tq::ParameterValueSetter {
public:
    FakeSetter(const tq::ParametersManagerBase& manager, const tq::SpatialValues& spatial, FakeHost& host)
        : ParameterValueSetter(manager, spatial), mHost(host) {}

    void DoSetInt(const tq::ParameterDescription& desc, int32_t value) const override;
    void DoSetDouble(const tq::ParameterDescription& desc, double value) const override;
    void DoSetVec2(const tq::ParameterDescription& desc, const glm::vec2& value) const override;
    void DoSetVec3(const tq::ParameterDescription& desc, const glm::vec3& value) const override;
    void DoSetBool(const tq::ParameterDescription& desc, bool value) const override;
    void DoSetPath(const tq::ParameterDescription& desc, const std::filesystem::path& value) const override;
    void DoResetPath(const tq::ParameterDescription& desc) const override;
    void DoSetEnumValue(const tq::ParameterDescription& desc, int32_t value) const override;
    void DoSetCustomString(const tq::ParameterDescription& desc, const std::string& typeName,
                           const std::string& text) const override;

private:
    void Store(const std::string& call, const tq::ParameterDescription& desc, std::vector<double> value) const;

    FakeHost& mHost;
};

// Logs every query and change but keeps no visibility, enabled or label state of its own.
class FakeProperties : public tq::ParameterProperties {
public:
    FakeProperties(const tq::ParametersManagerBase& manager, FakeHost& host)
        : ParameterProperties(manager), mHost(host) {}

    bool DoIsVisible(const tq::ParameterDescription& desc) const override;
    void DoShow(const tq::ParameterDescription& desc, bool visible) override;
    bool DoIsEnabled(const tq::ParameterDescription& desc) const override;
    void DoEnable(const tq::ParameterDescription& desc, bool enabled) override;
    std::string DoGetLabel(const tq::ParameterDescription& desc) const override;
    void DoSetLabel(const tq::ParameterDescription& desc, std::string_view label) override;

private:
    FakeHost& mHost;
};

// The description index of the fixture's entry with that numeric identifier.
int IndexOf(const tq::ParametersManagerBase& manager, int32_t numId);

}  // namespace params_test
