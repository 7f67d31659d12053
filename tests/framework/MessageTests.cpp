// How a message reaches the user: the host's message suite, the native alert, or both,
// depending on the host kind and on whether the host gave a message suite.

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PluginBase/PluginHooks.h"
#include "SpyEffect.h"
#include "desktop/Alert.h"
#include "ofxhost/Host.h"

namespace {

using MessageType = tq::PluginBaseCommon::MessageType;

struct Alert {
    std::string mTitle;
    std::string mText;
};

// A host attached to the spy, loaded, then told which kind it is; alerts are recorded.
class MessageSession {
public:
    // WithholdSuite comes before Load, so the load already runs without the message suite. The
    // kind is written into the spy's host description after Load, and ClearLogs drops the load's
    // traffic so that Messages() later holds only what a test triggers.
    MessageSession(tq::HostKind kind, bool withMessageSuite) {
        mHost.Attach(&OfxGetNumberOfPlugins, &OfxGetPlugin);
        if (!withMessageSuite) {
            mHost.WithholdSuite(kOfxMessageSuite, 1);
        }
        EXPECT_EQ(mHost.Load(), kOfxStatOK);
        spy::GetSpy().EditHostDescription().mHostKind = kind;
        mHost.ClearLogs();
        // The recorder captures this, so a session must stay where it was built; the destructor
        // removes the recorder before mAlerts is destroyed.
        desktop::SetAlertRecorder([this](std::string_view title, std::string_view text) {
            mAlerts.push_back({std::string(title), std::string(text)});
        });
    }
    // Both resets act on process-wide state: without them the next session would inherit this host
    // kind and a recorder writing into a destroyed vector.
    ~MessageSession() {
        desktop::SetAlertRecorder({});
        spy::GetSpy().EditHostDescription() = {};
    }

    ofxhost::Host mHost;
    std::vector<Alert> mAlerts;
};

// Each row gets a fresh session. As the table reads, a host with a suite always gets the message
// through the suite, and the alert is added except for HostKind::Nuke; a host without a suite gets
// only the alert, whatever its kind.
TEST(ShowMessage, RoutesByHostKindAndMessageSuite) {
    const struct {
        const char* mName;
        tq::HostKind mKind;
        bool mMessageSuite;
        bool mToSuite;
        bool mToAlert;
    } routes[] = {
        {"generic with suite", tq::HostKind::Generic, true, true, true},
        {"generic without suite", tq::HostKind::Generic, false, false, true},
        {"nuke with suite", tq::HostKind::Nuke, true, true, false},
        {"nuke without suite", tq::HostKind::Nuke, false, false, true},
        {"resolve with suite", tq::HostKind::DaVinciResolve, true, true, true},
    };
    for (const auto& route : routes) {
        MessageSession session(route.mKind, route.mMessageSuite);
        spy::GetSpy().ShowMessage("Disk full", MessageType::Warning);

        const auto messages = session.mHost.Messages();
        ASSERT_EQ(messages.size(), route.mToSuite ? 1u : 0u) << route.mName;
        if (route.mToSuite) {
            // The message is posted with no instance handle and an empty id, and the Warning type
            // maps to its OFX type string.
            EXPECT_EQ(messages[0].mHandle, nullptr) << route.mName;
            EXPECT_EQ(messages[0].mType, kOfxMessageWarning) << route.mName;
            EXPECT_EQ(messages[0].mId, "") << route.mName;
            EXPECT_EQ(messages[0].mText, "Disk full") << route.mName;
        }
        ASSERT_EQ(session.mAlerts.size(), route.mToAlert ? 1u : 0u) << route.mName;
        if (route.mToAlert) {
            EXPECT_EQ(session.mAlerts[0].mText, "Disk full") << route.mName;
        }
    }
}

// HostKind::Nuke with a suite is used so that every message lands in the suite log and none
// becomes an alert. The cast value 9 matches no listed type and is expected to fall back to the
// plain message type, like Message.
TEST(ShowMessage, NamesEachMessageType) {
    MessageSession session(tq::HostKind::Nuke, true);
    const MessageType types[] = {MessageType::Fatal, MessageType::Error, MessageType::Warning, MessageType::Message,
                                 static_cast<MessageType>(9)};
    for (const MessageType type : types) {
        spy::GetSpy().ShowMessage("text", type);
    }
    std::vector<std::string> names;
    for (const auto& message : session.mHost.Messages()) {
        names.push_back(message.mType);
    }
    EXPECT_EQ(names, (std::vector<std::string>{kOfxMessageFatal, kOfxMessageError, kOfxMessageWarning,
                                               kOfxMessageMessage, kOfxMessageMessage}));
}

// The text must travel as data, not as a printf-style format: conversion specifiers, %n included,
// must reach both the suite and the alert unchanged.
TEST(ShowMessage, PassesPercentSignsThroughUnchanged) {
    MessageSession session(tq::HostKind::Generic, true);
    spy::GetSpy().ShowMessage("100%d %s %n done", MessageType::Error);
    const auto messages = session.mHost.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].mText, "100%d %s %n done");
    ASSERT_EQ(session.mAlerts.size(), 1u);
    EXPECT_EQ(session.mAlerts[0].mText, "100%d %s %n done");
}

// Without a suite the alert is the only output, and its title is the plugin name from the hooks,
// which the spy sets to "Spy".
TEST(ShowMessage, AlertIsTitledWithTheEffectName) {
    MessageSession session(tq::HostKind::Generic, false);
    spy::GetSpy().ShowMessage("text", MessageType::Message);
    ASSERT_EQ(session.mAlerts.size(), 1u);
    EXPECT_EQ(session.mAlerts[0].mTitle, tq::GetPluginName());
    EXPECT_EQ(session.mAlerts[0].mTitle, "Spy");
}

// The session's recorder is replaced with one that throws. ShowMessage must absorb that, write the
// plugin name and the text to standard error instead, and still post once to the suite.
TEST(ShowMessage, SurvivesAThrowingAlertRecorder) {
    MessageSession session(tq::HostKind::Generic, true);
    desktop::SetAlertRecorder([](std::string_view, std::string_view) { throw std::runtime_error("recorder"); });
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(spy::GetSpy().ShowMessage("still shown", MessageType::Error));
    const std::string standardError = testing::internal::GetCapturedStderr();
    EXPECT_NE(standardError.find("Spy: still shown"), std::string::npos) << standardError;
    EXPECT_EQ(session.mHost.Messages().size(), 1u);
}

// FailFunction makes the suite's message call return an error status; on HostKind::Nuke that
// status must be neither thrown nor answered with a fallback alert.
TEST(ShowMessage, IgnoresTheMessageSuiteStatus) {
    MessageSession session(tq::HostKind::Nuke, true);
    session.mHost.FailFunction("message", kOfxStatErrUnknown);
    EXPECT_NO_THROW(spy::GetSpy().ShowMessage("text", MessageType::Error));
    EXPECT_TRUE(session.mAlerts.empty());
}

}  // namespace
