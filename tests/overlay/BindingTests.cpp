// The overlay entry point in process, on the pattern effect: double clicks on a set clock, what
// a failure reports, each failing host call and the instance state's lifetime.

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EglCanvas.h"
#include "PatternEffect.h"
#include "PatternSession.h"
#include "PluginBase/Parameters/Custom/Ramp.h"
#include "PluginBase/Parameters/Interact/InteractBase.h"
#include "PluginBase/Parameters/OFX/InteractEventsOFX.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/PluginBase.h"
#include "PluginBase/ThreadContext.h"
#include "ProbeInteract.h"
#include "desktop/Alert.h"
#include "desktop/ModifierFlags.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using tq::InteractBase;

// The fake clock's current time, which FakeClock hands to the interact code once the fixture
// installs it; the tests move time forward by adding to it.
int64_t gNow = 0;
int64_t FakeClock() { return gNow; }

// Milliseconds on the fake clock, which starts far from the 0 that means "no pen-down".
constexpr int64_t kStart = 1'000'000'000'000;
// One millisecond in the fake clock's units, so a gap of 400 ms advances gNow by 400 * 1'000'000.
constexpr int64_t kMillisecond = 1'000'000;

// Runs the overlay against this binary's own entry points, with only probe 1 shown and answering
// handled. Each test starts at kStart on the fake clock, with alerts discarded and the host logs
// empty.
class Binding : public testing::Test {
protected:
    Binding() {
        // gNow is a global that earlier tests have moved forward, so each test resets it.
        gNow = kStart;
        tq::SetInteractClockForTesting(&FakeClock);
        // Discards alerts during the test; the destructor installs an empty recorder again.
        desktop::SetAlertRecorder([](std::string_view, std::string_view) {});
        mSession.SetInt(pattern::kShowProbe1, 1);
        mSession.SetInt(pattern::kProbeAnswer, pattern::kHandled);
        // Clears the logs so the parameter writes above do not show up in TheMessage, ParamSets or
        // the log checks of any test.
        mSession.mHost.ClearLogs();
    }
    // Uninstalls the fake clock and the alert recorder so that later fixtures do not see this
    // test's globals.
    ~Binding() override {
        tq::SetInteractClockForTesting(nullptr);
        desktop::SetAlertRecorder({});
    }

    // Always presses at (10, 10), with the session's single interact.
    OfxStatus PenDown() { return mSession.mOverlay->PenDown(Interact(), {10, 10}); }
    ofxhost::Interact& Interact() { return *mSession.mInteract; }

    // The one message the host received since the last check.
    ofxhost::MessageRecord TheMessage() {
        const auto messages = mSession.mHost.Messages();
        mSession.mHost.ClearLogs();
        EXPECT_EQ(messages.size(), 1u);
        return messages.empty() ? ofxhost::MessageRecord{} : messages.front();
    }

    // Reads the integer after "count=" on each log line. std::stoi stops at the first non-digit,
    // so "count=2 modifiers=0" gives 2; the + 6 skips the six characters of "count=".
    std::vector<int> ClickCounts() {
        std::vector<int> counts;
        for (const std::string& line : mSession.Log()) {
            const auto at = line.find("count=");
            counts.push_back(std::stoi(line.substr(at + 6)));
        }
        return counts;
    }

    // The session's host is attached to the entry points linked into this test, not to a loaded
    // bundle.
    overlay_test::PatternSession mSession{[](ofxhost::Host& host) { host.Attach(&OfxGetNumberOfPlugins, &OfxGetPlugin); }};
};

// Traces the clicks against a 500 ms window. The first press counts 1. At +400 it counts 2, and
// that double click restarts the count, so +100 counts 1 again. At +600 it counts 1, and at +500
// it counts 2, since exactly 500 still counts. At +1400 it counts 1, and at +501 it counts 1
// because 501 is past the window.
TEST_F(Binding, PenDownsCloserThan501MillisecondsMakeADoubleClickThatResetsTheClock) {
    for (const int64_t gap : {0, 400, 100, 600, 500, 1400, 501}) {
        gNow += gap * kMillisecond;
        EXPECT_EQ(PenDown(), kOfxStatOK) << gap;
    }
    EXPECT_THAT(ClickCounts(), ElementsAre(1, 2, 1, 1, 2, 1, 1));
}

// Each kind of value the probe can throw: the status the pen-down answers with and the text the
// host receives. A thrown exception or int answers with the code its text names. A runtime error
// or anything else answers with one shared generic status.
TEST_F(Binding, AFailureIsShownOnTheInstanceAndAnsweredWithItsStatus) {
    const struct {
        int mAnswer;
        OfxStatus mStatus;
        std::string mText;
    } cases[] = {
        {pattern::kThrowException, 9, "\"The probe was asked to fail.\" and code kOfxStatErrBadHandle"},
        {pattern::kThrowRuntimeError, 3, "Unexpected exception with message \"The probe was asked to fail.\""},
        {pattern::kThrowInt, 5, "Unexpected exception with code kOfxStatErrUnsupported"},
        {pattern::kThrowOther, 3, "Unexpected exception"},
    };
    for (const auto& c : cases) {
        mSession.SetInt(pattern::kProbeAnswer, c.mAnswer);
        EXPECT_EQ(PenDown(), c.mStatus) << c.mText;
        const auto message = TheMessage();
        EXPECT_THAT(message.mText, HasSubstr(c.mText));
        // The message is addressed to the effect instance, not sent with a null handle.
        EXPECT_EQ(message.mHandle, mSession.mInstance->Handle()) << c.mText;
        EXPECT_EQ(message.mType, kOfxMessageError);
        // The thread context the binding enters is unwound again, even though the editor threw.
        EXPECT_EQ(tq::ThreadContext::Depth(), 0u);
    }
}

// Each host call the binding makes, refused: its status, its text, and whose handle the
// message carries (none before the effect instance is read).
TEST_F(Binding, EachRefusedHostCallIsReportedWithItsText) {
    // The canvas lives for the whole loop, so every draw case runs while it exists.
    overlay_test::EglCanvas canvas(8, 8);
    ofxhost::Overlay& overlay = *mSession.mOverlay;
    ofxhost::Effect& instance = *mSession.mInstance;
    ofxhost::Host& host = mSession.mHost;
    // Arms the host to refuse the named function once, with kOfxStatErrBadHandle, letting `after`
    // calls through first. With after = 1, CreateInstance gets past its first
    // interactGetPropertySet and fails on the second, which gives a different quoted call.
    const auto call = [&](const char* function, int after = 0) {
        return [&host, function, after] {
            host.FailFunction(function, kOfxStatErrBadHandle, ofxhost::Times::Once, after);
        };
    };
    // Arms the host to refuse one read of the named property.
    const auto property = [&](const char* name) {
        return [&host, name] { host.FailPropertyGet(name, kOfxStatErrBadHandle, ofxhost::Times::Once); };
    };
    const auto draw = [&] { return overlay.Draw(Interact()); };
    const auto create = [&] { return overlay.CreateInstance(instance); };
    // Each case lists the fault to arm and the action that meets it. It also gives the failing
    // call as the message quotes it, and whether the message carries the instance handle.
    const struct {
        std::function<void()> mFault;
        std::function<OfxStatus()> mAction;
        const char* mText;
        bool mOnInstance;
    } cases[] = {
        {call("interactGetPropertySet"), draw,
         "Failed to call GetPluginBase().GetInteractHost()->interactGetPropertySet( interact, &props)", false},
        {property(kOfxPropEffectInstance), draw,
         "Failed to call GetPluginBase().GetPropHost()->propGetPointer( props, kOfxPropEffectInstance, 0, &effect)",
         false},
        {property(kOfxPropInstanceData), draw,
         "Failed to call GetPluginBase().GetPropHost()->propGetPointer( props, kOfxPropInstanceData, 0, "
         "reinterpret_cast<void**>(&interactEvents))",
         true},
        {property(kOfxInteractPropBackgroundColour), draw,
         "Failed to call propHost->propGetDoubleN( inArgs, kOfxInteractPropBackgroundColour, 3, bgColor)", true},
        {property(kOfxInteractPropPixelScale), draw,
         "Failed to call tq::GetPluginBase().GetPropHost()->propGetDoubleN( tq::InArgs(), "
         "kOfxInteractPropPixelScale, 2, pixelScale)",
         true},
        {property(kOfxInteractPropPenPosition), [&] { return overlay.PenMotion(Interact(), {1, 1}); },
         "Failed to call tq::GetPluginBase().GetPropHost()->propGetDoubleN( tq::InArgs(), "
         "kOfxInteractPropPenPosition, 2, penPosition)",
         true},
        {call("paramSetValue"), [&] { return PenDown(); },
         "Failed to call mParamHost->paramSetValue(GetHandle(desc), str.c_str())", true},
        {call("propSetPointer"), create,
         "Failed to call GetPluginBase().GetPropHost()->propSetPointer( props, kOfxPropInstanceData, 0, "
         "interactEvents)",
         true},
        {call("interactGetPropertySet", 1), create,
         "Failed to call interactHost->interactGetPropertySet(interactInstance, &props)", true},
        {call("propSetString"), create,
         "Failed to call propHost->propSetString(interactProps, kOfxInteractPropSlaveToParam, slaveToParamInd, "
         "masterDesc.mStrId.c_str())",
         true},
    };
    // Each fault is armed just before its action and is used up by it (Times::Once), so it does
    // not reach the next case.
    for (const auto& c : cases) {
        c.mFault();
        EXPECT_EQ(c.mAction(), kOfxStatErrBadHandle) << c.mText;
        const auto message = TheMessage();
        // The text has the form: the failing call in quotes, followed by "and code" and the status
        // name.
        EXPECT_THAT(message.mText, HasSubstr(std::string("\"") + c.mText + "\" and code kOfxStatErrBadHandle"));
        // The first two draw cases fail while reading the effect instance itself, so there is no
        // handle to address yet and the message goes out with null.
        EXPECT_EQ(message.mHandle, c.mOnInstance ? static_cast<void*>(instance.Handle()) : nullptr) << c.mText;
    }
}

// CreateInstance fails on its second interactGetPropertySet, yet the instance data is already set.
// Draw and pen-down then answer kOfxStatReplyDefault without logging or messaging, and destroy
// still succeeds.
TEST_F(Binding, AnInstanceWhoseCreationFailedAnswersNotHandledUntilDestroyed) {
    ofxhost::Interact* broken = nullptr;
    mSession.mHost.FailFunction("interactGetPropertySet", kOfxStatErrBadHandle, ofxhost::Times::Once, 1);
    EXPECT_EQ(mSession.mOverlay->CreateInstance(*mSession.mInstance, &broken), kOfxStatErrBadHandle);
    ASSERT_NE(broken->Props().Pointer(kOfxPropInstanceData), nullptr);
    // Drops the creation failure's own message so that the emptiness check below sees only what
    // Draw and PenDown produce.
    mSession.mHost.ClearLogs();
    EXPECT_EQ(mSession.mOverlay->Draw(*broken), kOfxStatReplyDefault);
    EXPECT_EQ(mSession.mOverlay->PenDown(*broken, {10, 10}), kOfxStatReplyDefault);
    EXPECT_TRUE(mSession.Log().empty());
    EXPECT_TRUE(mSession.mHost.Messages().empty());
    EXPECT_EQ(mSession.mOverlay->DestroyInstance(*broken), kOfxStatOK);
}

// With propSetString refused, no master parameter is declared, and the instance draws nothing
// through any editor.
TEST_F(Binding, AnInstanceWhoseMastersWereRefusedKeepsNoEditors) {
    ofxhost::Interact* broken = nullptr;
    mSession.mHost.FailFunction("propSetString", kOfxStatErrBadHandle, ofxhost::Times::Once);
    EXPECT_EQ(mSession.mOverlay->CreateInstance(*mSession.mInstance, &broken), kOfxStatErrBadHandle);
    mSession.mHost.ClearLogs();
    EXPECT_EQ(mSession.mOverlay->Draw(*broken), kOfxStatReplyDefault);
    EXPECT_TRUE(mSession.Log().empty());
    EXPECT_EQ(mSession.mOverlay->DestroyInstance(*broken), kOfxStatOK);
}

// Destroying through the action clears kOfxPropInstanceData on the interact. Later draws and
// pen-downs find no state and answer kOfxStatReplyDefault.
TEST_F(Binding, ADestroyedInstanceLeavesNoStateBehind) {
    ofxhost::Interact& interact = Interact();
    EXPECT_EQ(mSession.mOverlay->CallAction(kOfxActionDestroyInstance, interact), kOfxStatOK);
    EXPECT_EQ(interact.Props().Pointer(kOfxPropInstanceData), nullptr);
    EXPECT_EQ(mSession.mOverlay->Draw(interact), kOfxStatReplyDefault);
    EXPECT_EQ(PenDown(), kOfxStatReplyDefault);
    EXPECT_TRUE(mSession.Log().empty());
}

// A release whose last drag step fails ends the capture all the same: the next motion is a
// hover, not a drag with no button held.
TEST_F(Binding, AFailingReleaseEndsTheCapture) {
    // kCapture makes the probe capture the pen, so the pen-up below goes to it as a drag step.
    mSession.SetInt(pattern::kProbeAnswer, pattern::kHandled | pattern::kCapture);
    EXPECT_EQ(PenDown(), kOfxStatOK);
    mSession.SetInt(pattern::kProbeAnswer, pattern::kThrowException);
    // The release answers with the thrown exception's status, the same 9 as in the failure cases
    // above.
    EXPECT_EQ(mSession.mOverlay->PenUp(Interact(), {20, 20}), 9);
    mSession.SetInt(pattern::kProbeAnswer, pattern::kHandled);
    mSession.ClearLog();
    // The probe answers handled again and the log is empty, so the one line checked below comes
    // from this motion alone.
    EXPECT_EQ(mSession.mOverlay->PenMotion(Interact(), {30, 30}), kOfxStatOK);
    ASSERT_EQ(mSession.Log().size(), 1u);
    EXPECT_THAT(mSession.Log()[0], HasSubstr("1 move"));
}

// An editor naming parameters that do not exist: -1 ("none") is skipped with the slave indices
// kept consecutive; an index past the description list fails the creation.
class MastersEditor : public InteractBase {
public:
    // An editor that draws and handles nothing; it exists only to report the master indexes it was
    // given.
    explicit MastersEditor(std::vector<int> masters) : mMasters(std::move(masters)) {}
    bool Draw(const tq::ParameterCurrentValueGetter&, const CommonInfo&, const tq::ui::Graphics&) override {
        return false;
    }
    MouseResult MouseClick(const tq::ParameterCurrentValueGetter&, const tq::ParameterValueSetter&, const InputInfo&,
                           int) override {
        return {};
    }
    MouseResult MouseMove(const tq::ParameterCurrentValueGetter&, const tq::ParameterValueSetter&,
                          const InputInfo&) override {
        return {};
    }
    MouseResult MouseLeave(const tq::ParameterCurrentValueGetter&, const tq::ParameterValueSetter&,
                           const InputInfo&) override {
        return {};
    }
    MouseResult MouseDrag(const tq::ParameterCurrentValueGetter&, const tq::ParameterValueSetter&,
                          const InputInfo&) override {
        return {};
    }
    // Indexes into the plug-in's parameter description list. Here -1 is skipped, and an index past
    // the end makes the creation fail.
    std::vector<int> GetMasterDescriptionIndexes() const override { return mMasters; }

private:
    std::vector<int> mMasters;
};

// The extra editor is pushed onto the global creators and popped right after the creation, even
// when the creation fails, so that no later creation in the process sees it.
TEST_F(Binding, SlavesSkipNoneAndAnIndexPastTheListFailsTheCreation) {
    auto& creators = tq::GetPluginBase().GetParametersManagerBase().GetGlobalInteractCreators();
    const auto withMasters = [&](std::vector<int> masters) {
        creators.push_back([masters] { return tq::UniquePtr<InteractBase>(tq::MakeUnique<MastersEditor>(masters)); });
        ofxhost::Interact* interact = nullptr;
        const OfxStatus status = mSession.mOverlay->CreateInstance(*mSession.mInstance, &interact);
        creators.pop_back();
        return std::pair{status, interact->SlaveParams()};
    };
    // With {-1, 1, -1, 2}, the two -1 entries add no slaves. Indexes 1 and 2 add the last two
    // strings, after those of the editors already registered, and the indices stay consecutive.
    const auto [status, slaves] = withMasters({-1, 1, -1, 2});
    EXPECT_EQ(status, kOfxStatOK);
    EXPECT_THAT(slaves, ElementsAre("21", "22", "12", "15", "14", "17", "16", "2", "3"));

    mSession.mHost.ClearLogs();
    // Index 1000 lies past the description list. The creation answers kOfxStatErrUnknown, and the
    // message reports an unexpected exception that carries a message.
    EXPECT_EQ(withMasters({1000}).first, kOfxStatErrUnknown);
    EXPECT_THAT(TheMessage().mText, HasSubstr("Unexpected exception with message \""));
}

// ---- The pattern effect's Ramp and Gradient editors, driven by the host --------------------

// The Gradient panel spans y 0..50 and the Ramp panel 50..190: the ramp's plot starts at
// (6, 56) and is 288 x 128, its flat curve at y 120; the gradient's bar spans x 6..294.
class PatternEditors : public Binding {
protected:
    // Hides the probe and shows the two editors. The ramp is flat, with keys at 0 and 1 both at
    // 0.5, and the gradient runs from black to white. The modifier flags are global, so they are
    // reset here and in the destructor, and a test that holds Command cannot affect the next one.
    PatternEditors() {
        mSession.SetInt(pattern::kShowProbe1, 0);
        mSession.SetInt(pattern::kShowRamp, 1);
        mSession.SetInt(pattern::kShowGradient, 1);
        mSession.SetText(pattern::kRamp, R"({"interpolation":1,"keys":[[0.0,0.5],[1.0,0.5]],"type":0})");
        mSession.SetText(pattern::kGradient, R"({"keys":[[0.0,{"color":[0.0,0.0,0.0],"type":0}],)"
                                             R"([1.0,{"color":[1.0,1.0,1.0],"type":0}]]})");
        desktop::SetModifierFlags(0);
        mSession.mHost.ClearLogs();
    }
    ~PatternEditors() override { desktop::SetModifierFlags(0); }

    OfxStatus Down(double x, double y) { return mSession.mOverlay->PenDown(Interact(), {x, y}); }
    OfxStatus Motion(double x, double y) { return mSession.mOverlay->PenMotion(Interact(), {x, y}); }
    OfxStatus Up(double x, double y) { return mSession.mOverlay->PenUp(Interact(), {x, y}); }

    // The paramSetValue calls since the last check, as "name value".
    std::vector<std::string> TakeWrites() {
        std::vector<std::string> writes;
        for (const auto& record : mSession.mHost.ParamSets()) {
            writes.push_back(record.mName + " " + record.mValue);
        }
        mSession.mHost.ClearLogs();
        return writes;
    }
    // Reads the first value of the Color parameter's kOfxParamPropEnabled; at(0) throws if the
    // property is empty.
    int ColorEnabled() { return mSession.mInstance->GetParam(pattern::kGradientColor).Props().Ints(kOfxParamPropEnabled).at(0); }
};

// Two presses 400 ms apart at one point on the plot add a third key; 600 ms apart they leave two
// keys. Each round resets the ramp and first moves the clock 10 s ahead, so the previous round's
// last press cannot pair with this round's first.
TEST_F(PatternEditors, QuickPenDownsOnTheRampPlotAddAKey) {
    for (const auto& [gap, keys] : {std::pair{400, 3u}, {600, 2u}}) {
        mSession.SetText(pattern::kRamp, R"({"interpolation":1,"keys":[[0.0,0.5],[1.0,0.5]],"type":0})");
        gNow += 10'000 * kMillisecond;
        EXPECT_EQ(Down(150, 80), kOfxStatOK);
        EXPECT_EQ(Up(150, 80), kOfxStatOK);
        gNow += gap * kMillisecond;
        EXPECT_EQ(Down(150, 80), kOfxStatOK);
        tq::Ramp ramp;
        ramp.FromString(mSession.Text(pattern::kRamp));
        EXPECT_EQ(ramp.mKeys.size(), keys) << gap;
    }
}

// The press at (6, 120) grabs the key at 0, at the plot's left edge on the flat curve. Each of the
// two motions and the release writes the ramp, giving three writes. The release at x 150 puts the
// key at (150 - 6) / 288 = 0.5. The motion after the release writes nothing because the capture
// has ended.
TEST_F(PatternEditors, ADraggedRampKeyIsWrittenAtEachStepAndAtTheRelease) {
    EXPECT_EQ(Down(6, 120), kOfxStatOK);
    EXPECT_EQ(Motion(50, 120), kOfxStatOK);
    EXPECT_EQ(Motion(100, 120), kOfxStatOK);
    EXPECT_EQ(Up(150, 120), kOfxStatOK);
    const auto writes = TakeWrites();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes.back(), std::string(pattern::kRamp) + R"( {"interpolation":1,"keys":[[0.5,0.5],[1.0,0.5]],"type":0})");
    EXPECT_EQ(Motion(200, 120), kOfxStatOK);
    EXPECT_TRUE(TakeWrites().empty());
}

// With Command held, a press on the plot steps the interpolation from 1 to 2 in a single write. It
// takes no capture, so the motion that follows writes nothing.
TEST_F(PatternEditors, CommandHeldCyclesTheInterpolationWithoutCapture) {
    desktop::SetModifierFlags(desktop::kModifierCommand);
    EXPECT_EQ(Down(150, 80), kOfxStatOK);
    EXPECT_THAT(TakeWrites(), ElementsAre(std::string(pattern::kRamp) +
                                          R"( {"interpolation":2,"keys":[[0.0,0.5],[1.0,0.5]],"type":0})"));
    EXPECT_EQ(Motion(160, 80), kOfxStatOK);
    EXPECT_TRUE(TakeWrites().empty());
}

// x 294 is the bar's right end, so the press selects the white key at 1.0. The Color value is
// written first and then the gradient with "interactInfo":1, and Color is enabled. Dragging the
// key off the panel to y -10 and releasing there removes it. This leaves one black key, clears
// interactInfo and disables Color.
TEST_F(PatternEditors, ASelectedGradientKeySetsTheColorFirstAndEnablesIt) {
    EXPECT_EQ(Down(294, 30), kOfxStatOK);
    const auto writes = TakeWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], std::string(pattern::kGradientColor) + " 1 1 1");
    EXPECT_THAT(writes[1], HasSubstr(R"("interactInfo":1)"));
    EXPECT_EQ(ColorEnabled(), 1);

    EXPECT_EQ(Motion(294, -10), kOfxStatOK);
    EXPECT_EQ(Up(294, -10), kOfxStatOK);
    EXPECT_EQ(mSession.Text(pattern::kGradient), R"({"keys":[[0.0,{"color":[0.0,0.0,0.0],"type":0}]]})");
    EXPECT_EQ(ColorEnabled(), 0);
}

// Once key 1 is selected, a user edit of Color that reaches the plug-in through InstanceChanged
// recolours that key to blue, and interactInfo stays 1.
TEST_F(PatternEditors, AUserEditOfTheColorRecoloursTheActiveKey) {
    EXPECT_EQ(Down(294, 30), kOfxStatOK);
    mSession.mInstance->GetParam(pattern::kGradientColor).SetValue({.mDoubles = {0.0, 0.0, 1.0}});
    EXPECT_EQ(mSession.mHost.InstanceChanged(*mSession.mInstance, kOfxChangeUserEdited, kOfxTypeParameter,
                                             pattern::kGradientColor),
              kOfxStatOK);
    EXPECT_EQ(mSession.Text(pattern::kGradient), R"({"interactInfo":1,"keys":[[0.0,{"color":[0.0,0.0,0.0],"type":0}],)"
                                                 R"([1.0,{"color":[0.0,0.0,1.0],"type":0}]]})");
}

}  // namespace
