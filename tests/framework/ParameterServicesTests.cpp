// The plug-in object's parameter services: the getters of an action, values dumped, loaded and
// reset within the host's undo groups, and the default camera. Driven through our host with the
// parameter tests' effect; each call runs inside an action context on its instance, as the
// effect's buttons and the render path call them.

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ParamsEffect.h"
#include "PluginBase/EntryPoint.h"
#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/ThreadContext.h"
#include "desktop/Alert.h"
#include "ofxhost/Host.h"

namespace {

using ofxhost::HostKind;
using testing::ElementsAre;
using testing::HasSubstr;
using namespace params_effect;

constexpr int kOrientation = 3;  // description index of the "Orientation" group

// One host with the effect loaded and one instance, and that instance's action context pushed.
class Session {
public:
    explicit Session(HostKind kind) : mHost(kind) {
        desktop::SetAlertRecorder([](std::string_view, std::string_view) {});
        mHost.Attach(&OfxGetNumberOfPlugins, &OfxGetPlugin);
        EXPECT_EQ(mHost.Load(), kOfxStatOK);
        EXPECT_EQ(mHost.Describe(), kOfxStatOK);
        EXPECT_EQ(mHost.DescribeInContext(kOfxImageEffectContextGeneral), kOfxStatOK);
        EXPECT_EQ(mHost.CreateInstance(kOfxImageEffectContextGeneral, &mInstance), kOfxStatOK);
        mHost.ClearLogs();
    }
    ~Session() {
        mHost.DestroyInstance(*mInstance);
        mHost.Unload();
        desktop::SetAlertRecorder({});
    }

    ofxhost::Param& Param(const std::string& name) { return mInstance->GetParam(name); }
    // Undo groups the plug-in opened and closed since the last clear, as "begin Name" and "end".
    std::vector<std::string> Edits() const {
        std::vector<std::string> edits;
        for (const auto& edit : mHost.Edits()) {
            edits.push_back(edit.mName.empty() ? edit.mCall : edit.mCall + " " + edit.mName);
        }
        return edits;
    }
    // Pushes the instance's action context for the caller's scope.
    tq::ThreadContextGuard Action() { return {reinterpret_cast<OfxImageEffectHandle>(mInstance->Handle()), nullptr, nullptr}; }

    ofxhost::Host mHost;
    ofxhost::Effect* mInstance = nullptr;
};

template <typename Call>
void ExpectFailure(Call&& call, int code, const std::string& text) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << text;
    } catch (const tq::Exception& error) {
        EXPECT_EQ(error.GetCode(), code);
        EXPECT_THAT(error.what(), HasSubstr("\"" + text + "\""));
    }
}

// Offset is an x coordinate: the generic host holds it in scene units, which read raw as a
// fraction of the project's width; DaVinci Resolve holds the fraction, read in scene units as
// pixels.
TEST(ParameterServices, GettersReadTheInstanceNowAndAtATimeWithTheSceneSpatialValues) {
    struct Row {
        HostKind mKind;
        double mHostOffset;
        double mSceneOffset;
        double mRawOffset;
    };
    for (const Row& row : {Row{HostKind::Generic, 960.0, 960.0, 0.5}, Row{HostKind::DaVinciResolve, 0.5, 960.0, 0.5}}) {
        Session session(row.mKind);
        session.Param("202").SetValue({{}, {row.mHostOffset}, {}});
        session.Param("213").SetValue({{7}, {}, {}});
        session.Param("213").SetKey(5.0, {{42}, {}, {}});
        const auto action = session.Action();
        const auto current = GetPlugin().MakeParameterCurrentValueGetter();
        const auto temporal = GetPlugin().MakeParameterTemporalValueGetter();
        EXPECT_EQ(current->GetInt(kCount), 7);
        EXPECT_EQ(temporal->GetInt(kCount, 5.0), 42);
        EXPECT_DOUBLE_EQ(current->GetDouble(kOffset), row.mSceneOffset);
        EXPECT_FLOAT_EQ(current->GetRawDouble(kOffset), row.mRawOffset);
        EXPECT_DOUBLE_EQ(temporal->GetDouble(kOffset, 5.0), row.mSceneOffset);
        EXPECT_FLOAT_EQ(temporal->GetRawDouble(kOffset, 5.0), row.mRawOffset);
    }
}

TEST(ParameterServices, DumpLoadAndResetWithinUndoGroups) {
    for (const HostKind kind : {HostKind::Generic, HostKind::DaVinciResolve}) {
        Session session(kind);
        session.Param("204").SetValue({{}, {180.0}, {}});
        session.Param("213").SetValue({{42}, {}, {}});
        const auto action = session.Action();

        const nlohmann::json group = GetPlugin().DumpParametersJson(kOrientation);
        ASSERT_EQ(group.size(), 2u) << group;
        EXPECT_EQ(group[0]["id"], 204);
        EXPECT_DOUBLE_EQ(group[0]["value"].get<double>(), 3.141592653589793);
        EXPECT_EQ(group[1]["id"], 205);
        const nlohmann::json all = GetPlugin().DumpParametersJson(-1);
        EXPECT_THAT(all, testing::Contains(nlohmann::json{{"id", 213}, {"value", 42}})) << all;
        EXPECT_TRUE(session.Edits().empty());

        // The setter scales by the scene's spatial values too: 960 pixels are half the width.
        GetPlugin().LoadParametersJson({{{"id", 204}, {"value", 1.5707963267948966}}, {{"id", 202}, {"value", 960.0}}});
        EXPECT_THAT(session.Edits(), ElementsAre("begin Load Values", "end"));
        EXPECT_NEAR(session.Param("204").Value().mDoubles.at(0), 90.0, 1e-9);
        EXPECT_DOUBLE_EQ(session.Param("202").Value().mDoubles.at(0), kind == HostKind::DaVinciResolve ? 0.5 : 960.0);

        // Only the group's values return to their defaults.
        session.mHost.ClearLogs();
        GetPlugin().ApplyParametersDefaultValues(kOrientation);
        EXPECT_THAT(session.Edits(), ElementsAre("begin Reset Values", "end"));
        EXPECT_DOUBLE_EQ(session.Param("204").Value().mDoubles.at(0), 0.0);
        EXPECT_THAT(session.Param("213").Value().mInts, ElementsAre(42));
    }
}

// Failed values leave the undo group closed: a malformed one sets nothing, a refused write
// stops the reset there.
TEST(ParameterServices, AFailedLoadClosesItsUndoGroup) {
    Session session(HostKind::Generic);
    const auto action = session.Action();
    const nlohmann::json values = {{{"id", 213}, {"value", 9}}, {{"id", 204}, {"value", "ninety"}}};
    EXPECT_THROW(GetPlugin().LoadParametersJson(values), nlohmann::json::type_error);
    EXPECT_THAT(session.Edits(), ElementsAre("begin Load Values", "end"));
    EXPECT_THAT(session.Param("213").Value().mInts, ElementsAre(5));

    session.mHost.ClearLogs();
    session.mHost.FailFunction("paramSetValue", kOfxStatErrBadHandle, ofxhost::Times::Once);
    ExpectFailure([] { GetPlugin().ApplyParametersDefaultValues(-1); }, kOfxStatErrBadHandle,
                  "Failed to call mParamHost->paramSetValue(GetHandle(desc), value)");
    EXPECT_THAT(session.Edits(), ElementsAre("begin Reset Values", "end"));
}

// An instance record without a handle table: every service fails with code 4 and reads nothing.
TEST(ParameterServices, AnInstanceWithoutHandleTable) {
    Session session(HostKind::Generic);
    ofxhost::PropertySet& props = session.mInstance->Props();
    void* const record = props.Pointer(kOfxPropInstanceData);
    tq::PluginBaseOFX::EffectInstanceData withoutTable;
    props.DeclarePointer(kOfxPropInstanceData, &withoutTable);
    {
        const auto action = session.Action();
        const std::vector<std::function<void()>> calls = {
            [] { GetPlugin().MakeParameterCurrentValueGetter(); },
            [] { GetPlugin().MakeParameterTemporalValueGetter(); },
            [] { GetPlugin().DumpParametersJson(-1); },
            [] { GetPlugin().ApplyParametersDefaultValues(-1); },
            [] { GetPlugin().LoadParametersJson({{{"id", 213}, {"value", 9}}}); },
        };
        for (const auto& call : calls) {
            ExpectFailure(call, kOfxStatErrMissingHostFeature, "Failed to get the parameters data.");
        }
    }
    EXPECT_THAT(session.Edits(),
                ElementsAre("begin Reset Values", "end", "begin Load Values", "end"));
    EXPECT_THAT(session.Param("213").Value().mInts, ElementsAre(5));
    props.DeclarePointer(kOfxPropInstanceData, record);
}

TEST(ParameterServices, DefaultCameraLooksDownZFromTheSceneWidth) {
    Session session(HostKind::Generic);
    session.Param("213").SetValue({{7}, {}, {}});
    session.Param("213").SetKey(5.0, {{42}, {}, {}});
    const auto action = session.Action();
    const auto current = GetPlugin().MakeParameterCurrentValueGetter();
    const auto temporal = GetPlugin().MakeParameterTemporalValueGetter();
    const tq::CameraInfo camera = GetPlugin().GetCameraInfo(*current, *temporal);
    EXPECT_EQ(camera.mNear, 7.0f);
    EXPECT_EQ(camera.mFar, 42.0f);
    EXPECT_EQ(camera.mFocalLength, 1920.0f);
    EXPECT_EQ(camera.mCameraType, tq::CameraType::None);
    glm::mat4 view(1.0f);
    view[3][2] = 1920.0f;
    EXPECT_EQ(camera.mView, view);
    EXPECT_EQ(camera.mUseNukeParameters, 0u);
    EXPECT_EQ(camera.mNuke.mHorizontalAperture, 0.0f);
    EXPECT_EQ(camera.mNuke.mVerticalAperture, 0.0f);
}

TEST(ParameterServices, RenderDescriptionWhileLoaded) {
    {
        Session session(HostKind::Generic);
        EXPECT_FALSE(GetPlugin().GetRenderDescription().empty());
    }
    ExpectFailure([] { GetPlugin().GetRenderDescription(); }, kOfxStatFailed, "Failed to get a render");
}

}  // namespace
