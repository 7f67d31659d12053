// The OpenFX parameter layer and the load, describe and instance actions, driven through our
// host acting as a generic host, Nuke and DaVinci Resolve, with the parameter tests' effect.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ParamsEffect.h"
#include "PluginBase/EntryPoint.h"
#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/OFX/ClipOFX.h"
#include "PluginBase/Parameters/OFX/ParameterValuesOFX.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/Render/Render.h"
#include "PluginBase/ThreadContext.h"
#include "desktop/Alert.h"
#include "ofxhost/Host.h"

namespace {

using ofxhost::HostKind;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using namespace params_effect;

// Angles set in degrees through the host are read back in radians, so the expected values are
// built from pi.
constexpr double kPi = std::numbers::pi;

// One host with the effect loaded, described in the General context and instantiated. Alerts
// are recorded instead of written.
class Session {
public:
    // The alert recorder is installed before Load so alerts raised while loading are caught. With
    // instantiate false, the General context is not described and mInstance stays null, so the
    // test can drive those steps itself.
    explicit Session(HostKind kind, bool instantiate = true) : mHost(kind) {
        desktop::SetAlertRecorder([this](std::string_view title, std::string_view text) {
            mAlerts.push_back(fmt::format("{}: {}", title, text));
        });
        mHost.Attach(&OfxGetNumberOfPlugins, &OfxGetPlugin);
        EXPECT_EQ(mHost.Load(), kOfxStatOK);
        EXPECT_EQ(mHost.Describe(), kOfxStatOK);
        if (instantiate) {
            EXPECT_EQ(mHost.DescribeInContext(kOfxImageEffectContextGeneral), kOfxStatOK);
            EXPECT_EQ(mHost.CreateInstance(kOfxImageEffectContextGeneral, &mInstance), kOfxStatOK);
        }
    }
    // The recorder is cleared last because its lambda captures this session.
    ~Session() {
        if (mInstance) {
            mHost.DestroyInstance(*mInstance);
        }
        mHost.Unload();
        desktop::SetAlertRecorder({});
    }

    ofxhost::Effect& Descriptor() { return *mHost.ContextDescriptor(kOfxImageEffectContextGeneral); }
    // The host knows parameters by their numeric id written as a string.
    ofxhost::Param& Param(int numId) { return mInstance->GetParam(std::to_string(numId)); }
    OfxStatus UserEdit(int numId) {
        return mHost.InstanceChanged(*mInstance, kOfxChangeUserEdited, kOfxTypeParameter, std::to_string(numId));
    }
    // The values the last "Dump" press wrote to the message log, by numeric id.
    std::map<int, nlohmann::json> Dump() {
        EXPECT_EQ(UserEdit(223), kOfxStatOK);
        const auto messages = mHost.Messages();
        std::map<int, nlohmann::json> values;
        for (const auto& entry : nlohmann::json::parse(messages.back().mText)) {
            values[entry.at("id").get<int>()] = entry.at("value");
        }
        return values;
    }

    ofxhost::Host mHost;
    ofxhost::Effect* mInstance = nullptr;
    std::vector<std::string> mAlerts;
};

// Formats a list the way fmt's range support prints it, so the table lines stay stable.
std::string Texts(const std::vector<std::string>& values) { return fmt::format("{}", values); }

// The descriptor's parameters and cameras as the host recorded them, one line each.
std::string DescriptorTable(ofxhost::Effect& descriptor) {
    // Each line is a head followed by name=value for every property the host holds. Text
    // properties come first, then numeric ones. kOfxParamPropDefault is in both lists, so a text
    // default and a numeric default each get their own entry.
    std::ostringstream table;
    const char* texts[] = {kOfxPropLabel,        kOfxParamPropHint,         kOfxParamPropScriptName,
                           kOfxParamPropParent,  kOfxParamPropDoubleType,   kOfxParamPropStringMode,
                           kOfxParamPropDefault, kOfxParamPropChoiceOption, kOfxParamPropPageChild};
    const char* numbers[] = {kOfxParamPropDefault,    kOfxParamPropMin,    kOfxParamPropMax,
                             kOfxParamPropDisplayMin, kOfxParamPropDisplayMax, kOfxParamPropDigits,
                             kOfxParamPropAnimates,   kOfxParamPropGroupOpen, kOfxParamPropStringFilePathExists};
    // Lines follow the descriptor's order: parameters first, then cameras, then clips.
    const auto line = [&](const std::string& head, ofxhost::PropertySet& props) {
        table << head;
        for (const char* name : texts) {
            if (!props.Strings(name).empty()) {
                table << " " << name << "=" << Texts(props.Strings(name));
            }
        }
        for (const char* name : numbers) {
            // A numeric property is printed as ints when it holds ints, otherwise as doubles, and
            // never as both.
            if (!props.Ints(name).empty()) {
                table << " " << name << "=" << fmt::format("{}", props.Ints(name));
            } else if (!props.Doubles(name).empty()) {
                table << " " << name << "=" << fmt::format("{}", props.Doubles(name));
            }
        }
        table << "\n";
    };
    for (const auto& param : descriptor.Params().Params()) {
        line(param->Name() + " " + param->Type(), param->Props());
    }
    for (const auto& [name, camera] : descriptor.Cameras()) {
        line("camera " + name, camera->mProps);
    }
    for (const auto& [name, clip] : descriptor.Clips()) {
        line("clip " + name, clip->mProps);
    }
    return table.str();
}

// The same name suffixes the test names and picks the golden file for each host.
std::string HostName(HostKind kind) {
    switch (kind) {
        case HostKind::Nuke: return "nuke";
        case HostKind::DaVinciResolve: return "davinci";
        case HostKind::Generic: break;
    }
    return "generic";
}

// Golden tables in tests/fixtures/params; NIMBREL_UPDATE_GOLDEN=1 rewrites them.
void ExpectGolden(const std::string& name, const std::string& actual) {
    const std::string path = std::string(NIMBREL_FIXTURES_DIR) + "/params/" + name;
    if (std::getenv("NIMBREL_UPDATE_GOLDEN")) {
        std::ofstream(path) << actual;
    }
    std::ifstream file(path);
    std::stringstream expected;
    expected << file.rdbuf();
    EXPECT_EQ(actual, expected.str()) << path;
}

class EveryHost : public testing::TestWithParam<HostKind> {};

// Each test in the suite runs once on every host kind, named generic, nuke or davinci.
INSTANTIATE_TEST_SUITE_P(OfxParams, EveryHost,
                         testing::Values(HostKind::Generic, HostKind::Nuke, HostKind::DaVinciResolve),
                         [](const auto& info) { return HostName(info.param); });

// Describing must not log any message.
TEST_P(EveryHost, DescribeInContextDeclaresTheDescription) {
    Session session(GetParam());
    ExpectGolden("ofx-descriptor-" + HostName(GetParam()) + ".txt", DescriptorTable(session.Descriptor()));
    EXPECT_TRUE(session.mHost.Messages().empty());
}

// Parameter 202's secret flag follows 209. It is 0 at creation, and after the user turns 209 off,
// the change handler sets it to 1.
TEST_P(EveryHost, UpdateUIAtCreationAndOnUserEdits) {
    Session session(GetParam());
    EXPECT_THAT(session.Param(202).Props().Ints(kOfxParamPropSecret), ElementsAre(0));
    session.Param(209).SetValue({{0}, {}, {}});
    EXPECT_EQ(session.UserEdit(209), kOfxStatOK);
    EXPECT_THAT(session.Param(202).Props().Ints(kOfxParamPropSecret), ElementsAre(1));
    // A group has no entry in the instance's table: the handler's writes to it do nothing.
    EXPECT_THAT(session.Param(200).Props().Ints(kOfxParamPropSecret), ElementsAre(0));
}

TEST_P(EveryHost, ValuesThroughDumpLoadAndReset) {
    Session session(GetParam());
    const bool nuke = GetParam() == HostKind::Nuke;
    // 180 degrees set through the host must dump as pi radians.
    session.Param(204).SetValue({{}, {180.0}, {}});
    // Only Nuke gets a value for 205. On the other hosts, the reset check at the end reads the
    // rotation's Z from parameter 2053.
    if (nuke) {
        session.Param(205).SetValue({{}, {90.0, 0.0, 45.0}, {}});
    }
    session.Param(209).SetValue({{2}, {}, {}});
    auto values = session.Dump();
    EXPECT_DOUBLE_EQ(values[204].get<double>(), kPi);
    EXPECT_THAT(values[205].get<std::vector<float>>(),
                ElementsAre(static_cast<float>(kPi / 2), 0.0f, static_cast<float>(kPi / 4)));
    EXPECT_THAT(values[207].get<std::vector<double>>(), ElementsAre(1.0, 0.5, 0.0));
    // 209 was set to 2 and dumps as true, so any non-zero int reads as on.
    EXPECT_EQ(values[209], true);
    EXPECT_EQ(values[212], nlohmann::json::parse(R"({"keys":[0,1]})"));

    // The load input uses the dump's form: radians for angles and JSON objects for structured
    // values.
    const nlohmann::json load = {{{"id", 204}, {"value", kPi / 2}},
                                 {{"id", 209}, {"value", false}},
                                 {{"id", 211}, {"value", "/models/a.ply"}},
                                 {{"id", 212}, {"value", {{"keys", {2}}}}}};
    // Parameter 222 holds the text to load, and the user edit of 224 applies it.
    session.Param(222).SetValue({{}, {}, load.dump()});
    EXPECT_EQ(session.UserEdit(224), kOfxStatOK);
    // pi/2 loaded into the angle reaches the host as 90 degrees.
    EXPECT_DOUBLE_EQ(session.Param(204).Value().mDoubles.at(0), 90.0);
    EXPECT_THAT(session.Param(209).Value().mInts, ElementsAre(0));
    EXPECT_EQ(session.Param(211).Value().mText, "/models/a.ply");
    // A structured value is stored as compact JSON text.
    EXPECT_EQ(session.Param(212).Value().mText, R"({"keys":[2]})");

    // Reset leaves every value as the host was told at definition (the descriptor goldens): the
    // spatial slider in thousandths on DaVinci Resolve, the Point3 in Nuke's orientation (within
    // the float precision of its raw form, relative to the project size).
    session.Param(202).SetValue({{}, {5.0}, {}});
    // These two values are changed so the reset (a user edit of 225) has something to undo.
    session.Param(208).SetValue({{}, {7.0, 8.0, 9.0}, {}});
    EXPECT_EQ(session.UserEdit(225), kOfxStatOK);
    EXPECT_EQ(session.Param(211).Value().mText, "");
    EXPECT_THAT(session.Param(209).Value().mInts, ElementsAre(1));
    EXPECT_THAT(session.Param(202).Value().mDoubles, ElementsAre(GetParam() == HostKind::DaVinciResolve ? 1.0 : 1000.0));
    // The tolerance covers the float precision the existing comment mentions.
    const auto near = [](double value) { return testing::DoubleNear(value, 1e-5); };
    EXPECT_THAT(session.Param(208).Value().mDoubles,
                ElementsAre(near(1.0), near(nuke ? -2.0 : 2.0), near(nuke ? -3.0 : 3.0)));
    const std::string rotation = nuke ? "205" : "2053";
    const double expectedZ = 45.0;
    EXPECT_NEAR(session.mInstance->GetParam(rotation).Value().mDoubles.back(), expectedZ, 1e-4);
}

// Only a user edit of a parameter the effect knows is handled. Plugin edits, clip changes and
// unknown ids such as 999 get kOfxStatReplyDefault and log nothing.
TEST_P(EveryHost, InstanceChangedHandlesOnlyUserEditsOfKnownParameters) {
    Session session(GetParam());
    session.mHost.ClearLogs();
    EXPECT_EQ(session.mHost.InstanceChanged(*session.mInstance, kOfxChangePluginEdited, kOfxTypeParameter, "223"),
              kOfxStatReplyDefault);
    EXPECT_EQ(session.mHost.InstanceChanged(*session.mInstance, kOfxChangeUserEdited, kOfxTypeClip, "Output"),
              kOfxStatReplyDefault);
    EXPECT_EQ(session.UserEdit(999), kOfxStatReplyDefault);
    EXPECT_TRUE(session.mHost.Messages().empty());
    // The type is not read for a change the user did not make.
    session.mHost.FailPropertyGet(kOfxPropType, kOfxStatErrBadHandle);
    EXPECT_EQ(session.mHost.InstanceChanged(*session.mInstance, kOfxChangeTime, kOfxTypeParameter, "223"),
              kOfxStatReplyDefault);
    EXPECT_TRUE(session.mHost.Messages().empty());
}

// Load alone, without an instance, builds the render object, and the render and its devices get
// the same heap sizes: 512, 16 and 64.
TEST(OfxParamsLoad, HeapSizesReachTheRenderObjectAndItsDevices) {
    Session session(HostKind::Generic, false);
    const tq::render::Render* render = GetPlugin().GetRender();
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->GetCbvSrvUavHeapSize(), 512);
    EXPECT_EQ(render->GetRenderTargetHeapSize(), 16);
    EXPECT_EQ(render->GetSamplerHeapSize(), 64);
    const tq::render::Device& device = render->GetAnyDevice();
    EXPECT_EQ(device.GetCbvSrvUavHeapSize(), 512);
    EXPECT_EQ(device.GetRenderTargetHeapSize(), 16);
    EXPECT_EQ(device.GetSamplerHeapSize(), 64);
}

// A Nuke load fetches the camera suite. After that session ends, a load that stops at the missing
// memory suite must leave no camera suite or message host from the earlier load.
TEST(OfxParamsLoad, MissingMemorySuiteStopsTheLoadAndAReloadKeepsNoStaleSuite) {
    {
        Session rich(HostKind::Nuke, false);
        EXPECT_NE(GetPlugin().GetNukeOfxCameraSuite(), nullptr);
    }
    // No Session is used here, so the alert recorder is installed and cleared by hand.
    ofxhost::Host host(HostKind::Generic);
    std::vector<std::string> alerts;
    desktop::SetAlertRecorder([&](std::string_view title, std::string_view text) {
        alerts.push_back(fmt::format("{}: {}", title, text));
    });
    host.Attach(&OfxGetNumberOfPlugins, &OfxGetPlugin);
    host.WithholdSuite(kOfxMemorySuite, 1);
    EXPECT_EQ(host.Load(), kOfxStatErrMissingHostFeature);
    // The recorder is cleared before the ASSERTs, so an early return cannot leave it capturing the
    // local vector.
    desktop::SetAlertRecorder({});
    ASSERT_FALSE(host.FetchLog().empty());
    // The memory suite is the last fetch, so the load stops at it.
    EXPECT_EQ(host.FetchLog().back().mName, kOfxMemorySuite);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_THAT(alerts[0], HasSubstr("\"Failed to fetch the memory suite.\" and code kOfxStatErrMissingHostFeature"));
    EXPECT_EQ(GetPlugin().GetNukeOfxCameraSuite(), nullptr);
    EXPECT_EQ(GetPlugin().GetMessageHost(), nullptr);
}

TEST(OfxParamsLoad, LoadsWithoutOptionalSuites) {
    ofxhost::Host host(HostKind::Generic);
    host.Attach(&OfxGetNumberOfPlugins, &OfxGetPlugin);
    // Version 1 of the message, interact and progress suites and version 2 of progress are
    // withheld, yet load, describe and unload all succeed.
    for (const char* suite : {kOfxMessageSuite, kOfxInteractSuite, kOfxProgressSuite}) {
        host.WithholdSuite(suite, 1);
    }
    host.WithholdSuite(kOfxProgressSuite, 2);
    EXPECT_EQ(host.Load(), kOfxStatOK);
    EXPECT_EQ(host.Describe(), kOfxStatOK);
    EXPECT_EQ(host.Unload(), kOfxStatOK);
}

TEST(OfxParamsInstance, DestroyFreesTheRecordAndClearsTheProperty) {
    Session session(HostKind::Generic);
    ofxhost::Effect& instance = *session.mInstance;
    EXPECT_NE(instance.Props().Pointer(kOfxPropInstanceData), nullptr);
    // Calling the action directly leaves mInstance set, so the session's destructor destroys the
    // instance again later.
    EXPECT_EQ(session.mHost.CallAction(kOfxActionDestroyInstance, instance.Handle()), kOfxStatOK);
    EXPECT_EQ(instance.Props().Pointer(kOfxPropInstanceData), nullptr);
    // A late action finds no record; a second destroy has nothing to free.
    EXPECT_EQ(session.UserEdit(223), kOfxStatErrMissingHostFeature);
    EXPECT_THAT(session.mHost.Messages().back().mText, HasSubstr("\"Failed to get the internal data.\""));
    EXPECT_EQ(session.mHost.CallAction(kOfxActionDestroyInstance, instance.Handle()), kOfxStatOK);
}

TEST(OfxParamsInstance, AFailedCreationLeavesNoRecordBehind) {
    Session session(HostKind::Generic, false);
    ASSERT_EQ(session.mHost.DescribeInContext(kOfxImageEffectContextGeneral), kOfxStatOK);
    // The first UI update reads "Use Offset"; refusing it fails the creation after the record was stored.
    session.mHost.FailFunction("paramGetValue", kOfxStatErrBadHandle, ofxhost::Times::Once);
    ofxhost::Effect* instance = nullptr;
    // The host still returns the instance handle, so the test can check that its instance-data
    // property was cleared. mInstance stays null, so the destructor does not destroy it.
    EXPECT_EQ(session.mHost.CreateInstance(kOfxImageEffectContextGeneral, &instance), kOfxStatErrBadHandle);
    EXPECT_EQ(instance->Props().Pointer(kOfxPropInstanceData), nullptr);
}

TEST(OfxParamsFaults, RefusedDefinitionsAndReads) {
    Session session(HostKind::Generic, false);
    // The page "Main" is defined first; the first parameter is refused.
    session.mHost.FailFunction("paramDefine", kOfxStatErrExists, ofxhost::Times::Once, 1);
    EXPECT_EQ(session.mHost.DescribeInContext(kOfxImageEffectContextGeneral), kOfxStatErrExists);
    EXPECT_THAT(session.mHost.Messages().back().mText,
                HasSubstr("Failed to call mParamHost->paramDefine( mParamSet, paramType, desc.mStrId.c_str(), "
                          "&props)\" and code kOfxStatErrExists"));

    // A refused script name does not fail the description: describing in the Filter context
    // succeeds and parameter 201 is still defined.
    session.mHost.FailPropertySet(kOfxParamPropScriptName, kOfxStatErrUnknown);
    EXPECT_EQ(session.mHost.DescribeInContext(kOfxImageEffectContextFilter), kOfxStatOK);
    EXPECT_NE(session.mHost.ContextDescriptor(kOfxImageEffectContextFilter)->Params().Find("201"), nullptr);

    // The instance goes into mInstance so that UserEdit can reach it and the destructor destroys
    // it.
    ASSERT_EQ(session.mHost.CreateInstance(kOfxImageEffectContextFilter, &session.mInstance), kOfxStatOK);
    // A refused read fails the action with the host's status and logs the call that failed.
    session.mHost.FailFunction("paramGetValue", kOfxStatErrBadHandle, ofxhost::Times::Once);
    EXPECT_EQ(session.UserEdit(223), kOfxStatErrBadHandle);
    EXPECT_THAT(session.mHost.Messages().back().mText,
                HasSubstr("\"Failed to call mParameterSuite.paramGetValue(GetHandle(desc), &val)\" and code "
                          "kOfxStatErrBadHandle"));
}

// Getters, setter and properties used directly inside an action on the instance.
class InstanceAction {
public:
    // The guard makes this instance the thread's current effect, with null in and out arguments.
    // It is declared first, so it is in place before the manager and instance data are fetched and
    // stays until the object ends.
    explicit InstanceAction(Session& session)
        : mGuard(reinterpret_cast<OfxImageEffectHandle>(session.mInstance->Handle()), nullptr, nullptr),
          mManager(GetPlugin().GetParametersManagerBase()),
          mData(GetPlugin().GetParametersInstanceDataOFX()) {}

    tq::ThreadContextGuard mGuard;
    const tq::ParametersManagerBase& mManager;
    tq::ParametersInstanceDataOFX& mData;
    // A default spatial-values object for the getter.
    tq::SpatialValues mSpatial;
};

// At time 5.0, the keys give 42 and 90 degrees (read as pi/2). At 4.0, the count reads 5, not the
// key's 42.
TEST(OfxParamsValues, TemporalReadsTakeTheKeyAtTheirTime) {
    Session session(HostKind::Generic);
    session.Param(213).SetKey(5.0, {{42}, {}, {}});
    session.Param(204).SetKey(5.0, {{}, {90.0}, {}});
    InstanceAction action(session);
    const tq::ParameterTemporalValueGetterOFX getter(action.mManager, action.mSpatial, action.mData);
    EXPECT_EQ(getter.GetInt(kCount, 5.0), 42);
    EXPECT_EQ(getter.GetInt(kCount, 4.0), 5);
    EXPECT_DOUBLE_EQ(getter.GetDouble(kRoll, 5.0), kPi / 2);
}

// Label and enable changes reach the host, as the enabled property of 213 shows. The one-shot
// faults stay armed through calls on group ends and begins, which do not reach the host. The first
// call that does, IsVisible on kCount, meets the get fault and throws.
TEST(OfxParamsValues, PropertiesAndWhatAsksTheHostNothing) {
    Session session(HostKind::Generic);
    InstanceAction action(session);
    tq::ParameterPropertiesOFX properties(action.mManager, action.mData);
    const auto& desc = [&](int index) -> const tq::ParameterDescription& {
        return action.mManager.GetDescriptions().at(index);
    };
    properties.SetLabel(desc(kCount), "Number");
    properties.Enable(desc(kCount), false);
    EXPECT_EQ(properties.GetLabel(desc(kCount)), "Number");
    EXPECT_FALSE(properties.IsEnabled(desc(kCount)));
    EXPECT_THAT(session.Param(213).Props().Ints(kOfxParamPropEnabled), ElementsAre(0));
    // Only a call that reaches the host meets these faults.
    session.mHost.FailPropertyGet("*", kOfxStatErrBadHandle, ofxhost::Times::Once);
    session.mHost.FailPropertySet("*", kOfxStatErrBadHandle, ofxhost::Times::Once);
    EXPECT_TRUE(properties.IsVisible(desc(6)));  // the group end of "Orientation"
    EXPECT_TRUE(properties.IsEnabled(desc(6)));
    EXPECT_EQ(properties.GetLabel(desc(0)), "");  // a group begin has no entry
    properties.Show(desc(0), false);
    EXPECT_THROW(properties.IsVisible(desc(kCount)), tq::Exception);
}

// ---- Clips ---------------------------------------------------------------------------------

TEST(OfxParamsClips, OutputImageDescription) {
    Session session(HostKind::Generic);
    ofxhost::Clip& output = *session.mInstance->FindClip(kOfxImageEffectOutputClipName);
    InstanceAction action(session);
    struct Row {
        const char* mDepth;
        const char* mComponents;
        const char* mPremultiplication;
        tq::ChannelFormat mFormat;
        tq::PixelChannels mChannels;
        tq::PreMultiplication mPremultiplied;
    };
    const Row rows[] = {
        {kOfxBitDepthByte, kOfxImageComponentRGBA, kOfxImageOpaque, tq::ChannelFormat::U8, tq::PixelChannels::RGBA,
         tq::PreMultiplication::Opaque},
        {kOfxBitDepthShort, kOfxImageComponentRGB, kOfxImagePreMultiplied, tq::ChannelFormat::U16,
         tq::PixelChannels::RGB, tq::PreMultiplication::PreMultiplied},
        {kOfxBitDepthHalf, kOfxImageComponentAlpha, kOfxImageUnPreMultiplied, tq::ChannelFormat::F16,
         tq::PixelChannels::Alpha, tq::PreMultiplication::UnPreMultiplied},
        {kOfxBitDepthFloat, "OfxImageComponentNone", "Straight", tq::ChannelFormat::F32, tq::PixelChannels::RGBA,
         tq::PreMultiplication::Opaque},
        {kOfxBitDepthNone, "RGBA", "", tq::ChannelFormat::U8, tq::PixelChannels::RGBA, tq::PreMultiplication::Opaque},
    };
    for (const Row& row : rows) {
        // Bounds from (-10, -20) to (1910, 1060) give 1920 x 1080 pixels. The row bytes, including
        // 64 bytes of padding, are passed through unchanged.
        output.SetImage({{-10, -20, 1910, 1060}, 1920 * 16 + 64, row.mDepth, row.mComponents, row.mPremultiplication});
        tq::ClipDataOFX clip;
        clip.Init(action.mData.mOutput, 1.0);
        const tq::ImageInfo info = clip.Get();
        EXPECT_EQ(info.mOffsetX, -10);
        EXPECT_EQ(info.mOffsetY, -20);
        EXPECT_EQ(info.mWidth, 1920);
        EXPECT_EQ(info.mHeight, 1080);
        EXPECT_EQ(info.mRowBytes, 1920 * 16 + 64);
        EXPECT_EQ(info.mData, output.mPixels.data());
        EXPECT_EQ(info.mChannelFormat, row.mFormat) << row.mDepth;
        EXPECT_EQ(info.mPixelChannels, row.mChannels) << row.mComponents;
        EXPECT_EQ(info.mPreMultiplication, row.mPremultiplied) << row.mPremultiplication;
        EXPECT_EQ(info.mColorSpace, tq::ColorSpace::Linear);
        EXPECT_TRUE(clip.IsSet());
        // Cleanup releases the fetched image, so no image is left outstanding after each row.
        clip.Cleanup();
        EXPECT_EQ(session.mHost.OutstandingImages(), 0u);
    }
}

// Bounds across the int32 range give sides int32 cannot hold: refused before any use of them.
TEST(OfxParamsClips, RefusesBoundsBeyondInt32) {
    Session session(HostKind::Generic);
    ofxhost::Clip& output = *session.mInstance->FindClip(kOfxImageEffectOutputClipName);
    InstanceAction action(session);
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    // Sides are computed without overflow and then checked: 2147483647 - (-2147483648) =
    // 4294967295, 2147483647 - (-1) = 2147483648, which is one over the limit, and reversed bounds
    // give -4294967295.
    const std::pair<OfxRectI, const char*> rows[] = {
        {{kMin, 0, kMax, 1}, "The image bounds (-2147483648, 0) to (2147483647, 1) give 4294967295 x 1 pixels"},
        {{0, kMin, 1, kMax}, "The image bounds (0, -2147483648) to (1, 2147483647) give 1 x 4294967295 pixels"},
        {{-1, 0, kMax, 1}, "give 2147483648 x 1 pixels, more than the 2147483647 an image side can have"},
        {{kMax, 0, kMin, 1}, "give -4294967295 x 1 pixels"},
    };
    for (const auto& [bounds, message] : rows) {
        output.SetImage({bounds, 0});
        tq::ClipDataOFX clip;
        clip.Init(action.mData.mOutput, 0.0);
        try {
            clip.Get();
            ADD_FAILURE() << message;
        } catch (const tq::Exception& failure) {
            EXPECT_EQ(failure.GetCode(), kOfxStatFailed);
            EXPECT_THAT(failure.what(), HasSubstr(message));
        }
        // Cleanup is still needed after a failed Get to release the image Init fetched.
        clip.Cleanup();
    }
    // -1 - (-2147483648) = 2147483647, exactly the largest side.
    output.SetImage({{kMin, 0, -1, 1}, 0});  // the widest side that fits
    tq::ClipDataOFX clip;
    clip.Init(action.mData.mOutput, 0.0);
    EXPECT_EQ(clip.Get().mWidth, kMax);
    clip.Cleanup();
}

TEST(OfxParamsClips, OneReleasePerInitAlsoAfterAFailedGet) {
    Session session(HostKind::Generic);
    session.mInstance->FindClip(kOfxImageEffectOutputClipName)->SetImage({{0, 0, 4, 4}, 64});
    InstanceAction action(session);
    // Cleanup on a clip never initialised does nothing, and the clip stays unset.
    tq::ClipDataOFX empty;
    empty.Cleanup();
    EXPECT_FALSE(empty.IsSet());

    tq::ClipDataOFX clip;
    clip.Init(action.mData.mOutput, 0.0);
    // Init fetches the image, so one image is outstanding before Get.
    EXPECT_EQ(session.mHost.OutstandingImages(), 1u);
    session.mHost.FailPropertyGet(kOfxImagePropBounds, kOfxStatErrValue, ofxhost::Times::Once);
    try {
        clip.Get();
        ADD_FAILURE() << "Get did not fail";
    } catch (const tq::Exception& failure) {
        EXPECT_EQ(failure.GetCode(), kOfxStatErrValue);
        EXPECT_THAT(failure.what(), HasSubstr("\"Failed to call tq::GetPluginBase().GetPropHost()->propGetIntN( "
                                              "mPropSet, kOfxImagePropBounds, 4, &r.x1)\""));
    }
    // The second Cleanup must not release the image again; the count ends at 0.
    clip.Cleanup();
    clip.Cleanup();
    EXPECT_EQ(session.mHost.OutstandingImages(), 0u);
}

// Builds instance data by hand, with one entry pointing at the output clip, under a thread context
// whose in-arguments give time 3.0.
TEST(OfxParamsClips, RegionOfDefinitionTruncatesAndClamps) {
    Session session(HostKind::Generic);
    ofxhost::Clip& output = *session.mInstance->FindClip(kOfxImageEffectOutputClipName);
    ofxhost::PropertySet inArgs(session.mHost, "in-arguments");
    inArgs.DeclareDouble(kOfxPropTime, {3.0});
    tq::ThreadContextGuard guard(reinterpret_cast<OfxImageEffectHandle>(session.mInstance->Handle()), inArgs.Handle(),
                                 nullptr);
    tq::ParametersInstanceDataOFX data;
    data.mInstanceData.resize(1);
    data.mInstanceData[0].mHandle.mClip = output.Handle();
    data.mInstanceData[0].mPropertySet = output.mProps.Handle();
    // The getter finds the entry through the description's host index: "Main" (description and
    // host index 0) stands in for a clip description over a table holding the output clip.
    const tq::ParametersManagerBase& manager = GetPlugin().GetParametersManagerBase();
    const int groupIndex = 0;
    tq::ClipInfoGetterBaseOFX getter(manager, data);

    // Position truncates and size is the truncated difference: x = trunc(0.5) = 0, width =
    // trunc(100.9 - 0.5) = 100, height = trunc(50.2 - 0.5) = 49.
    output.mRegionOfDefinition = {0.5, 0.5, 100.9, 50.2};
    const auto rect = getter.GetRect(groupIndex);
    EXPECT_EQ(rect.x, 0);
    EXPECT_EQ(rect.y, 0);
    EXPECT_EQ(rect.width, 100);
    EXPECT_EQ(rect.height, 49);
    // Values beyond int32 clamp. -1e12 and -3e9 become INT32_MIN, and the sizes 2e12 and about 3e9
    // become INT32_MAX.
    output.mRegionOfDefinition = {-1e12, -3e9, 1e12, 2.5};
    const auto huge = getter.GetRect(groupIndex);
    EXPECT_EQ(huge.x, INT32_MIN);
    EXPECT_EQ(huge.y, INT32_MIN);
    EXPECT_EQ(huge.width, INT32_MAX);
    EXPECT_EQ(huge.height, INT32_MAX);
    EXPECT_TRUE(getter.IsSet(groupIndex));
    try {
        // The first description is not a Source, so asking whether the source is set throws
        // instead of answering.
        getter.IsSourceSet();
        ADD_FAILURE() << "IsSourceSet did not fail";
    } catch (const tq::Exception& failure) {
        EXPECT_EQ(failure.GetCode(), kOfxStatFailed);
        EXPECT_THAT(failure.what(), HasSubstr("Expected the first parameter of type Source"));
    }
}

}  // namespace
