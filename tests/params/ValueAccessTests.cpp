/*
 * Checks how typed getters and setters over a FakeHost convert between host values and scene
 * values. Each test loads the fixture through LoadManager for one host kind and builds a fresh
 * host. It then reads or writes through FakeGetter, FakeSetter, FakeTemporalGetter or
 * FakeProperties, asserting the stored host numbers and the recorded host.calls. Spatial tests
 * trace the scaling per host kind on a 1920 x 1080 project; the rest cover angles, color, failing
 * scales, type mismatches, split parameters and caching in TypedParameters.
 */
#include "SpyManager.h"

#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/TypedParameters.h"
#include "PluginBase/ThreadContext.h"
#include "ofxhost/Host.h"
#include "ofxhost/PropertySet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <numbers>

namespace params_test {
namespace {

using tq::HostKind;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr double kPi = std::numbers::pi;

// Project factors are floats, so scaled values match within float precision.
void ExpectClose(double actual, double expected) {
    // The tolerance is relative with a floor of one: an expected 960 allows 9.6e-4, and 0.25
    // allows 1e-6.
    EXPECT_NEAR(actual, expected, 1e-6 * std::max(1.0, std::abs(expected)));
}

template <glm::length_t N>
void ExpectClose(const glm::vec<N, float>& actual, const glm::vec<N, float>& expected) {
    for (glm::length_t i = 0; i < N; ++i) {
        ExpectClose(double(actual[i]), double(expected[i]));
    }
}

// Only tq::Exception is caught. A call that throws nothing yields "no failure", so a HasSubstr
// check then fails with readable text, and other exception types escape to the test.
std::string FailureOf(const std::function<void()>& access) {
    try {
        access();
    } catch (const tq::Exception& e) {
        return e.what();
    }
    return "no failure";
}

// Scalar spatial access on a 1920 x 1080 project: host value in, value out.
TEST(SpatialAccess, ScalarsScaleByHostKind) {
    struct Row {
        HostKind host;
        int index;
        double hostValue;
        double scene;
        double raw;
    };
    // DaVinci host values are fractions: 0.5 times 1920 gives 960 for X, and the absolute Y
    // slider's 0.5 times -1920 gives -960 for both scene and raw. Generic and Nuke hosts store
    // scene values, so raw X is 960 / 1920 = 0.5.
    const Row rows[] = {
        {HostKind::DaVinciResolve, 6, 0.5, 960.0, 0.5},   // X slider: relative to the width
        {HostKind::DaVinciResolve, 7, 0.5, -960.0, -960.0},  // absolute Y slider: raw is the scene value
        {HostKind::Generic, 6, 960.0, 960.0, 0.5},
        {HostKind::Generic, 7, 540.0, 540.0, 540.0},
        {HostKind::Generic, 4, 0.25, 0.25, 0.25},          // not spatial
        {HostKind::Nuke, 6, 960.0, 960.0, 0.5},
    };
    for (const Row& row : rows) {
        auto manager = LoadManager(row.host);
        FakeHost host = MakeFreshHost(*manager);
        const auto spatial = SceneSpatialValues(row.host, 1920, 1080);
        const auto& name = manager->GetDescriptions()[row.index].mStrId;
        host.numbers[name] = {row.hostValue};
        FakeGetter getter(*manager, spatial, host);
        SCOPED_TRACE(name);
        ExpectClose(getter.GetDouble(row.index), row.scene);
        ExpectClose(getter.GetRawDouble(row.index), row.raw);
        EXPECT_FLOAT_EQ(getter.GetFloat(row.index), static_cast<float>(row.scene));

        FakeSetter setter(*manager, spatial, host);
        setter.SetDouble(row.index, row.scene);
        ExpectClose(host.numbers[name][0], row.hostValue);
        // Both setter paths must give back the original host value; zeroing it in between makes
        // the raw write observable rather than a leftover.
        host.numbers[name] = {0.0};
        setter.SetRawDouble(row.index, row.raw);
        ExpectClose(host.numbers[name][0], row.hostValue);
    }
}

TEST(SpatialAccess, PointsScaleAsWholeVectors) {
    {
        auto manager = LoadManager(HostKind::DaVinciResolve);
        FakeHost host = MakeFreshHost(*manager);
        const auto spatial = SceneSpatialValues(HostKind::DaVinciResolve, 1920, 1080);
        host.numbers["112"] = {0.5, 0.25};
        FakeGetter getter(*manager, spatial, host);
        // Host 0.5, 0.25 become 960, -480: the y component is scaled by -1920, not by the 1080
        // height.
        EXPECT_EQ(getter.GetVec2(12), glm::vec2(960, -480));
        EXPECT_EQ(getter.GetRawVec2(12), glm::vec2(0.5, 0.25));
        FakeSetter setter(*manager, spatial, host);
        // Writing divides instead, so 1920 in each component gives 1, -1, -1.
        setter.SetVec3(13, glm::vec3(1920, 1920, 1920));
        EXPECT_EQ(host.numbers["113"], (std::vector<double>{1, -1, -1}));
        host.numbers["114"] = {0.5, 0.5, 0.5};  // absolute: raw is the scene value
        EXPECT_EQ(getter.GetRawVec3(14), glm::vec3(960, -960, -960));
    }
    {
        auto manager = LoadManager(HostKind::Generic);
        FakeHost host = MakeFreshHost(*manager);
        const auto spatial = SceneSpatialValues(HostKind::Generic, 1920, 1080);
        host.numbers["112"] = {960, 540};
        host.numbers["113"] = {960, 540, 1080};
        host.numbers["114"] = {1, 2, 3};
        FakeGetter getter(*manager, spatial, host);
        EXPECT_EQ(getter.GetVec2(12), glm::vec2(960, 540));
        // Generic raw values are the scene values over width and height, 960 / 1920 and 540 /
        // 1080; the Point3's z of 1080 reads raw as 1.
        ExpectClose(getter.GetRawVec2(12), glm::vec2(0.5, 0.5));
        EXPECT_EQ(getter.GetVec3(13), glm::vec3(960, 540, 1080));
        ExpectClose(getter.GetRawVec3(13), glm::vec3(0.5, 0.5, 1));
        // Index 14 is absolute, so its raw value is the host value unchanged.
        EXPECT_EQ(getter.GetRawVec3(14), glm::vec3(1, 2, 3));
        FakeSetter setter(*manager, spatial, host);
        // Raw 0.25 and 0.5 are written as 480 and 540.
        setter.SetRawVec2(12, glm::vec2(0.25, 0.5));
        ExpectClose(host.numbers["112"][0], 480.0);
        ExpectClose(host.numbers["112"][1], 540.0);
    }
}

TEST(SpatialAccess, ColorAndAnglesAreNeverScaledOrChecked) {
    auto manager = LoadManager(HostKind::Generic);
    FakeHost host = MakeFreshHost(*manager);
    host.numbers["111"] = {1, 0.5, 0};
    // Host angles are degrees and scene angles are radians: 180 reads as pi, and the split parts
    // 90, 0 and 45 read as pi/2, 0 and pi/4. NoSpatialAccess does not affect them.
    host.numbers["109"] = {180};
    host.numbers["1101"] = {90};
    host.numbers["1102"] = {0};
    host.numbers["1103"] = {45};
    FakeGetter getter(*manager, NoSpatialAccess(), host);
    EXPECT_EQ(getter.GetVec3(11), glm::vec3(1, 0.5, 0));
    EXPECT_EQ(getter.GetRawVec3(11), glm::vec3(1, 0.5, 0));
    EXPECT_DOUBLE_EQ(getter.GetDouble(9), kPi);
    const glm::vec3 angles = getter.GetVec3(10);
    EXPECT_FLOAT_EQ(angles.x, kPi / 2);
    EXPECT_FLOAT_EQ(angles.y, 0);
    EXPECT_FLOAT_EQ(angles.z, kPi / 4);
    EXPECT_DOUBLE_EQ(getter.GetDouble(4), 0.5);

    FakeSetter setter(*manager, NoSpatialAccess(), host);
    setter.SetVec3(10, glm::vec3(kPi, 0, kPi / 2));
    // Writing converts each split part back to degrees in x, y, z order; StartsWith tolerates
    // digits after 180 and 90 from the float round trip.
    EXPECT_THAT(host.calls, ElementsAre(::testing::StartsWith("DoSetDouble 1101 180"), "DoSetDouble 1102 0",
                                        ::testing::StartsWith("DoSetDouble 1103 90")));
    setter.SetVec3(11, glm::vec3(0.5, 0.5, 0.5));
    EXPECT_EQ(host.numbers["111"], (std::vector<double>{0.5, 0.5, 0.5}));
}

TEST(SpatialAccess, ForbiddenAndUnusableScalesFail) {
    auto manager = LoadManager(HostKind::Generic);
    FakeHost host = MakeFreshHost(*manager);
    FakeGetter noAccess(*manager, NoSpatialAccess(), host);
    FakeSetter noAccessSetter(*manager, NoSpatialAccess(), host);
    // Every spatial read or write without access fails with the parameter's name in the message,
    // before any host call is made.
    EXPECT_THAT(FailureOf([&] { noAccess.GetDouble(6); }), HasSubstr("\"Failed to get spacial parameter Size\""));
    EXPECT_THAT(FailureOf([&] { noAccess.GetVec3(13); }), HasSubstr("\"Failed to get spacial parameter Center\""));
    EXPECT_THAT(FailureOf([&] { noAccess.GetVec2(12); }), HasSubstr("\"Failed to get spacial parameter Anchor\""));
    EXPECT_THAT(FailureOf([&] { noAccessSetter.SetVec3(13, {}); }),
                HasSubstr("\"Failed to get spacial parameter Center\""));
    EXPECT_THAT(FailureOf([&] { noAccessSetter.SetDouble(6, 1); }), HasSubstr("\"Failed to get spacial parameter Size\""));
    EXPECT_TRUE(host.calls.empty());

    tq::SpatialValues badMode;
    // A processing mode the code does not know is reported with its number.
    badMode.mMode = 2;
    FakeGetter badModeGetter(*manager, badMode, host);
    EXPECT_THAT(FailureOf([&] { badModeGetter.GetRawVec2(12); }),
                HasSubstr("\"Unexpected spatial values processing mode of 2\""));

    // A project without size cannot scale: the access fails instead of giving infinities.
    FakeGetter zeroGeneric(*manager, SceneSpatialValues(HostKind::Generic, 0, 1080), host);
    // A zero width does not stop the Generic scene read, which takes the host value as it is, but
    // the raw read would divide by that width and fails.
    EXPECT_NO_THROW(zeroGeneric.GetDouble(6));
    EXPECT_THAT(FailureOf([&] { zeroGeneric.GetRawDouble(6); }), HasSubstr("\"Failed to get spacial parameter Size\""));
    FakeGetter zeroDaVinci(*manager, SceneSpatialValues(HostKind::DaVinciResolve, 0, 0), host);
    EXPECT_THAT(FailureOf([&] { zeroDaVinci.GetVec3(13); }), HasSubstr("\"Failed to get spacial parameter Center\""));

    const tq::SpatialValues spatial;
    const tq::SpatialScale triple{true, 2, 3, 4};
    // With factors 2, 3 and 4, a vec2 asking for All gets 2, 3, and a scalar asking for Y gets 3.
    // A vec2 with only X or a vec3 with only Y is unsupported, and 3 is not a known component
    // value.
    EXPECT_EQ(spatial.GetScaleComponents(glm::vec2(), triple, tq::SpatialValueComponents::All), glm::vec2(2, 3));
    EXPECT_EQ(spatial.GetScaleComponents(0.0, triple, tq::SpatialValueComponents::Y), 3.0);
    EXPECT_THAT(FailureOf([&] { spatial.GetScaleComponents(glm::vec2(), triple, tq::SpatialValueComponents::X); }),
                HasSubstr("\"Unsupported spatial scale components of 1\""));
    EXPECT_THAT(FailureOf([&] { spatial.GetScaleComponents(glm::vec3(), triple, tq::SpatialValueComponents::Y); }),
                HasSubstr("\"Unsupported spatial scale components of 2\""));
    EXPECT_THAT(FailureOf([&] { spatial.GetScaleComponents(0.0f, triple, tq::SpatialValueComponents{3}); }),
                HasSubstr("\"Unexpected spatial scale components of 3\""));
}

TEST(ValueAccess, NukePoint3ReadsAndWritesInTheSystemOrientation) {
    auto manager = LoadManager(HostKind::Nuke);
    FakeHost host = MakeFreshHost(*manager);
    host.numbers["113"] = {1, 2, 3};
    const auto spatial = SceneSpatialValues(HostKind::Nuke, 1920, 1080);
    FakeGetter current(*manager, spatial, host);
    // Nuke flips y and z between host and scene: host 1, 2, 3 reads as 1, -2, -3, for both current
    // and timed reads.
    EXPECT_EQ(current.GetVec3(13), glm::vec3(1, -2, -3));

    FakeTemporalGetter temporal(*manager, spatial, host);
    EXPECT_EQ(temporal.GetVec3(13, 4.0), glm::vec3(1, -2, -3));

    // The adapter reads at the time of the action running on this thread.
    ofxhost::Host ofx(ofxhost::HostKind::Nuke);
    ofx.Attach(&OfxGetNumberOfPlugins, &OfxGetPlugin);
    ASSERT_EQ(ofx.Load(), kOfxStatOK);
    ofxhost::PropertySet inArgs(ofx, "inArgs");
    inArgs.DeclareDouble(kOfxPropTime, {12.5});
    // The guard makes inArgs the current action's arguments, so the adapter takes time 12.5 from
    // them and the host records one read at that time.
    tq::ThreadContextGuard action(nullptr, inArgs.Handle(), nullptr);
    tq::ParameterCurrentValueGetterFromTemporal adapter(
        *manager, spatial, tq::UniquePtr<tq::ParameterTemporalValueGetter>(tq::MakeUnique<FakeTemporalGetter>(*manager, spatial, host)));
    host.calls.clear();
    EXPECT_EQ(adapter.GetVec3(13), glm::vec3(1, -2, -3));
    EXPECT_THAT(host.calls, ElementsAre("at 12.5 113"));

    FakeSetter setter(*manager, spatial, host);
    setter.SetVec3(13, glm::vec3(4, -5, -6));
    // Writing flips back, so 4, -5, -6 is stored as 4, 5, 6.
    EXPECT_EQ(host.numbers["113"], (std::vector<double>{4, 5, 6}));
    // A value read and written back is stored unchanged.
    FakeGetter unscaled(*manager, {}, host);
    FakeSetter unscaledSetter(*manager, {}, host);
    unscaledSetter.SetRawVec3(13, unscaled.GetRawVec3(13));
    EXPECT_EQ(host.numbers["113"], (std::vector<double>{4, 5, 6}));
}

TEST(ValueAccess, SetterLeavesUndefinedParametersAlone) {
    // Every entry carries skipAPI or skipConfigs. None of the setter calls below, including the
    // raw, reset and vector writes, may reach the host for them.
    auto manager = LoadManager(HostKind::Generic, R"({"parameters": [
        {"control": "Color", "uniqueID": 1, "fullName": "C", "hint": "", "scriptName": "", "skipAPI": ["OpenFX"]},
        {"control": "FloatSlider", "uniqueID": 2, "fullName": "X", "hint": "", "scriptName": "", "skipAPI": ["OpenFX"],
         "displayMin": {"value": 0}, "displayMax": {"value": 1}, "precision": null, "flags": ["XCoordinate"]},
        {"control": "Checkbox", "uniqueID": 3, "fullName": "B", "hint": "", "scriptName": "", "skipConfigs": ["Release"]},
        {"control": "FilePath", "uniqueID": 4, "fullName": "P", "hint": "", "scriptName": "", "skipConfigs": ["Release"]},
        {"control": "Point2", "uniqueID": 5, "fullName": "Q", "hint": "", "scriptName": "", "skipConfigs": ["Release"]}]})");
    FakeHost host;
    FakeSetter setter(*manager, NoSpatialAccess(), host);
    setter.SetVec3(0, glm::vec3(1));
    setter.SetRawVec3(0, glm::vec3(1));
    setter.SetDouble(1, 5);
    setter.SetRawDouble(1, 5);
    setter.SetBool(2, true);
    setter.SetPath(3, "/a.ply");
    setter.ResetPath(3);
    setter.SetVec2(4, glm::vec2(1));
    EXPECT_TRUE(host.calls.empty());
}

TEST(ValueAccess, RejectsAnotherValueType) {
    auto manager = LoadManager(HostKind::Generic);
    FakeHost host = MakeFreshHost(*manager);
    FakeGetter getter(*manager, {}, host);
    FakeSetter setter(*manager, {}, host);
    // Each mismatch throws before the host is touched; an index past the descriptions throws
    // std::out_of_range instead of tq::Exception.
    EXPECT_THROW(getter.GetDouble(3), tq::Exception);  // an IntSlider
    EXPECT_THROW(getter.GetVec3(12), tq::Exception);   // a Point2
    EXPECT_THROW(setter.SetInt(4, 1), tq::Exception);  // a FloatSlider
    EXPECT_THROW(getter.GetInt(500), std::out_of_range);
    EXPECT_TRUE(host.calls.empty());
}

TEST(ValueAccess, SplitParametersUseTheirPartsForProperties) {
    auto manager = LoadManager(HostKind::Generic);
    FakeHost host;
    FakeProperties properties(*manager, host);
    const auto& rotation = manager->GetDescriptions()[10];
    // On Generic the rotation is three host parameters: show and enable go to every part, while
    // queries and labels go only to the first part, 1101.
    properties.Show(rotation, false);
    properties.Enable(rotation, true);
    properties.IsVisible(rotation);
    properties.IsEnabled(rotation);
    properties.GetLabel(rotation);
    properties.SetLabel(rotation, "Turn");
    properties.Show(manager->GetDescriptions()[13], true);  // a Point3 is always one host parameter
    EXPECT_THAT(host.calls, ElementsAre("DoShow 1101 false", "DoShow 1102 false", "DoShow 1103 false",
                                        "DoEnable 1101 true", "DoEnable 1102 true", "DoEnable 1103 true",
                                        "DoIsVisible 1101", "DoIsEnabled 1101", "DoGetLabel 1101",
                                        "DoSetLabel 1101 Turn", "DoShow 113 true"));

    auto nuke = LoadManager(HostKind::Nuke);
    FakeProperties nukeProperties(*nuke, host);
    host.calls.clear();
    // On Nuke the same description is one host parameter, 110.
    nukeProperties.Show(nuke->GetDescriptions()[10], true);
    EXPECT_THAT(host.calls, ElementsAre("DoShow 110 true"));
}

TEST(TypedParameters, CurrentReadsAreCachedTimedReadsAreNot) {
    auto manager = LoadManager(HostKind::Generic);
    FakeHost host = MakeFreshHost(*manager);
    FakeGetter current(*manager, {}, host);
    FakeTemporalGetter temporal(*manager, {}, host);

    tq::Parameter<float> scale;
    scale.mIndex = 4;
    scale.mCurrentValueGetter = &current;
    scale.mTemporalValueGetter = &temporal;
    // The first current read caches 0.5. After the host changes to 0.75, the current read still
    // gives 0.5, while the timed read at 2.0 fetches 0.75.
    EXPECT_FLOAT_EQ(scale.Get(), 0.5f);
    host.numbers["104"] = {0.75};
    EXPECT_FLOAT_EQ(scale.Get(), 0.5f);
    EXPECT_FLOAT_EQ(scale.Get(2.0), 0.75f);

    tq::EnumParameterBase shape;
    shape.mIndex = 16;
    shape.mCurrentValueGetter = &current;
    EXPECT_EQ(shape.GetValue(), 1);
    tq::CustomParameterBase ramp;
    ramp.mIndex = 19;
    ramp.mCurrentValueGetter = &current;
    // GetValue hands out a reference to the cached string: the same address comes back later and
    // keeps the old text after the host changes.
    const std::string& text = ramp.GetValue();
    host.texts["119"] = "{}";
    EXPECT_EQ(&ramp.GetValue(), &text);
    EXPECT_NE(text, "{}");

    tq::Parameter<glm::vec3> unbound;
    unbound.mIndex = 13;
    // Without getters both reads throw, and a failed read leaves nothing cached.
    EXPECT_THAT(FailureOf([&] { unbound.Get(); }), HasSubstr("\"Failed to get the current value getter.\""));
    EXPECT_THAT(FailureOf([&] { unbound.Get(1.0); }), HasSubstr("\"Failed to get the temporal value getter.\""));
    EXPECT_FALSE(unbound.mCached);
}

}  // namespace
}  // namespace params_test
