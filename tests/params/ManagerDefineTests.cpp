/*
 * Checks how a loaded parameter manager declares its parameters to a host, how slider display
 * ranges are corrected, and how update-UI and parameter-changed handlers run. DefineCalls drives
 * Define through a FakeDefiner into a FakeHost and returns the host's recorded call strings, so
 * the define tests compare plain text. The handler tests register lambdas on a fresh Generic
 * manager and then call UpdateUI, ParameterChanged or MakeInitialProperties with fake getters,
 * setters and properties built on a FakeHost.
 */
#include "SpyManager.h"

#include "PluginBase/Exception.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace params_test {
namespace {

using tq::HostKind;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A fresh manager and host on each call, so the returned list holds only this one Define pass.
std::vector<std::string> DefineCalls(HostKind host) {
    auto manager = LoadManager(host);
    FakeHost fake;
    FakeDefiner definer(*manager, fake);
    manager->Define(definer);
    return fake.calls;
}

// ElementsAre fixes both the order and the count, so adding a parameter to the loaded description
// or removing one changes this whole list.
TEST(ManagerDefine, CallsOneDefineOperationPerHostParameter) {
    // The split Angle3D is declared as three angles with the parent's default components; the
    // display ranges are widened; skipped entries are not declared.
    EXPECT_THAT(DefineCalls(HostKind::Generic),
                ElementsAre("DefineGroupBegin 100", "DefineSource 101", "DefineClip 102",
                            "DefineIntSlider 103 0 100 0 30", "DefineFloatSlider 104 0 1.7976931348623157e+308 0 300 1 0.5",
                            "DefineGroupBegin 105",
                            "DefineFloatSlider 106 0 1.7976931348623157e+308 0 3000 1 1000",
                            "DefineFloatSlider 107 -1.7976931348623157e+308 1.7976931348623157e+308 -5000 5000 1 0",
                            "DefineGroupEnd 108", "DefineAngle 109 -1.7976931348623157e+308 1.7976931348623157e+308 90",
                            "DefineAngle 1101 -360 360 10",
                            "DefineAngle 1102 -1.7976931348623157e+308 1.7976931348623157e+308 20",
                            "DefineAngle 1103 -1.7976931348623157e+308 1.7976931348623157e+308 30",
                            "DefineColor 111", "DefinePoint2 112 1 2", "DefinePoint3 113 1 2 3", "DefinePoint3 114 0 0 0",
                            "DefineCheckbox 115 On", "DefinePopup 116 Sphere,Box", "DefineFilePath 117",
                            "DefineButton 118 Go", "DefineCustom 119 Ramp", "DefineGroupEnd 120",
                            "DefineIntSlider -5 -2147483648 2147483647 -2 3"));
}

// For Nuke the Angle3D stays one declaration, 110, with no split part 1101. A Camera3D absent from
// the Generic list is declared as 121, and the Point3 default (1, 2, 3) is declared with y and z
// negated. Contains leaves the order unchecked.
TEST(ManagerDefine, NukeDeclaresWholeAngle3DCameraAndFlippedPoint3) {
    const auto calls = DefineCalls(HostKind::Nuke);
    EXPECT_THAT(calls, ::testing::Contains("DefineAngle3D 110"));
    EXPECT_THAT(calls, ::testing::Contains("DefineCamera3D 121"));
    EXPECT_THAT(calls, ::testing::Contains("DefinePoint3 113 1 -2 -3"));
    EXPECT_THAT(calls, ::testing::Not(::testing::Contains(HasSubstr("DefineAngle 1101"))));
}

TEST(SliderDisplayValuesCorrector, WidensWithinTheValidRange) {
    const tq::SliderDisplayValuesCorrector corrector;
    using D = std::pair<double, double>;
    // The display range is widened by twice its width on each side and then clamped to the valid
    // range. Width 100 gives 0 - 200 = -200 and 100 + 200 = 300. In the next case the valid
    // minimum of 0 clamps the -200 to 0.
    EXPECT_EQ(corrector.Correct(-1000.0, 1000.0, 0.0, 100.0), D(-200, 300));
    EXPECT_EQ(corrector.Correct(0.0, 1000.0, 0.0, 100.0), D(0, 300));
    // Width 0.2: 0.2 - 0.4 clamps to 0, and 0.4 + 0.4 gives 0.8.
    EXPECT_EQ(corrector.Correct(0.0, 1.0, 0.2, 0.4), D(0, 0.8));
    EXPECT_EQ(corrector.Correct(0.0, 1.0 + 1e-15, 0.0, 1.0), D(0, 1));  // within the tolerance
    using I = std::pair<int32_t, int32_t>;
    // Widening 0..10 to -20..30 clamps back to the whole valid range 0..10.
    EXPECT_EQ(corrector.Correct(0, 10, 0, 10), I(0, 10));
    EXPECT_EQ(corrector.Correct(-1000, 1000, 0, 100), I(-200, 300));
    // A range this wide would wrap around in 32 bits; it clamps to the valid range instead.
    EXPECT_EQ(corrector.Correct(INT32_MIN, INT32_MAX, -1000000000, 1000000000), I(INT32_MIN, INT32_MAX));
    tq::SliderDisplayValuesCorrector disabled;
    disabled.mEnabled = false;
    // With mEnabled off the display values come back unchanged.
    EXPECT_EQ(disabled.Correct(0, 1000, 10, 20), I(10, 20));
}

// Handlers run in the order they were added. The throw from the second escapes UpdateUI, so the
// third never runs.
TEST(ManagerHandlers, UpdateUIRunsInOrderAndStopsAtAFailure) {
    auto manager = LoadManager(HostKind::Generic);
    std::vector<int> ran;
    manager->AddUpdateUIHandler([&](const auto&, auto&) { ran.push_back(1); });
    manager->AddUpdateUIHandler([&](const auto&, auto&) {
        ran.push_back(2);
        throw std::runtime_error("stop");
    });
    manager->AddUpdateUIHandler([&](const auto&, auto&) { ran.push_back(3); });
    FakeHost host;
    FakeGetter getter(*manager, {}, host);
    FakeProperties properties(*manager, host);
    EXPECT_THROW(manager->UpdateUI(getter, properties), std::runtime_error);
    EXPECT_EQ(ran, (std::vector{1, 2}));
}

TEST(ManagerHandlers, OneChangedHandlerPerParameter) {
    auto manager = LoadManager(HostKind::Generic);
    std::vector<int> changed;
    manager->RegisterParameterChangedHandler(15, [&](const auto&, const auto&, int32_t index) { changed.push_back(index); });
    // A second handler for the same index is refused with a tq::Exception of code 1, and the first
    // one stays registered.
    try {
        manager->RegisterParameterChangedHandler(15, [&](const auto&, const auto&, int32_t) { changed.push_back(-1); });
        FAIL();
    } catch (const tq::Exception& e) {
        EXPECT_EQ(e.GetCode(), 1);
        EXPECT_THAT(e.what(), HasSubstr("\"UpdateUI handler for parameter 15 already registered\""));
    }
    FakeHost host;
    FakeGetter getter(*manager, {}, host);
    FakeSetter setter(*manager, {}, host);
    manager->ParameterChanged(getter, setter, 15);
    // Index 16 has no handler, so this call runs nothing and does not throw.
    manager->ParameterChanged(getter, setter, 16);
    EXPECT_EQ(changed, std::vector{15});
}

// MakeInitialProperties runs the UpdateUI handlers with a getter that reads declared defaults.
// Properties a handler leaves alone keep their description values.
TEST(ManagerHandlers, InitialPropertiesStartFromTheDescriptionAndSeeDefaults) {
    auto manager = LoadManager(HostKind::Generic);
    bool sawDefault = false;
    manager->AddUpdateUIHandler([&](const tq::ParameterCurrentValueGetter& getter, tq::ParameterProperties& properties) {
        sawDefault = getter.GetBool(15);
        properties.Show(properties.GetDesc(16), false);
        properties.SetLabel(properties.GetDesc(10), "Turn");
    });
    auto properties = manager->MakeInitialProperties();
    EXPECT_TRUE(sawDefault);
    const auto& descriptions = manager->GetDescriptions();
    EXPECT_FALSE(properties->IsVisible(descriptions[16]));
    EXPECT_TRUE(properties->IsVisible(descriptions[15]));
    EXPECT_TRUE(properties->IsEnabled(descriptions[15]));
    EXPECT_EQ(properties->GetLabel(descriptions[15]), "Enabled");
    // A split Angle3D is labelled through its x part only.
    EXPECT_EQ(properties->GetLabel(descriptions[10]), "Turn");
    // DoGetLabel on entry 10 itself still gives Rotation. Only GetLabel goes through the x part
    // that SetLabel changed.
    EXPECT_EQ(properties->DoGetLabel(descriptions[10]), "Rotation");
}

}  // namespace
}  // namespace params_test
