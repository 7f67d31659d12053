// The host description and the host services of the plug-in object, driven against the
// ofxhost host with the spy effect.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PluginBase/Exception.h"
#include "PluginBase/Misc/RotationMatrices.h"
#include "PluginBase/Parameters/SpatialValues.h"
#include "PluginBase/ThreadContext.h"
#include "SpyEffect.h"
#include "desktop/Alert.h"
#include "ofxhost/Host.h"

namespace {

using Description = tq::PluginBaseOFX::HostDescription;
using tq::HostKind;
using tq::NativeOrigin;

// Tests how the plug-in object reads the host description at load and how its host services
// behave, with most cases driving a fresh ofxhost host attached to the program's single plug-in
// object. LoadedHost wraps one such host: it records alerts, loads the plug-in and returns the
// spy's description, and on request makes a filter instance whose handle tests push as the thread
// context. Host naming, origin, capabilities, failed reads, the global-settings suite, rotation,
// messages, scene size, progress and undo groups are each checked against what the host was told
// to report or to fail. ExceptionText runs an action and returns the thrown tq::Exception text,
// and optionally its code, or "no exception".
std::string ExceptionText(const std::function<void()>& action, int* code = nullptr) {
    try {
        action();
    } catch (const tq::Exception& error) {
        if (code) {
            *code = error.GetCode();
        }
        return error.what();
    }
    return "no exception";
}

// One host of a table row: built, adjusted, attached to the one plug-in object and loaded.
class LoadedHost {
public:
    // The recorder lambda captures this, so the destructor must clear it before mAlerts is
    // destroyed.
    explicit LoadedHost(ofxhost::HostProfile profile, ofxhost::HostKind kind = ofxhost::HostKind::Generic)
        : mHost(kind, std::move(profile)) {
        mHost.Attach(&OfxGetNumberOfPlugins, &OfxGetPlugin);
        desktop::SetAlertRecorder([this](std::string_view title, std::string_view text) {
            mAlerts.push_back(std::string(title) + ": " + std::string(text));
        });
    }
    ~LoadedHost() { desktop::SetAlertRecorder({}); }

    const Description& Load() {
        // EXPECT rather than ASSERT lets a failed load still return the description, so later
        // checks run against whatever the load left.
        EXPECT_EQ(mHost.Load(), kOfxStatOK);
        return spy::GetSpy().GetHostDescription();
    }

    // An instance, and its context pushed as if an action on it were running.
    ofxhost::Effect& Instance() {
        // The instance is made on first use and cached, so repeated calls return the same
        // instance.
        if (!mInstance) {
            // Hosts describe the effect in a context before they make an instance of it.
            mHost.DescribeInContext(kOfxImageEffectContextFilter);
            mHost.CreateInstance(kOfxImageEffectContextFilter, &mInstance);
        }
        return *mInstance;
    }

    ofxhost::Host mHost;
    ofxhost::Effect* mInstance = nullptr;
    std::vector<std::string> mAlerts;
};

// The two numbers are the project width and height, 1920 by 1080 for every profile built here.
ofxhost::HostProfile Profile(std::string name, std::string origin = "") {
    return {std::move(name), std::move(origin), 1920.0, 1080.0};
}

TEST(HostDescription, KindAndOriginByName) {
    // Gives a reported host name and origin string, and the kind and origin the description must
    // show for them.
    struct Row {
        const char* mName;
        const char* mOrigin;
        HostKind mKind;
        NativeOrigin mNativeOrigin;
    };
    // Rows run in order on the same plug-in object: every load starts from the defaults.
    const Row rows[] = {
        {kHostNameNuke, "", HostKind::Nuke, NativeOrigin::BottomLeft},
        {"DaVinciResolve", kOfxHostNativeOriginTopLeft, HostKind::DaVinciResolve, NativeOrigin::TopLeft},
        {"Anything", "kOfxImageEffectHostPropNativeOriginTopleft", HostKind::Generic, NativeOrigin::BottomLeft},
        {"DaVinciResolveLite", kOfxHostNativeOriginCenter, HostKind::DaVinciResolve, NativeOrigin::Center},
        {"DaVinciResolve ", "", HostKind::Generic, NativeOrigin::BottomLeft},
        {"davinciresolve", "", HostKind::Generic, NativeOrigin::BottomLeft},
        {"uk.co.thefoundry.nuke.", "", HostKind::Generic, NativeOrigin::BottomLeft},
        {"Autodesk Toxik 2009", "", HostKind::Generic, NativeOrigin::Center},
        {"MyToxik", "", HostKind::Generic, NativeOrigin::Center},
        {"Autodesk Toxik Fusion", "", HostKind::Generic, NativeOrigin::BottomLeft},
        {kHostNameFusion, "", HostKind::Generic, NativeOrigin::BottomLeft},
        {"Autodesk Toxik", kOfxHostNativeOriginBottomLeft, HostKind::Generic, NativeOrigin::BottomLeft},
        {"", "", HostKind::Generic, NativeOrigin::BottomLeft},
    };
    // Matching is exact: a trailing space, another case or a partial identifier gives Generic. A
    // misspelled origin string is ignored and bottom-left is kept. Some names give a centred
    // origin when the host reports none.
    for (const Row& row : rows) {
        LoadedHost host(Profile(row.mName, row.mOrigin));
        const Description& description = host.Load();
        EXPECT_EQ(description.mName, row.mName);
        EXPECT_EQ(description.mHostKind, row.mKind) << row.mName;
        EXPECT_EQ(description.mNativeOrigin, row.mNativeOrigin) << row.mName << " / " << row.mOrigin;
    }
}

TEST(HostDescription, CapabilitiesAsReported) {
    int osHandle = 0;
    LoadedHost host(Profile("Host", kOfxHostNativeOriginTopLeft));
    ofxhost::PropertySet& props = host.mHost.HostProps();
    // A reported API version of 0.3 is read back as 1 and 3, so a major part of 0 is not kept.
    props.DeclareInt(kOfxPropAPIVersion, {0, 3});
    props.DeclareString(kOfxPropLabel, {"A Host"});
    props.DeclareInt(kOfxPropVersion, {5, 6, 7});
    props.DeclareString(kOfxPropVersionLabel, {"5.6.7"});
    props.DeclareInt(kOfxImageEffectPropSupportsOverlays, {1});
    // A sequential-render value of 2 comes out as 1 in the description.
    props.DeclareInt(kOfxImageEffectInstancePropSequentialRender, {2});
    props.DeclareInt(kOfxParamHostPropSupportsCustomInteract, {1});
    props.DeclarePointer(kOfxPropHostOSHandle, &osHandle);
    props.DeclareString(kOfxImageEffectPropOpenGLRenderSupported, {"true"});  // no OpenGL suite
    props.DeclareInt(kOfxParamHostPropMaxParameters, {4096});
    props.DeclareInt(kOfxParamHostPropPageRowColumnCount, {10, 2});
    // Unknown component and context strings, including one that differs only by case, are dropped,
    // and so are the None entries. Only Alpha and RGBA, Retimer and Generator, and F16 and U8
    // remain.
    props.DeclareString(kOfxImageEffectPropSupportedComponents,
                        {kOfxImageComponentNone, kOfxImageComponentAlpha, "OfxImageComponentYUVA", kOfxImageComponentRGBA});
    props.DeclareString(kOfxImageEffectPropSupportedContexts,
                        {kOfxImageEffectContextRetimer, "OfxImageEffectContextfilter", kOfxImageEffectContextGenerator});
    props.DeclareString(kOfxImageEffectPropSupportedPixelDepths, {kOfxBitDepthNone, kOfxBitDepthHalf, kOfxBitDepthByte});
    // Withholding only version 1 of the progress suite leaves version 2 visible to the
    // description.
    host.mHost.WithholdSuite(kOfxProgressSuite, 1);

    const Description& d = host.Load();
    EXPECT_EQ(d.mAPIVersion[0], 1);
    EXPECT_EQ(d.mAPIVersion[1], 3);
    EXPECT_EQ(d.mLabel, "A Host");
    EXPECT_EQ(std::vector<int>(d.mVersion, d.mVersion + 3), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(d.mVersionLabel, "5.6.7");
    EXPECT_TRUE(d.mSupportsOverlays);
    // These three are not declared above, so their values come from the defaults of the host or of
    // the description.
    EXPECT_TRUE(d.mSupportsMultiResolution);
    EXPECT_TRUE(d.mSupportsTiles);
    EXPECT_FALSE(d.mTemporalClipAccess);
    EXPECT_EQ(d.mSequentialRender, 1);
    EXPECT_TRUE(d.mSupportsCustomInteract);
    EXPECT_EQ(d.mHostOSHandle, &osHandle);
    EXPECT_FALSE(d.mHasParametricParameterSuite);
    EXPECT_FALSE(d.mOpenGLRenderSupported);
    EXPECT_FALSE(d.mHasProgressSuite);
    EXPECT_TRUE(d.mHasProgressSuiteV2);
    EXPECT_EQ(d.mMaxParameters, 4096);
    EXPECT_EQ(d.mPageRowColumnCount[0], 10);
    EXPECT_EQ(d.mPageRowColumnCount[1], 2);
    EXPECT_EQ(d.mSupportedComponents, (std::vector<tq::PixelChannels>{tq::PixelChannels::Alpha, tq::PixelChannels::RGBA}));
    EXPECT_EQ(d.mSupportedContexts, (std::vector<tq::PluginBaseOFX::Context>{tq::PluginBaseOFX::Context::Retimer,
                                                                            tq::PluginBaseOFX::Context::Generator}));
    EXPECT_EQ(d.mSupportedPixelDepths, (std::vector<tq::ChannelFormat>{tq::ChannelFormat::F16, tq::ChannelFormat::U8}));
}

TEST(HostDescription, OpenGLSupportIsReadOnlyWithItsSuite) {
    const OfxImageEffectOpenGLRenderSuiteV1 openGLSuite{};
    // The flag counts only when the OpenGL render suite is offered, and only the exact string
    // "true" counts; "True" reads as false.
    for (const char* reported : {"true", "True", "false"}) {
        LoadedHost host(Profile("Host"));
        host.mHost.OfferSuite(kOfxOpenGLRenderSuite, 1, &openGLSuite);
        host.mHost.HostProps().DeclareString(kOfxImageEffectPropOpenGLRenderSupported, {reported});
        EXPECT_EQ(host.Load().mOpenGLRenderSupported, std::string(reported) == "true") << reported;
    }
}

TEST(HostDescription, FailedReadsLeaveDefaults) {
    {
        // A Nuke host whose name cannot be read is no Nuke.
        LoadedHost host(Profile(kHostNameNuke, kOfxHostNativeOriginCenter), ofxhost::HostKind::Nuke);
        // With the name unreadable, the name stays empty and the kind Generic, yet the reported
        // centred origin is still read.
        host.mHost.FailPropertyGet(kOfxPropName, kOfxStatErrUnknown);
        const Description& d = host.Load();
        EXPECT_EQ(d.mName, "");
        EXPECT_EQ(d.mHostKind, HostKind::Generic);
        EXPECT_EQ(d.mNativeOrigin, NativeOrigin::Center);
    }
    int osHandle = 0;
    LoadedHost host(Profile(kHostNameNuke, kOfxHostNativeOriginTopLeft));
    host.mHost.HostProps().DeclareInt(kOfxImageEffectPropSupportsOverlays, {1});
    host.mHost.HostProps().DeclarePointer(kOfxPropHostOSHandle, &osHandle);
    // A "*" makes every property get fail. Every field then keeps its default, such as API version
    // 1.0 and a bottom-left origin, and the declared overlays and OS handle go unseen.
    host.mHost.FailPropertyGet("*", kOfxStatErrBadHandle);
    const Description& d = host.Load();
    EXPECT_EQ(d.mAPIVersion[0], 1);
    EXPECT_EQ(d.mAPIVersion[1], 0);
    EXPECT_EQ(d.mName, "");
    EXPECT_EQ(d.mHostKind, HostKind::Generic);
    EXPECT_EQ(d.mNativeOrigin, NativeOrigin::BottomLeft);
    EXPECT_FALSE(d.mSupportsOverlays);
    EXPECT_EQ(d.mHostOSHandle, nullptr);
    EXPECT_TRUE(d.mSupportedContexts.empty());
    EXPECT_TRUE(d.mHasProgressSuite);  // suites are not properties
}

// A Nuke global-settings suite over a fixed table.
struct Setting {
    const char* mName;
    OfxStatus mStringStatus;
    const char* mString;
    OfxStatus mDoubleStatus;
    double mDouble;
};
// The suite lambdas capture nothing, so they convert to the suite's function pointers, and they
// can reach state only through these globals.
std::vector<Setting> gSettings;
int gSettingCount = 0;
// Set by the count callback so the test can check which effect handle the plug-in passed.
OfxImageEffectHandle gSettingsEffect = nullptr;

const NukeOfxGlobalSettingsSuiteV1 kNukeSettingsSuite = {
    [](OfxImageEffectHandle effect, int* count) {
        gSettingsEffect = effect;
        *count = gSettingCount;
        return kOfxStatOK;
    },
    [](OfxImageEffectHandle, int index, const char** name) {
        *name = gSettings.at(static_cast<size_t>(index)).mName;
        return kOfxStatOK;
    },
    [](OfxImageEffectHandle, const char* name, int index, double* value) {
        for (const Setting& setting : gSettings) {
            // Only index 0 of a named double is found, and rows with a null name never match.
            if (setting.mName && std::string(setting.mName) == name && index == 0) {
                *value = setting.mDouble;
                // The row's status is returned as it is, so the value is written even when that
                // status is a failure.
                return setting.mDoubleStatus;
            }
        }
        return kOfxStatErrUnknown;
    },
    [](OfxImageEffectHandle, const char* name, const char** value) {
        for (const Setting& setting : gSettings) {
            if (setting.mName && std::string(setting.mName) == name) {
                *value = setting.mString;
                return setting.mStringStatus;
            }
        }
        return kOfxStatErrUnknown;
    },
};

TEST(HostDescription, NukeSettings) {
    LoadedHost host(Profile(kHostNameNuke));
    // The suite is offered before load, and the settings table is filled only afterwards.
    host.mHost.OfferSuite(kNukeOfxGlobalSettingsSuite, 1, &kNukeSettingsSuite);
    host.Load();
    gSettings = {
        {"format", kOfxStatOK, "HD_1080", kOfxStatOK, 1.0},
        {"empty", kOfxStatOK, nullptr, kOfxStatOK, 2.0},
        {"fps", kOfxStatErrValue, "ignored", kOfxStatOK, 24.0},
        {nullptr, kOfxStatOK, "no name", kOfxStatOK, 3.0},
        {"neither", kOfxStatErrValue, "x", kOfxStatErrValue, 4.0},
    };
    {
        const tq::ThreadContextGuard context(host.Instance().Handle(), nullptr, nullptr);
        // A count of zero leaves the string map empty after a fetch.
        gSettingCount = 0;
        spy::GetSpy().FetchNukeSettings();
        EXPECT_TRUE(spy::GetSpy().GetNukeStringSettings().empty());
        // Expected result: "format" keeps its string, and "empty" gets an empty string from its
        // null. "fps" fails as a string, so its double of 24 is kept. The doubles of the string
        // rows are not taken, "neither" fails both reads, and the null-named row adds nothing.
        gSettingCount = static_cast<int>(gSettings.size());
        spy::GetSpy().FetchNukeSettings();
    }
    // The count callback received the instance handle from the pushed context.
    EXPECT_EQ(gSettingsEffect, host.Instance().Handle());
    const auto& strings = spy::GetSpy().GetNukeStringSettings();
    const auto& doubles = spy::GetSpy().GetNukeDoubleSettings();
    EXPECT_EQ(strings.size(), 2u);
    EXPECT_EQ(strings.at("format"), "HD_1080");
    EXPECT_EQ(strings.at("empty"), "");
    EXPECT_EQ(doubles.size(), 1u);
    EXPECT_EQ(doubles.at("fps"), 24.0);
    EXPECT_THROW(spy::GetSpy().FetchNukeSettings(), tq::Exception);  // outside an action
}

// For each host, the overloads taking the plug-in must equal the ones taking the HostKind that
// load found.
TEST(HostDescription, RotationFollowsThePluginsHostKind) {
    const glm::vec3 angles(0.3f, 0.7f, -1.1f);
    for (const char* name : {kHostNameNuke, "DaVinciResolve", "Other"}) {
        LoadedHost host(Profile(name));
        const HostKind kind = host.Load().mHostKind;
        EXPECT_EQ(tq::GetRotationMat(spy::GetSpy(), angles), tq::GetRotationMat(kind, angles));
        EXPECT_EQ(tq::GetInvRotationMat(spy::GetSpy(), angles), tq::GetInvRotationMat(kind, angles));
        EXPECT_EQ(tq::GetRotationQuat(spy::GetSpy(), angles), tq::GetRotationQuat(kind, angles));
    }
}

TEST(HostServices, ShowMessageByHostSuiteAndHandle) {
    // NoContext pushes no context at all, while Null pushes one with a null effect handle.
    enum class Handle { Instance, Null, NoContext };
    for (const ofxhost::HostKind kind :
         {ofxhost::HostKind::Nuke, ofxhost::HostKind::DaVinciResolve, ofxhost::HostKind::Generic}) {
        for (const bool withSuite : {true, false}) {
            for (const Handle handle : {Handle::Instance, Handle::Null, Handle::NoContext}) {
                // Each combination gets a new host built from that kind's stock profile.
                LoadedHost host(ofxhost::HostProfile::For(kind), kind);
                if (!withSuite) {
                    host.mHost.WithholdSuite(kOfxMessageSuite, 1);
                }
                host.Load();
                void* expectedHandle = handle == Handle::Instance ? host.Instance().Handle() : nullptr;
                {
                    // std::optional lets the guard exist only in the cases that push a context,
                    // and the inner braces pop it before the results are checked.
                    std::optional<tq::ThreadContextGuard> context;
                    if (handle != Handle::NoContext) {
                        context.emplace(static_cast<OfxImageEffectHandle>(expectedHandle), nullptr, nullptr);
                    }
                    // The "%d" checks that the text reaches the host and the alert literally,
                    // without format expansion.
                    EXPECT_NO_THROW(spy::GetSpy().ShowMessage("100%d done", tq::PluginBaseCommon::MessageType::Warning));
                }
                const std::string label = host.mHost.Profile().mName + (withSuite ? " with suite" : " without suite") +
                                          " handle " + std::to_string(static_cast<int>(handle));
                const auto messages = host.mHost.Messages();
                // Without the suite, the host records no message.
                ASSERT_EQ(messages.size(), withSuite ? 1u : 0u) << label;
                if (withSuite) {
                    EXPECT_EQ(messages[0].mHandle, expectedHandle) << label;
                    EXPECT_EQ(messages[0].mType, kOfxMessageWarning);
                    EXPECT_EQ(messages[0].mId, "");
                    EXPECT_EQ(messages[0].mText, "100%d done") << label;
                }
                // An alert is raised unless the host is of the Nuke kind and has the suite.
                // Without the suite the alert is the only output, and hosts of the other kinds
                // alert even with it.
                const bool alerted = !withSuite || kind != ofxhost::HostKind::Nuke;
                EXPECT_EQ(host.mAlerts, alerted ? std::vector<std::string>{"Spy: 100%d done"} : std::vector<std::string>{})
                    << label;
            }
        }
    }
}

TEST(HostServices, MessageTypeNamesAndAFailingSuite) {
    LoadedHost host(Profile("Host"));
    host.Load();
    // Types 0 to 3 map to fatal, error, warning and message, and values outside that range, such
    // as 7 and -1, fall back to message.
    const std::pair<int, const char*> types[] = {{0, kOfxMessageFatal},   {1, kOfxMessageError},
                                                 {2, kOfxMessageWarning}, {3, kOfxMessageMessage},
                                                 {7, kOfxMessageMessage}, {-1, kOfxMessageMessage}};
    for (const auto& [type, name] : types) {
        spy::GetSpy().ShowMessage("t", static_cast<tq::PluginBaseCommon::MessageType>(type));
    }
    const auto messages = host.mHost.Messages();
    ASSERT_EQ(messages.size(), std::size(types));
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].mType, types[i].second);
    }
    // With the host's message function failing, ShowMessage still does not throw and still raises
    // the alert.
    host.mHost.FailFunction("message", kOfxStatFailed);
    host.mAlerts.clear();
    EXPECT_NO_THROW(spy::GetSpy().ShowMessage("still shown", tq::PluginBaseCommon::MessageType::Error));
    EXPECT_EQ(host.mAlerts, std::vector<std::string>{"Spy: still shown"});
}

TEST(HostServices, SceneSizeTruncatesAndRefusesUnusableExtents) {
    // Fractions are dropped, not rounded: 1920.9 by 1080.5 gives 1920 by 1080.
    LoadedHost host({"Host", "", 1920.9, 1080.5});
    host.Load();
    const tq::ThreadContextGuard context(host.Instance().Handle(), nullptr, nullptr);
    EXPECT_EQ(spy::GetSpy().GetSceneSize(), (std::pair<int32_t, int32_t>{1920, 1080}));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN, infinity and magnitudes beyond the int32 range are refused with code 1, kOfxStatFailed,
    // and a message quoting the extent.
    const std::pair<double, double> bad[] = {
        {nan, 1080.0}, {1920.0, std::numeric_limits<double>::infinity()}, {3e9, 1080.0}, {1920.0, -3e9}};
    for (const auto& [width, height] : bad) {
        host.Instance().Props().DeclareDouble(kOfxImageEffectPropProjectExtent, {width, height});
        int code = 0;
        const std::string text = ExceptionText([] { spy::GetSpy().GetSceneSize(); }, &code);
        EXPECT_EQ(code, 1);
        EXPECT_NE(text.find("\"Unexpected project extent of "), std::string::npos) << text;
    }
    host.Instance().Props().DeclareDouble(kOfxImageEffectPropProjectExtent, {nan, 7.0});
    // In that message NaN prints as "nan" and 7.0 prints as "7".
    EXPECT_NE(ExceptionText([] { spy::GetSpy().GetSceneSize(); }).find("\"Unexpected project extent of nan by 7\""),
              std::string::npos);
    // -0.5 and 0.9 truncate toward zero to 0 by 0, and that size is accepted rather than refused.
    host.Instance().Props().DeclareDouble(kOfxImageEffectPropProjectExtent, {-0.5, 0.9});
    EXPECT_EQ(spy::GetSpy().GetSceneSize(), (std::pair<int32_t, int32_t>{0, 0}));

    struct Failure {
        const char* mFunction;
        OfxStatus mStatus;
        const char* mText;
    };
    // Each entry names a host function to fail and the call text that the exception must quote.
    const Failure failures[] = {
        {"getPropertySet", kOfxStatErrBadHandle,
         "Failed to call GetPluginBase().GetEffectHost()->getPropertySet(tq::Effect(), &effectProps)"},
        {"propGetDoubleN", kOfxStatErrValue,
         "Failed to call GetPluginBase().GetPropHost()->propGetDoubleN( effectProps, "
         "kOfxImageEffectPropProjectExtent, 2, projectExtent)"},
    };
    for (const Failure& failure : failures) {
        // Each failure applies once, so later reads succeed, and the host's status becomes the
        // exception code.
        host.mHost.FailFunction(failure.mFunction, failure.mStatus, ofxhost::Times::Once);
        int code = 0;
        const std::string text = ExceptionText([] { spy::GetSpy().GetSceneSize(); }, &code);
        EXPECT_EQ(code, failure.mStatus);
        EXPECT_NE(text.find(std::string("\"") + failure.mText + "\""), std::string::npos) << text;
    }
}

TEST(HostServices, SceneSpatialValuesFollowTheHostKind) {
    struct Row {
        ofxhost::HostKind mKind;
        double mWidth;
        double mHeight;
        tq::SpatialScale mScale;
        tq::SpatialScale mRelativeScale;
    };
    // HostKind::DaVinciResolve gets an absolute scale of the width with y and z negated, and no
    // relative scale. The other kinds get a relative scale of one over the truncated width and
    // height, with z taking the height's factor; 3840.7 by 2160.2 gives 1/3840 and 1/2160.
    const Row rows[] = {
        {ofxhost::HostKind::DaVinciResolve, 1920.0, 1080.0, {true, 1920.0f, -1920.0f, -1920.0f}, {}},
        {ofxhost::HostKind::Nuke, 1920.0, 1080.0, {},
         {true, static_cast<float>(1.0 / 1920.0), static_cast<float>(1.0 / 1080.0), static_cast<float>(1.0 / 1080.0)}},
        {ofxhost::HostKind::Generic, 3840.7, 2160.2, {},
         {true, static_cast<float>(1.0 / 3840.0), static_cast<float>(1.0 / 2160.0), static_cast<float>(1.0 / 2160.0)}},
    };
    // Floats are compared exactly, so the expected factors are written as the same float
    // conversions.
    const auto expectScale = [](const tq::SpatialScale& actual, const tq::SpatialScale& expected) {
        EXPECT_EQ(actual.mPresent, expected.mPresent);
        EXPECT_EQ(actual.x, expected.x);
        EXPECT_EQ(actual.y, expected.y);
        EXPECT_EQ(actual.z, expected.z);
    };
    for (const Row& row : rows) {
        ofxhost::HostProfile profile = ofxhost::HostProfile::For(row.mKind);
        profile.mProjectWidth = row.mWidth;
        profile.mProjectHeight = row.mHeight;
        LoadedHost host(profile, row.mKind);
        host.Load();
        const tq::ThreadContextGuard context(host.Instance().Handle(), nullptr, nullptr);
        const tq::SpatialValues spatial = spy::GetSpy().MakeSceneSpatialValues();
        EXPECT_EQ(spatial.mMode, 0);
        expectScale(spatial.mScale, row.mScale);
        expectScale(spatial.mRelativeScale, row.mRelativeScale);
    }
    LoadedHost host(Profile("Host"));
    host.Load();
    const tq::ThreadContextGuard context(host.Instance().Handle(), nullptr, nullptr);
    // A NaN extent makes MakeSceneSpatialValues throw, so an unusable extent never becomes a
    // scale.
    host.Instance().Props().DeclareDouble(kOfxImageEffectPropProjectExtent, {std::nan(""), 1080.0});
    EXPECT_THROW(spy::GetSpy().MakeSceneSpatialValues(), tq::Exception);
}

TEST(HostServices, ProgressPrefersVersionTwo) {
    struct Row {
        bool mV1;
        bool mV2;
        int mExpectedVersion;  // 0: nothing reaches the host
    };
    // Version 2 is used whenever it is offered, and version 1 only when version 2 is withheld.
    // With neither, nothing reaches the host and no call throws.
    const Row rows[] = {{true, true, 2}, {true, false, 1}, {false, true, 2}, {false, false, 0}};
    for (const Row& row : rows) {
        LoadedHost host(Profile("Host"));
        if (!row.mV1) {
            host.mHost.WithholdSuite(kOfxProgressSuite, 1);
        }
        if (!row.mV2) {
            host.mHost.WithholdSuite(kOfxProgressSuite, 2);
        }
        host.Load();
        host.mHost.FailFunction("progressUpdate", kOfxStatReplyNo);  // an abort request is not passed on
        const tq::ThreadContextGuard context(host.Instance().Handle(), nullptr, nullptr);
        tq::PluginBase& plugin = spy::GetSpy();
        EXPECT_NO_THROW(plugin.DrawingProgressStart("Loading models", "nimbrel.load"));
        EXPECT_NO_THROW(plugin.DrawingProgressUpdate(3, 4));
        EXPECT_NO_THROW(plugin.DrawingProgressEnd());
        const auto progress = host.mHost.Progress();
        if (row.mExpectedVersion == 0) {
            EXPECT_TRUE(progress.empty());
            continue;
        }
        ASSERT_EQ(progress.size(), 2u);  // the failing update is not recorded
        EXPECT_EQ(progress[0].mSuiteVersion, row.mExpectedVersion);
        EXPECT_EQ(progress[0].mCall, "start");
        EXPECT_EQ(progress[0].mHandle, host.Instance().Handle());
        EXPECT_EQ(progress[0].mLabel, "Loading models");
        // Only version 2 carries the id, and calls through version 1 record an empty one.
        EXPECT_EQ(progress[0].mId, row.mExpectedVersion == 2 ? "nimbrel.load" : "");
        EXPECT_EQ(progress[1].mCall, "end");
    }
}

TEST(HostServices, ProgressUpdateFraction) {
    LoadedHost host(Profile("Host"));
    host.Load();
    const tq::ThreadContextGuard context(host.Instance().Handle(), nullptr, nullptr);
    // The update passes done over total: 3 of 4 gives 0.75, and 1 of 3 gives one third.
    spy::GetSpy().DrawingProgressUpdate(3, 4);
    spy::GetSpy().DrawingProgressUpdate(1, 3);
    const auto progress = host.mHost.Progress();
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0].mValue, 0.75);
    EXPECT_EQ(progress[1].mValue, 1.0 / 3.0);
}

TEST(HostServices, UndoGroups) {
    LoadedHost host(Profile("Host"));
    host.Load();
    const tq::ThreadContextGuard context(host.Instance().Handle(), nullptr, nullptr);
    const OfxParamSetHandle paramSet = host.Instance().ParamSetHandle();
    // A failed begin is swallowed. Because the failure happens once, only the next begin is
    // recorded, leaving one begin and one end.
    host.mHost.FailFunction("paramEditBegin", kOfxStatFailed, ofxhost::Times::Once);
    EXPECT_NO_THROW(spy::GetSpy().StartUndoGroup("ignored failure"));
    spy::GetSpy().StartUndoGroup("Reset Values");
    spy::GetSpy().EndUndoGroup();
    const auto edits = host.mHost.Edits();
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits[0].mCall, "begin");
    EXPECT_EQ(edits[0].mParamSet, paramSet);
    EXPECT_EQ(edits[0].mName, "Reset Values");
    EXPECT_EQ(edits[1].mCall, "end");
    EXPECT_EQ(edits[1].mParamSet, paramSet);

    // Without Times::Once the failure lasts for both calls. Each call turns it into an exception
    // with the host's code, so both begin and end fetch the parameter set first.
    host.mHost.FailFunction("getParamSet", kOfxStatErrBadHandle);
    for (const auto& call : std::vector<std::function<void()>>{[] { spy::GetSpy().StartUndoGroup("x"); },
                                                              [] { spy::GetSpy().EndUndoGroup(); }}) {
        int code = 0;
        const std::string text = ExceptionText(call, &code);
        EXPECT_EQ(code, kOfxStatErrBadHandle);
        EXPECT_NE(text.find("\"Failed to call mEffectHost->getParamSet(Effect(), &paramSet)\""), std::string::npos);
    }
}

// Without any setup, the spy reports an empty list of lights.
TEST(HostServices, NoLightsByDefault) { EXPECT_TRUE(spy::GetSpy().GetLights().empty()); }

}  // namespace
