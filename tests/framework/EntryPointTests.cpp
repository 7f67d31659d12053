// The framework's entry points, dispatch, action context and error rule, in process with the
// spy effect.

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PluginBase/Exception.h"
#include "PluginBase/ThreadContext.h"
#include "SpyEffect.h"
#include "desktop/Alert.h"
#include "ofxhost/Host.h"

namespace {

// Tests the exported entry points and the framework's action dispatch against the spy effect in
// the same process. The plug-in record is built from the spy's hooks and is returned, as the same
// pointer, for index 0 only. Through an ofxhost::Host, a throw of any type inside load or describe
// becomes a returned status. It also becomes exactly one error message to the host's message
// suite, carrying the action's handle, while the alert recorder captures the same text under the
// plug-in's title. Dispatch answers kOfxStatReplyDefault, without touching the host, for every
// action name it does not handle exactly, and the context depth is back to zero after each call.
TEST(EntryPoints, RecordComesFromTheHooks) {
    EXPECT_EQ(OfxGetNumberOfPlugins(), 1);
    OfxPlugin* plugin = OfxGetPlugin(0);
    ASSERT_NE(plugin, nullptr);
    EXPECT_STREQ(plugin->pluginApi, "OfxImageEffectPluginAPI");
    EXPECT_EQ(plugin->apiVersion, 1);
    EXPECT_STREQ(plugin->pluginIdentifier, "org.nimbrel.tests.Spy");
    EXPECT_EQ(plugin->pluginVersionMajor, 2u);
    EXPECT_EQ(plugin->pluginVersionMinor, 7u);
    // A second call returns the same record pointer, not a new record.
    EXPECT_EQ(OfxGetPlugin(0), plugin);
    // An index past the single plug-in and a negative index both yield null.
    EXPECT_EQ(OfxGetPlugin(1), nullptr);
    EXPECT_EQ(OfxGetPlugin(-1), nullptr);
}

TEST(EntryPoints, LoadAndDescribeInProcess) {
    ofxhost::Host host;
    host.Attach(&OfxGetNumberOfPlugins, &OfxGetPlugin);
    EXPECT_EQ(host.Load(), kOfxStatOK);
    EXPECT_EQ(host.Describe(), kOfxStatOK);
    // Depth back at zero shows that the context pushed for each host call was popped when the call
    // returned.
    EXPECT_EQ(tq::ThreadContext::Depth(), 0u);
}

// Each test attaches a fresh host to the one plug-in object of this program and records the
// alerts instead of writing them.
class SpyTest : public testing::Test {
protected:
    // The recorder lambda captures this, so the destructor clears it before mAlerts is destroyed.
    SpyTest() {
        mHost.Attach(&OfxGetNumberOfPlugins, &OfxGetPlugin);
        desktop::SetAlertRecorder([this](std::string_view title, std::string_view text) {
            mAlerts.emplace_back(std::string(title) + ": " + std::string(text));
        });
    }
    ~SpyTest() override {
        desktop::SetAlertRecorder({});
        // The spy is shared by every test, so its hooks and its edited host description are reset
        // here for the next test.
        spy::GetSpy().mAfterLoad = nullptr;
        spy::GetSpy().mOnDescribe = nullptr;
        spy::GetSpy().EditHostDescription() = {};
    }

    ofxhost::Host mHost;
    std::vector<std::string> mAlerts;
};

// One way of throwing, with the status the entry point must return for it and the text it must
// send.
struct ThrowCase {
    const char* mName;
    std::function<void()> mThrow;
    OfxStatus mStatus;
    std::string mText;
};

// The statuses show the mapping. A tq::Exception keeps its own code (4) and text. A
// std::runtime_error or a double becomes 3, kOfxStatErrUnknown. A thrown int is returned as the
// status itself, named when it has a name (5, 14) and printed as digits otherwise (15).
std::vector<ThrowCase> ThrowCases() {
    const tq::Exception exception("dir/Thrower.cpp", 7, "Thrower", kOfxStatErrMissingHostFeature, "gone");
    return {
        {"tq::Exception", [exception] { throw exception; }, 4, exception.what()},
        {"std::runtime_error", [] { throw std::runtime_error("boom"); }, 3,
         "Unexpected exception with message \"boom\""},
        {"int 5", [] { throw 5; }, 5, "Unexpected exception with code kOfxStatErrUnsupported"},
        {"int 14", [] { throw 14; }, 14, "Unexpected exception with code kOfxStatReplyDefault"},
        {"int 15", [] { throw 15; }, 15, "Unexpected exception with code 15"},
        {"double", [] { throw 2.5; }, 3, "Unexpected exception"},
    };
}

TEST_F(SpyTest, FailureInLoadReachesTheMessageSuiteOnceWithNullHandle) {
    for (const ThrowCase& c : ThrowCases()) {
        // Logs and alerts are cleared for each case, so the count of one message belongs to that
        // case alone.
        mHost.ClearLogs();
        mAlerts.clear();
        size_t depthInside = 0;
        spy::GetSpy().mAfterLoad = [&] {
            // Read inside the hook: during load the context holds one entry, and the message that
            // follows carries a null handle.
            depthInside = tq::ThreadContext::Depth();
            c.mThrow();
        };
        EXPECT_EQ(mHost.Load(), c.mStatus) << c.mName;
        EXPECT_EQ(depthInside, 1u) << c.mName;
        EXPECT_EQ(tq::ThreadContext::Depth(), 0u) << c.mName;
        const auto messages = mHost.Messages();
        ASSERT_EQ(messages.size(), 1u) << c.mName;
        EXPECT_EQ(messages[0].mHandle, nullptr);
        EXPECT_EQ(messages[0].mType, kOfxMessageError);
        EXPECT_EQ(messages[0].mId, "");
        EXPECT_EQ(messages[0].mText, c.mText) << c.mName;
        // The same text reaches the alert recorder prefixed with the plug-in's title, so a failure
        // is both sent to the host and alerted.
        EXPECT_EQ(mAlerts, std::vector<std::string>{"Spy: " + c.mText}) << c.mName;
    }
}

TEST_F(SpyTest, FailureInDescribeReachesTheMessageSuiteOnceWithDescriptorHandle) {
    // One loaded host is reused for all cases, with only its logs cleared between them.
    ASSERT_EQ(mHost.Load(), kOfxStatOK);
    for (const ThrowCase& c : ThrowCases()) {
        mHost.ClearLogs();
        spy::GetSpy().mOnDescribe = c.mThrow;
        EXPECT_EQ(mHost.Describe(), c.mStatus) << c.mName;
        EXPECT_EQ(tq::ThreadContext::Depth(), 0u) << c.mName;
        const auto messages = mHost.Messages();
        ASSERT_EQ(messages.size(), 1u) << c.mName;
        // For describe, the message is tied to the descriptor handle the host passed in.
        EXPECT_EQ(messages[0].mHandle, mHost.Descriptor().Handle());
        EXPECT_EQ(messages[0].mText, c.mText) << c.mName;
    }
}

TEST_F(SpyTest, DispatchMatchesActionNamesExactly) {
    // These are names that differ by case, by a suffix or by a trailing space, the empty name, and
    // standard actions the spy does not implement.
    const char* unhandled[] = {
        "ofxActionLoad", "OfxActionload", "OfxActionLoadX", "OfxActionDescribe ", "",
        kOfxActionBeginInstanceChanged, kOfxActionEndInstanceChanged, kOfxImageEffectActionBeginSequenceRender,
        kOfxImageEffectActionEndSequenceRender, kOfxImageEffectActionIsIdentity, kOfxImageEffectActionGetTimeDomain,
        kOfxImageEffectActionGetFramesNeeded, kOfxImageEffectActionGetRegionsOfInterest, kOfxActionPurgeCaches,
        kOfxActionSyncPrivateData,
    };
    for (const char* action : unhandled) {
        EXPECT_EQ(mHost.CallAction(action, mHost.Descriptor().Handle()), kOfxStatReplyDefault) << action;
    }
    // A null action name with a null handle also gets the default reply.
    EXPECT_EQ(mHost.CallAction(nullptr, nullptr), kOfxStatReplyDefault);
    // Empty logs show that no unhandled action fetched a suite or read or wrote a property.
    EXPECT_TRUE(mHost.FetchLog().empty());
    EXPECT_TRUE(mHost.PropertyLog().empty());
    // The clip-preferences action is handled, so the other names were turned away by exact name
    // and not all at once.
    EXPECT_EQ(mHost.CallAction(kOfxImageEffectActionGetClipPreferences, mHost.Descriptor().Handle()), kOfxStatOK);
}

}  // namespace
