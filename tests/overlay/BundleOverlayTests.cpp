// The overlay through the bundles as a host loads them: the real effect's describe row, and the
// pattern effect's probe panels on screen and their pen and key events.

#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EglCanvas.h"
#include "PatternEffect.h"
#include "PatternSession.h"
#include "ProbeInteract.h"
#include "ofxhost/Host.h"
#include "ofxhost/Overlay.h"

namespace {

using overlay_test::EglCanvas;
using overlay_test::Rgba;
using testing::ElementsAre;
using testing::HasSubstr;

// ---- The real effect's describe row ------------------------------------------------------

struct DescribeCase {
    // What the host declares (overlay support, custom interact support), whether it offers the
    // interact suite, and whether the entry point is then expected.
    const char* mCase;
    ofxhost::HostKind mKind;
    int mOverlays;
    int mCustomInteract;
    bool mInteractSuite;
    bool mEntryPoint;
};

// Loads the real bundle into a fresh host that declares the case's properties and describes it. If
// the descriptor holds an overlay entry point, it also describes the overlay. The host is unloaded
// before returning, so callers only compare the pointer with null.
void* DescribedEntryPoint(const DescribeCase& c, std::vector<ofxhost::PropertySetRecord>* log = nullptr) {
    ofxhost::Host host(c.mKind);
    host.HostProps().DeclareInt(kOfxImageEffectPropSupportsOverlays, {c.mOverlays});
    host.HostProps().DeclareInt(kOfxParamHostPropSupportsCustomInteract, {c.mCustomInteract});
    if (!c.mInteractSuite) {
        host.WithholdSuite(kOfxInteractSuite, 1);
    }
    host.LoadBundle(NIMBREL_BUNDLE);
    EXPECT_EQ(host.Load(), kOfxStatOK) << c.mCase;
    // Clears the load's records so that the property log copied below holds only what Describe
    // set.
    host.ClearLogs();
    EXPECT_EQ(host.Describe(), kOfxStatOK) << c.mCase;
    if (log) {
        *log = host.PropertyLog();
    }
    void* entryPoint = host.Descriptor().Props().Pointer(kOfxImageEffectPluginPropOverlayInteractV1);
    if (entryPoint) {
        ofxhost::Overlay overlay(host);
        EXPECT_EQ(overlay.Describe(), kOfxStatOK) << c.mCase;
    }
    EXPECT_EQ(host.Unload(), kOfxStatOK);
    return entryPoint;
}

// The entry point depends only on overlay support together with the suite. Reported custom
// interact support and the Nuke host kind do not change the answer.
TEST(OverlayDescribe, TheEntryPointIsGivenToHostsWithOverlaysAndAnInteractSuite) {
    using ofxhost::HostKind;
    const DescribeCase cases[] = {
        {"overlays and the suite", HostKind::Generic, 1, 0, true, true},
        {"overlays without the suite", HostKind::Generic, 1, 0, false, false},
        {"the suite without overlays", HostKind::Generic, 0, 0, true, false},
        {"custom interacts reported", HostKind::Generic, 1, 1, true, true},
        {"nuke reporting custom interacts", HostKind::Nuke, 1, 1, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DescribedEntryPoint(c) != nullptr, c.mEntryPoint) << c.mCase;
    }
}

// Among Describe's property sets, the overlay entry point comes directly after the grouping and
// directly before the supported contexts, and its set succeeds.
TEST(OverlayDescribe, TheRowStandsBetweenTheGroupingAndTheContexts) {
    std::vector<ofxhost::PropertySetRecord> log;
    DescribedEntryPoint({"overlays", ofxhost::HostKind::Generic, 1, 0, true, true}, &log);
    std::vector<std::string> names;
    for (const auto& record : log) {
        names.push_back(record.mName);
    }
    const auto row = std::find(names.begin(), names.end(), kOfxImageEffectPluginPropOverlayInteractV1);
    ASSERT_NE(row, names.end());
    EXPECT_EQ(*(row - 1), kOfxImageEffectPluginPropGrouping);
    EXPECT_EQ(*(row + 1), kOfxImageEffectPropSupportedContexts);
    EXPECT_EQ(log[size_t(row - names.begin())].mStatus, kOfxStatOK);
}

// ---- The pattern effect's probes ---------------------------------------------------------

class PatternOverlay : public testing::Test {
protected:
    // Both probes are shown and answer handled; this session loads the pattern bundle instead of
    // linking the entry points.
    PatternOverlay() {
        mSession.SetInt(pattern::kShowProbe1, 1);
        mSession.SetInt(pattern::kShowProbe2, 1);
        mSession.SetInt(pattern::kProbeAnswer, pattern::kHandled);
    }

    ofxhost::Overlay& Overlay() { return *mSession.mOverlay; }
    ofxhost::Interact& Interact() { return *mSession.mInteract; }

    // The log's events, without their records.
    std::vector<std::string> Events() {
        std::vector<std::string> events;
        for (const std::string& line : mSession.Log()) {
            events.push_back(line.substr(0, line.find(" count=")));
        }
        return events;
    }

    overlay_test::PatternSession mSession{[](ofxhost::Host& host) { host.LoadBundle(PATTERN_BUNDLE); }};
};

// Passes when each of the four channels is within 1 of the expected value, which absorbs rounding
// in the rendered colours.
MATCHER_P(Near, expected, "") {
    for (size_t c = 0; c < 4; ++c) {
        if (std::abs(arg[c] - expected[c]) > 1) {
            return false;
        }
    }
    return true;
}

constexpr Rgba kClear{0, 0, 0, 0};
// The viewer background 0.2, 0.4, 0.6 times 255.
constexpr Rgba kBackground{51, 102, 153, 255};
// 0.8 times 255 in each colour channel.
constexpr Rgba kGrey80{204, 204, 204, 255};

// At pixel scale 1 the panels are 300 wide, so x 305 is clear. At scale (2, 0.5) the x extent
// doubles to 600, so x 590 is inside and x 605 clear, and the y extent halves. With probe 1
// hidden, the remaining panel restacks lower, to y 25.
TEST_F(PatternOverlay, ProbePanelsLandAtTheirStackedRectangles) {
    EglCanvas canvas(700, 300);
    const ofxhost::ViewerState viewer{{1.0, 1.0}, {0.2, 0.4, 0.6}};
    ASSERT_EQ(Overlay().Draw(Interact(), viewer), kOfxStatOK);
    EXPECT_THAT(canvas.Pixel(150, 70), Near(kBackground));
    EXPECT_THAT(canvas.Pixel(299, 139), Near(kBackground));
    EXPECT_THAT(canvas.Pixel(150, 165), Near(kGrey80));
    EXPECT_THAT(canvas.Pixel(150, 195), Near(kClear));
    EXPECT_THAT(canvas.Pixel(305, 70), Near(kClear));

    canvas.Clear(0, 0, 0, 0);
    ASSERT_EQ(Overlay().Draw(Interact(), {{2.0, 0.5}, {0.2, 0.4, 0.6}}), kOfxStatOK);
    EXPECT_THAT(canvas.Pixel(590, 60), Near(kBackground));
    EXPECT_THAT(canvas.Pixel(590, 80), Near(kGrey80));
    EXPECT_THAT(canvas.Pixel(150, 100), Near(kClear));
    EXPECT_THAT(canvas.Pixel(605, 10), Near(kClear));

    canvas.Clear(0, 0, 0, 0);
    mSession.SetInt(pattern::kShowProbe1, 0);
    ASSERT_EQ(Overlay().Draw(Interact(), viewer), kOfxStatOK);
    EXPECT_THAT(canvas.Pixel(150, 25), Near(kGrey80));
    EXPECT_THAT(canvas.Pixel(150, 60), Near(kClear));
}

// The Gradient editor follows its Color and show control, the Ramp editor its ramp, each probe
// itself and its show control.
TEST_F(PatternOverlay, TheOverlayFollowsEachEditorsMasters) {
    // Lists the master parameters each shown editor follows, in editor order.
    EXPECT_THAT(Interact().SlaveParams(),
                ElementsAre(pattern::kGradientColor, pattern::kShowGradient, pattern::kRamp, pattern::kProbe1,
                            pattern::kShowProbe1, pattern::kProbe2, pattern::kShowProbe2));
}

// With capture, the two motions and the release all reach probe 2 as drags. The motion after the
// release, with no button held, is a plain move. The first record shows the click's count, its
// modifiers, its context, the panel rectangle 0,140,300,50 and the pen position.
TEST_F(PatternOverlay, ACapturedClickSendsTheDragsAndTheReleaseToItsCaptor) {
    mSession.SetInt(pattern::kProbeAnswer, pattern::kHandled | pattern::kCapture);
    EXPECT_EQ(Overlay().PenDown(Interact(), {10, 150}), kOfxStatOK);
    EXPECT_EQ(Overlay().PenMotion(Interact(), {20, 150}), kOfxStatOK);
    EXPECT_EQ(Overlay().PenMotion(Interact(), {30, 150}), kOfxStatOK);
    EXPECT_EQ(Overlay().PenUp(Interact(), {40, 150}), kOfxStatOK);
    EXPECT_EQ(Overlay().PenMotion(Interact(), {50, 150}), kOfxStatOK);
    EXPECT_THAT(Events(), ElementsAre("2 click", "2 drag", "2 drag", "2 drag", "2 move"));
    const auto log = mSession.Log();
    EXPECT_THAT(log[0], HasSubstr("count=1 modifiers=0 context=0 rect=0,140,300,50 pen=10,150"));
    EXPECT_THAT(log[3], HasSubstr("pen=40,150"));
}

// Handled, the pen-up also answers kOfxStatOK. With answer 0, the pen-down answers
// kOfxStatReplyDefault and the pen-up repeats that answer without reaching any editor.
TEST_F(PatternOverlay, AReleaseWithoutCaptureRepeatsThePenDownsAnswer) {
    EXPECT_EQ(Overlay().PenDown(Interact(), {10, 10}), kOfxStatOK);
    EXPECT_EQ(Overlay().PenUp(Interact(), {10, 10}), kOfxStatOK);
    mSession.SetInt(pattern::kProbeAnswer, 0);
    EXPECT_EQ(Overlay().PenDown(Interact(), {10, 10}), kOfxStatReplyDefault);
    EXPECT_EQ(Overlay().PenUp(Interact(), {10, 10}), kOfxStatReplyDefault);
    // Unhandled, the click went on to the first probe; the releases reached nobody.
    EXPECT_THAT(Events(), ElementsAre("2 click", "2 click", "1 click"));
}

// A plain motion asks for no redraw and leaves the probe log label alone. With kRedraw the host
// gets one redraw and the label's trailing run count goes up by one, for example from "... 4" to
// "... 5".
TEST_F(PatternOverlay, ARedrawAsksTheHostOnceAndUpdatesTheParametersOnce) {
    const std::string before = mSession.Label(pattern::kProbeLog);
    EXPECT_EQ(Overlay().PenMotion(Interact(), {10, 10}), kOfxStatOK);
    EXPECT_EQ(Interact().Redraws(), 0);
    EXPECT_EQ(mSession.Label(pattern::kProbeLog), before);

    mSession.SetInt(pattern::kProbeAnswer, pattern::kHandled | pattern::kRedraw);
    EXPECT_EQ(Overlay().PenMotion(Interact(), {10, 10}), kOfxStatOK);
    EXPECT_EQ(Interact().Redraws(), 1);
    const int runs = std::stoi(before.substr(before.rfind(' ') + 1));
    EXPECT_EQ(mSession.Label(pattern::kProbeLog), std::string(pattern::kProbeLogLabel) + " " + std::to_string(runs + 1));
}

// Control gives 2 and adding Shift gives 3. Both are released when the HeldKeys objects leave
// scope, which gives 0. Alt held by KeyDown gives 4, until LoseFocus clears the held keys. Plain
// character keys and focus events reach no editor and log nothing.
TEST_F(PatternOverlay, HeldModifierKeysReachThePenButKeysThemselvesReachNoEditor) {
    const auto modifiersOfAClick = [&] {
        mSession.ClearLog();
        Overlay().PenDown(Interact(), {10, 10});
        const std::string line = mSession.Log().at(0);
        const auto at = line.find("modifiers=") + 10;
        return std::stoi(line.substr(at));
    };
    {
        const ofxhost::Overlay::HeldKeys control(Overlay(), Interact(), {kOfxKey_Control_L});
        EXPECT_EQ(modifiersOfAClick(), 2);
        const ofxhost::Overlay::HeldKeys shift(Overlay(), Interact(), {kOfxKey_Shift_R});
        EXPECT_EQ(modifiersOfAClick(), 3);
    }
    EXPECT_EQ(modifiersOfAClick(), 0);
    EXPECT_EQ(Overlay().KeyDown(Interact(), kOfxKey_Alt_L), kOfxStatReplyDefault);
    EXPECT_EQ(modifiersOfAClick(), 4);
    EXPECT_EQ(Overlay().LoseFocus(Interact()), kOfxStatReplyDefault);
    EXPECT_EQ(modifiersOfAClick(), 0);

    mSession.ClearLog();
    EXPECT_EQ(Overlay().KeyDown(Interact(), 'a', "a"), kOfxStatReplyDefault);
    EXPECT_EQ(Overlay().KeyRepeat(Interact(), 'a', "a"), kOfxStatReplyDefault);
    EXPECT_EQ(Overlay().KeyUp(Interact(), 'a', "a"), kOfxStatReplyDefault);
    EXPECT_EQ(Overlay().GainFocus(Interact()), kOfxStatReplyDefault);
    EXPECT_TRUE(mSession.Log().empty());
}

// ---- The pattern effect's Ramp and Gradient editors on screen --------------------------------

// The Gradient panel spans y 0..50 and the Ramp panel 50..190; the ramp's flat curve lies at
// y 120 and the gradient's bar at y 17..50, x 6..294.
class PatternEditorsOnScreen : public PatternOverlay {
protected:
    // Hides both probes, shows the Ramp and Gradient editors and starts from the flat ramp.
    PatternEditorsOnScreen() {
        mSession.SetInt(pattern::kShowProbe1, 0);
        mSession.SetInt(pattern::kShowProbe2, 0);
        mSession.SetInt(pattern::kShowRamp, 1);
        mSession.SetInt(pattern::kShowGradient, 1);
        mSession.SetText(pattern::kRamp, kFlatRamp);
    }

    static constexpr const char* kFlatRamp = R"({"interpolation":1,"keys":[[0.0,0.5],[1.0,0.5]],"type":0})";
};

// The ramp panel's fill is the viewer background 0.2, 0.3, 0.4 scaled to 51, 77, 102. The flat
// curve is two pixels thick, at y 119 and y 120, with fill above and below it. Across the bar,
// column i is shaded (i + 0.5) / 287 * 255: i = 0 gives 0, and i = 143 gives 127.5, which rounds
// to 128. x 293 already shows the panel fill.
TEST_F(PatternEditorsOnScreen, ThePanelsCurveAndBarLandWhereTheyShould) {
    EglCanvas canvas(400, 250);
    ASSERT_EQ(Overlay().Draw(Interact(), {{1.0, 1.0}, {0.2, 0.3, 0.4}}), kOfxStatOK);
    const Rgba rampFill{51, 77, 102, 178};
    EXPECT_THAT(canvas.Pixel(3, 100), Near(rampFill));
    EXPECT_THAT(canvas.Pixel(297, 188), Near(rampFill));
    EXPECT_THAT(canvas.Pixel(150, 192), Near(kClear));
    EXPECT_THAT(canvas.Pixel(150, 119), Near(Rgba{178, 178, 178, 255}));
    EXPECT_THAT(canvas.Pixel(150, 120), Near(Rgba{178, 178, 178, 255}));
    EXPECT_THAT(canvas.Pixel(150, 118), Near(rampFill));
    EXPECT_THAT(canvas.Pixel(150, 121), Near(rampFill));
    // The bar's 288 samples shade each column between two of them; the last edge is x 293.
    for (int i = 0; i < 287; ++i) {
        const int grey = static_cast<int>(std::lround((i + 0.5) / 287.0 * 255.0));
        EXPECT_THAT(canvas.Pixel(6 + i, 33), Near(Rgba{grey, grey, grey, 255})) << i;
    }
    EXPECT_THAT(canvas.Pixel(293, 33), Near(Rgba{51, 77, 102, 178}));
}

// The bar at the host's pixel scale: at 1 and 2 one sample per column, each column shaded
// between two of them as ever; at huge scales the Gradient panel covers the canvas and the draw
// succeeds, its colours capped instead of gigabytes (1e6) or an undefined conversion (1e20).
TEST_F(PatternEditorsOnScreen, TheBarDrawsAtAnyPixelScale) {
    // At scale 2 the bar starts at x 12 with 576 samples, and the check stops at the canvas edge,
    // with i = 387 at x 399; the row is 33 * scale, here 66.
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        EglCanvas canvas(400, 250);
        ASSERT_EQ(Overlay().Draw(Interact(), {{double(scale), double(scale)}, {0.2, 0.3, 0.4}}), kOfxStatOK);
        const int left = 6 * scale;
        const int samples = 288 * scale;
        for (int i = 0; i < samples - 1 && left + i < 400; ++i) {
            const int grey = static_cast<int>(std::lround((i + 0.5) / (samples - 1) * 255.0));
            EXPECT_THAT(canvas.Pixel(left + i, 33 * scale), Near(Rgba{grey, grey, grey, 255})) << i;
        }
    }
    // At these scales the Gradient panel covers the whole canvas, so the centre pixel shows the
    // panel fill.
    for (const double scale : {1e6, 1e20}) {
        SCOPED_TRACE(scale);
        EglCanvas canvas(400, 250);
        ASSERT_EQ(Overlay().Draw(Interact(), {{scale, scale}, {0.2, 0.3, 0.4}}), kOfxStatOK);
        EXPECT_THAT(canvas.Pixel(200, 125), Near(Rgba{51, 77, 102, 178}));
    }
}

// Control held through KeyDown makes the pen-down change the interpolation from 1 to 2. After
// KeyUp the ramp is reset, and the next press leaves the interpolation at 1.
TEST_F(PatternEditorsOnScreen, ControlHeldTurnsAClickIntoAnInterpolationChange) {
    EXPECT_EQ(Overlay().KeyDown(Interact(), kOfxKey_Control_R), kOfxStatReplyDefault);
    EXPECT_EQ(Overlay().PenDown(Interact(), {150, 80}), kOfxStatOK);
    EXPECT_EQ(mSession.Text(pattern::kRamp), R"({"interpolation":2,"keys":[[0.0,0.5],[1.0,0.5]],"type":0})");
    EXPECT_EQ(Overlay().KeyUp(Interact(), kOfxKey_Control_R), kOfxStatReplyDefault);
    mSession.SetText(pattern::kRamp, kFlatRamp);
    // Quick after the first, this click may count as a double one and add a key; it never
    // changes the interpolation.
    EXPECT_EQ(Overlay().PenDown(Interact(), {150, 80}), kOfxStatOK);
    EXPECT_THAT(mSession.Text(pattern::kRamp), HasSubstr(R"({"interpolation":1,)"));
}

}  // namespace
