// Answers of the plug-in object that depend on the host description and on its own state.

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "SpyEffect.h"

namespace {

class PluginObjectTest : public testing::Test {
protected:
    // Runs after every test. GetSpy returns one shared plug-in object, so the host description and
    // the interact suite that a test edits would carry into later tests unless they are reset
    // here.
    ~PluginObjectTest() override {
        spy::GetSpy().EditHostDescription() = {};
        spy::GetSpy().SetInteractHost(nullptr);
    }
};

// The cases show that support needs three things: the reported flag, a non-null interact suite,
// and a host name other than kHostNameNuke. The host kind never changes the answer: the Nuke kind
// with another name gives true, and Nuke's name on the Generic kind gives false.
TEST_F(PluginObjectTest, CustomInteractSupportTestsTheHostNameNotTheKind) {
    // A value-initialised suite. The cases pass only its address, or null, to stand for a host
    // with or without the suite.
    const OfxInteractSuiteV1 interactSuite{};
    const struct {
        const char* mCase;
        const char* mName;
        tq::HostKind mKind;
        bool mReportsSupport;
        bool mInteractSuite;
        bool mExpected;
    } cases[] = {
        {"nuke with flag and suite", kHostNameNuke, tq::HostKind::Nuke, true, true, false},
        {"nuke's name on another kind", kHostNameNuke, tq::HostKind::Generic, true, true, false},
        {"another name on the nuke kind", "com.example.host", tq::HostKind::Nuke, true, true, true},
        {"another name with flag and suite", "com.example.host", tq::HostKind::Generic, true, true, true},
        {"flag without suite", "com.example.host", tq::HostKind::Generic, true, false, false},
        {"suite without flag", "com.example.host", tq::HostKind::Generic, false, true, false},
    };
    // Each case sets the name, kind, flag and suite again, so no case inherits a value from the
    // case before it.
    for (const auto& c : cases) {
        auto& description = spy::GetSpy().EditHostDescription();
        description.mName = c.mName;
        description.mHostKind = c.mKind;
        description.mSupportsCustomInteract = c.mReportsSupport;
        spy::GetSpy().SetInteractHost(c.mInteractSuite ? &interactSuite : nullptr);
        EXPECT_EQ(spy::GetSpy().SupportsCustomInteract(), c.mExpected) << c.mCase;
    }
}

// The first check relies on the fixture's reset in the previous test leaving mSupportsOverlays
// false. The answer then follows the flag with nothing else set.
TEST_F(PluginObjectTest, OverlaySupportIsTheHostsFlag) {
    EXPECT_FALSE(spy::GetSpy().SupportsOverlay());
    spy::GetSpy().EditHostDescription().mSupportsOverlays = true;
    EXPECT_TRUE(spy::GetSpy().SupportsOverlay());
}

// Each request is a flag, not a counter: two requests give one true take and then false. The
// render and render-state requests are separate flags, and each is drained on its own.
TEST_F(PluginObjectTest, RepeatedCaptureRequestsAreTakenOnce) {
    spy::SpyPlugin& plugin = spy::GetSpy();
    EXPECT_FALSE(plugin.TakeRenderCapturingRequest());
    plugin.RequestRenderCapturing();
    plugin.RequestRenderCapturing();
    EXPECT_TRUE(plugin.TakeRenderCapturingRequest());
    EXPECT_FALSE(plugin.TakeRenderCapturingRequest());

    plugin.RequestRenderStateCapturing();
    plugin.RequestRenderStateCapturing();
    EXPECT_TRUE(plugin.TakeRenderStateCapturingRequest());
    EXPECT_FALSE(plugin.TakeRenderStateCapturingRequest());
}

// With no picker, the dialog must return its input unchanged. The memcmp catches what == would
// miss: -0.0 equals 0.0, a NaN never equals itself, and a NaN's payload bits could change
// unnoticed.
TEST_F(PluginObjectTest, ColourPickerReturnsItsInputBitForBit) {
    const spy::SpyPlugin& plugin = spy::GetSpy();
    EXPECT_FALSE(plugin.HasColorPicker());
    unsigned int nanWithPayload = 0x7fc12345u;
    float payloadNan = 0.0f;
    std::memcpy(&payloadNan, &nanWithPayload, sizeof payloadNan);
    const glm::vec4 colour(-0.0f, payloadNan, std::numeric_limits<float>::denorm_min(),
                           std::numeric_limits<float>::infinity());
    const glm::vec4 picked = plugin.ColorPickerDialog(colour, "Pick");
    EXPECT_EQ(std::memcmp(&picked, &colour, sizeof colour), 0);
}

// Initialisation adds the viewer panels' creator where the host draws no custom interacts.
TEST_F(PluginObjectTest, InitAddsTheOverlayPanelsCreatorOnlyWhereTheHostCallsForIt) {
    // The expected creator counts fit the rule from the first test: one creator when overlays are
    // on and custom interacts are not supported, whether the flag is off, the suite is null or the
    // host name is Nuke's. Otherwise there is none.
    const OfxInteractSuiteV1 interactSuite{};
    const struct {
        const char* mCase;
        bool mOverlays;
        const char* mName;
        bool mReportsCustomInteract;
        bool mInteractSuite;
        size_t mCreators;
    } cases[] = {
        {"overlays, no custom interacts", true, "com.example.host", false, true, 1},
        {"overlays, custom interacts without a suite", true, "com.example.host", true, false, 1},
        {"overlays on nuke reporting custom interacts", true, kHostNameNuke, true, true, 1},
        {"overlays and custom interacts", true, "com.example.host", true, true, 0},
        {"no overlays", false, "com.example.host", false, true, 0},
    };
    spy::SpyPlugin& plugin = spy::GetSpy();
    for (const auto& c : cases) {
        auto& description = plugin.EditHostDescription();
        description.mSupportsOverlays = c.mOverlays;
        description.mName = c.mName;
        description.mSupportsCustomInteract = c.mReportsCustomInteract;
        plugin.SetInteractHost(c.mInteractSuite ? &interactSuite : nullptr);
        // Init runs with the edited description, and Cleanup follows every case. Without Cleanup,
        // creators from earlier Init calls could add to the count.
        plugin.Init();
        EXPECT_EQ(plugin.GetParametersManagerBase().GetGlobalInteractCreators().size(), c.mCreators) << c.mCase;
        plugin.Cleanup();
    }
}

}  // namespace
