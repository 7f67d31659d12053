// The effect's parameters through OpenFX: the real effect attached in process to our host as a
// generic host, DaVinci Resolve and Nuke with a 1920 x 1080 project. What the describe action
// defines, what instance creation and changes show and hide, and what a frame packs.

#include <algorithm>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PackedFrame.h"
#include "Parameter/GeneratedParameters.h"
#include "PluginBase/EntryPoint.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/PluginBase.h"
#include "PluginBase/ThreadContext.h"
#include "desktop/Alert.h"
#include "ofxhost/Host.h"

namespace {

using effect_test::PackedFrame;
using ofxhost::HostKind;
using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr HostKind kHosts[] = {HostKind::Generic, HostKind::DaVinciResolve, HostKind::Nuke};

// Gives SCOPED_TRACE a readable host label, so a failure names the host it ran under; any kind
// other than Nuke and DaVinci Resolve is reported as "generic".
std::string HostName(HostKind kind) {
    return kind == HostKind::Nuke ? "Nuke" : kind == HostKind::DaVinciResolve ? "DaVinci Resolve" : "generic";
}

// The effect loaded, described in the General context and instantiated. Alerts are recorded.
class Session {
public:
    // The alert recorder is installed before Attach and Load, so alerts raised while loading,
    // describing or instantiating are captured too. Load, Describe, DescribeInContext and
    // CreateInstance then run in the order the OpenFX host protocol requires. Each step uses
    // EXPECT, so a failing status is reported and construction carries on.
    explicit Session(HostKind kind) : mHost(kind) {
        // The lambda captures this, so the destructor must clear the recorder before mAlerts goes
        // away.
        desktop::SetAlertRecorder([this](std::string_view title, std::string_view text) {
            mAlerts.push_back(fmt::format("{}: {}", title, text));
        });
        mHost.Attach(&OfxGetNumberOfPlugins, &OfxGetPlugin);
        EXPECT_EQ(mHost.Load(), kOfxStatOK);
        EXPECT_EQ(mHost.Describe(), kOfxStatOK);
        EXPECT_EQ(mHost.DescribeInContext(kOfxImageEffectContextGeneral), kOfxStatOK);
        EXPECT_EQ(mHost.CreateInstance(kOfxImageEffectContextGeneral, &mInstance), kOfxStatOK);
    }
    // Teardown runs in reverse order: the instance is destroyed before the plug-in is unloaded,
    // and then the recorder is reset. The final check makes every test that uses a Session also
    // require that the effect raised no alert at any point.
    ~Session() {
        mHost.DestroyInstance(*mInstance);
        mHost.Unload();
        desktop::SetAlertRecorder({});
        EXPECT_THAT(mAlerts, ElementsAre());
    }

    // The descriptor built by DescribeInContext for the General context; the describe tests read
    // defaults, options and parents from it rather than from the instance.
    ofxhost::Effect& Descriptor() { return *mHost.ContextDescriptor(kOfxImageEffectContextGeneral); }
    ofxhost::Param& Param(const std::string& name) { return mInstance->GetParam(name); }
    // The host name of the parameter at a description index.
    std::string Name(int index) const { return Manager().GetDescriptions().at(index).mStrId; }
    // kOfxParamPropSecret is the OpenFX hidden flag, where 1 means hidden and 0 shown. Only its
    // first value is read, and at throws if the property is empty.
    int Secret(const std::string& name) { return Param(name).Props().Ints(kOfxParamPropSecret).at(0); }
    // Sends the instance-changed action with reason kOfxChangeUserEdited for one parameter, as a
    // host does after a user edit; a SetValue alone does not send it.
    OfxStatus UserEdit(const std::string& name) {
        return mHost.InstanceChanged(*mInstance, kOfxChangeUserEdited, kOfxTypeParameter, name);
    }
    // The parameters whose visibility the plug-in set since the logs were cleared, by visibility.
    std::vector<std::string> SetVisible(bool visible) const {
        // Walks the host's property log in order and keeps writes of the secret flag: "0" means
        // shown and "1" hidden. The name is the text after the last space of the record's mSet. A
        // parameter written twice appears twice.
        std::vector<std::string> names;
        for (const auto& record : mHost.PropertyLog()) {
            if (record.mName == kOfxParamPropSecret && record.mValue == (visible ? "0" : "1")) {
                names.push_back(record.mSet.substr(record.mSet.rfind(' ') + 1));
            }
        }
        return names;
    }
    // Static: the manager comes from the process-wide plug-in object, not from this Session's
    // host.
    static const tq::ParametersManagerBase& Manager() { return tq::GetPluginBase().GetParametersManagerBase(); }

    // Packs a frame with the instance's own getter, as the render action does.
    PackedFrame Pack() {
        // The guard binds this instance's handle to the thread context, so the getter reads this
        // instance's values. It has to outlive the PackedFrame constructor, which calls the
        // getter.
        tq::ThreadContextGuard guard(mInstance->Handle(), nullptr, nullptr);
        const auto getter = tq::GetPluginBase().MakeParameterCurrentValueGetter();
        return PackedFrame(*Manager().GetPacker(), *getter);
    }

    ofxhost::Host mHost;
    ofxhost::Effect* mInstance = nullptr;
    std::vector<std::string> mAlerts;
};

// Splits the effect's parameters by whether they are pages. With pages true, only page names come
// back; otherwise every non-page parameter does. Because the result is a set, size() counts
// distinct names.
std::set<std::string> ParamNames(ofxhost::Effect& effect, bool pages) {
    std::set<std::string> names;
    for (const auto& param : effect.Params().Params()) {
        if ((param->Type() == kOfxParamTypePage) == pages) {
            names.insert(param->Name());
        }
    }
    return names;
}

// Non-page counts per host: Resolve defines 2 more than generic (1407 against 1405) and Nuke 60
// fewer (1345).
TEST(EffectOfxDescribe, DefinesEveryParameterTheHostTakes) {
    const std::pair<HostKind, size_t> counts[] = {
        {HostKind::Generic, 1405}, {HostKind::DaVinciResolve, 1407}, {HostKind::Nuke, 1345}};
    for (const auto& [kind, count] : counts) {
        SCOPED_TRACE(HostName(kind));
        Session session(kind);
        const auto names = ParamNames(session.Descriptor(), false);
        EXPECT_EQ(names.size(), count);
        EXPECT_THAT(ParamNames(session.Descriptor(), true), ElementsAre("Main"));
        const auto defined = [&](const char* name) { return names.contains(name); };
        // These names must be absent under every host kind.
        for (const char* never : {"688", "693", "2204", "2205", "316", "686", "687", "318"}) {
            EXPECT_FALSE(defined(never)) << never;
        }
        const bool nuke = kind == HostKind::Nuke;
        const bool resolve = kind == HostKind::DaVinciResolve;
        // Host-specific entries: "2154" and "6" to "8" exist everywhere except Nuke, "2165" to
        // "2168" only in Nuke, and "2155" and "2161" only in Resolve.
        EXPECT_EQ(defined("2154"), !nuke);
        for (const char* name : {"2165", "2166", "2167", "2168"}) {
            EXPECT_EQ(defined(name), nuke) << name;
        }
        for (const char* name : {"6", "7", "8"}) {
            EXPECT_EQ(defined(name), !nuke) << name;
        }
        EXPECT_EQ(defined("2155"), resolve);
        EXPECT_EQ(defined("2161"), resolve);
    }
}

TEST(EffectOfxDescribe, RowsAsTheHostRecordsThem) {
    for (const HostKind kind : kHosts) {
        SCOPED_TRACE(HostName(kind));
        Session session(kind);
        const bool resolve = kind == HostKind::DaVinciResolve;
        auto& descriptor = session.Descriptor();
        // The scale is the same under every host: a scale-typed double with default 1, minimum 0
        // and display range 0 to 3.
        auto& scale = descriptor.GetParam("9").Props();  // "1 Align Scale", in percent
        EXPECT_THAT(scale.Doubles(kOfxParamPropDefault), ElementsAre(1.0));
        EXPECT_THAT(scale.Doubles(kOfxParamPropMin), ElementsAre(0.0));
        EXPECT_THAT(scale.Doubles(kOfxParamPropDisplayMin), ElementsAre(0.0));
        EXPECT_THAT(scale.Doubles(kOfxParamPropDisplayMax), ElementsAre(3.0));
        EXPECT_THAT(scale.Strings(kOfxParamPropDoubleType), ElementsAre(kOfxParamDoubleTypeScale));
        EXPECT_THAT(scale.Strings(kOfxPropLabel), ElementsAre("1 Align Scale"));

        // A spatial size depends on the host. Resolve gets default 1 and display maximum 3, while
        // the other hosts get 1000 and 3000.
        auto& size = descriptor.GetParam("19").Props();  // "1 Crop Shape Size", spatial
        EXPECT_THAT(size.Doubles(kOfxParamPropDefault), ElementsAre(resolve ? 1.0 : 1000.0));
        EXPECT_THAT(size.Doubles(kOfxParamPropDisplayMax), ElementsAre(resolve ? 3.0 : 3000.0));

        auto& shape = descriptor.GetParam("17");
        EXPECT_EQ(shape.Type(), kOfxParamTypeChoice);
        EXPECT_THAT(shape.Props().Strings(kOfxParamPropChoiceOption), ElementsAre("Sphere", "Box"));
        // Animates 0 marks the choice as not animatable for the host.
        EXPECT_THAT(shape.Props().Ints(kOfxParamPropAnimates), ElementsAre(0));

        // Defaults are JSON strings compared byte for byte, so key order, number formatting such
        // as 0.0 against 0, and spacing all matter.
        EXPECT_THAT(descriptor.GetParam("45").Props().Strings(kOfxParamPropDefault),
                    ElementsAre(R"({"interpolation":0,"keys":[[0.0,1.0],[1.0,0.0]],"type":0})"));
        EXPECT_THAT(descriptor.GetParam("42").Props().Strings(kOfxParamPropDefault),
                    ElementsAre(R"({"keys":[[0.0,{"color":[1.0,1.0,1.0],"type":1}],)"
                                R"([1.0,{"color":[1.0,1.0,1.0],"type":1}]]})"));
        // "7 Displacement X Scale" in its subgroup, in "7 Effects", in "Model 7".
        const auto parent = [&](const char* name) {
            // Reads the first parent entry; at throws if the host recorded none. The three checks
            // below walk one chain upward through four levels.
            return descriptor.GetParam(name).Props().Strings(kOfxParamPropParent).at(0);
        };
        EXPECT_EQ(parent("1093"), "1086");
        EXPECT_EQ(parent("1086"), "1053");
        EXPECT_EQ(parent("1053"), "1024");
    }
}

TEST(EffectOfxShowHide, NewInstanceHidesEveryUniformlyScaledAxis) {
    for (const HostKind kind : kHosts) {
        SCOPED_TRACE(HostName(kind));
        Session session(kind);
        // Ten blocks of 150 description indices starting at 0, 150 and so on up to 1350. In each
        // block, offsets 75 to 77 and 139 to 141 are hidden on a fresh instance, and 73 and 137
        // are shown.
        for (int base = 0; base < 1500; base += 150) {
            for (const int index : {75, 76, 77, 139, 140, 141}) {
                EXPECT_EQ(session.Secret(session.Name(base + index)), 1) << base + index;
            }
            for (const int index : {73, 137}) {  // the displacement and transform scales
                EXPECT_EQ(session.Secret(session.Name(base + index)), 0) << base + index;
            }
        }
        for (const char* name : {"735", "737", "32", "34", "1603", "1605"}) {
            EXPECT_EQ(session.Secret(name), 1) << name;
        }
        for (const char* name : {"733", "31", "1535", "1601"}) {
            EXPECT_EQ(session.Secret(name), 0) << name;
        }
        // "2161" is defined only under Resolve, so it is checked only there.
        if (kind == HostKind::DaVinciResolve) {
            EXPECT_EQ(session.Secret("2161"), 1);
        }
    }
}

TEST(EffectOfxShowHide, AnEditShowsWhatItsRuleShows) {
    Session session(HostKind::DaVinciResolve);
    // Each edit starts from cleared logs, so SetVisible sees only the writes that edit caused.
    session.mHost.ClearLogs();
    session.Param("786").SetValue({{0}, {}, {}});  // "3 Displacement Uniform Scale" off
    EXPECT_EQ(session.UserEdit("786"), kOfxStatOK);
    // Exactly three names are shown, in this order. The hide writes from the same update are only
    // counted.
    EXPECT_THAT(session.SetVisible(true), ElementsAre("787", "788", "789"));
    // The other 57 axes, the target and the ten Gradients' companion Colors.
    EXPECT_EQ(session.SetVisible(false).size(), 68u);

    session.mHost.ClearLogs();
    // With "786" still off, the edit of "2155" writes 787 to 789 shown again along with 2161. So
    // one edit's update rewrites visibility beyond the edited parameter.
    session.Param("2155").SetValue({{1}, {}, {}});  // "Use Target"
    EXPECT_EQ(session.UserEdit("2155"), kOfxStatOK);
    EXPECT_THAT(session.SetVisible(true), ElementsAre("787", "788", "789", "2161"));
    // The stored flag agrees with the logged write.
    EXPECT_EQ(session.Secret("2161"), 0);
}

// Reading a view member whose entry the host never defined throws. Focal length is defined only
// for Nuke, where it reads its default 50. The model path and showModel read their defaults under
// both hosts.
TEST(EffectOfxView, EntriesTheHostNeverDefinesFailToRead) {
    for (const HostKind kind : {HostKind::Generic, HostKind::Nuke}) {
        SCOPED_TRACE(HostName(kind));
        Session session(kind);
        tq::ThreadContextGuard guard(session.mInstance->Handle(), nullptr, nullptr);
        const auto current = tq::GetPluginBase().MakeParameterCurrentValueGetter();
        const auto temporal = tq::GetPluginBase().MakeParameterTemporalValueGetter();
        const auto parameters = MakeParameters(*current, *temporal);
        EXPECT_ANY_THROW(parameters->RenderSettings.clipPlaneNear.Get());
        EXPECT_ANY_THROW(parameters->RenderSettings.clipPlaneFar.Get(1.0));
        EXPECT_ANY_THROW(parameters->Debug.splatsCount.Get());
        if (kind == HostKind::Nuke) {
            EXPECT_FLOAT_EQ(parameters->Camera.focalLength.Get(), 50.0f);
        } else {
            EXPECT_ANY_THROW(parameters->Camera.focalLength.Get());
        }
        EXPECT_EQ(parameters->Model10.model.Get(), std::filesystem::path());
        EXPECT_TRUE(parameters->Model3.showModel.Get());
    }
}

TEST(EffectOfxPacking, DefaultsOfEveryHost) {
    for (const HostKind kind : kHosts) {
        SCOPED_TRACE(HostName(kind));
        const bool resolve = kind == HostKind::DaVinciResolve;
        Session session(kind);
        const PackedFrame frame = session.Pack();
        // The frame's layout is the same under every host: one part size, and names in the order
        // CommonCpp followed by ten of each family.
        EXPECT_EQ(frame.PartSize(), 460700u);
        std::vector<std::string> names = {"CommonCpp"};
        for (const char* family : {"ModelConstants", "ModelCpp", "NoiseConstants", "Ramps", "Gradients"}) {
            // Builds names such as "ModelConstants1" through "ModelConstants10".
            for (int n = 1; n <= 10; ++n) names.push_back(fmt::format("{}{}", family, n));
        }
        EXPECT_THAT(frame.Names(), ElementsAreArray(names));

        // Worked values: half of the default crop size. Generic and Nuke halve 1000 to get 500.
        // Resolve's default 1 packs as 1 × 1920, which halves to 960.
        const float half = resolve ? 960.0f : 500.0f;
        EXPECT_EQ(frame.Vec4("ModelConstants1", 0), glm::vec4(half, half, half, 0.0f));
        EXPECT_EQ(frame.Int("ModelConstants1", 64), 1);
        EXPECT_EQ(frame.Float("ModelConstants1", 112), 6500.0f);
        EXPECT_EQ(frame.Float("ModelConstants1", 172), 1.0f);
        const float amplitude = resolve ? 1920.0f : 1000.0f;
        EXPECT_EQ(frame.Vec4("NoiseConstants1", 16), glm::vec4(amplitude, amplitude, amplitude, 0.0f));
        EXPECT_EQ(frame.Vec4("NoiseConstants1", 32), glm::vec4(1.0f));
        // Ramps1 holds seven tables of 4096 bytes, which is 1024 floats each. Each table's first
        // float is 1 and its last, at byte 4092, is 0, matching the default keys [0,1] and [1,0]
        // seen in the descriptor.
        for (size_t ramp = 0; ramp < 7; ++ramp) {
            EXPECT_EQ(frame.Float("Ramps1", 4096 * ramp), 1.0f) << ramp;
            EXPECT_EQ(frame.Float("Ramps1", 4096 * ramp + 4092), 0.0f) << ramp;
        }
        // Gradients1 holds 1024 vec4 samples of 16 bytes each. Every 73rd sample, from 0 to 1022,
        // must be opaque white.
        for (size_t sample = 0; sample < 1024; sample += 73) {
            EXPECT_EQ(frame.Vec4("Gradients1", 16 * sample), glm::vec4(1.0f)) << sample;
        }
        // Render-settings clip planes and debug members: never defined in the host.
        EXPECT_EQ(frame.Float("CommonCpp", 0), 0.0f);
        EXPECT_EQ(frame.Float("CommonCpp", 4), 0.0f);
        EXPECT_EQ(frame.Int("CommonCpp", 20), 0);
        EXPECT_EQ(frame.Int("CommonCpp", 24), 0);
        // Near and far scale with the host the same way: 100 and 10000 become 192 and 19200 under
        // Resolve, a factor of 1.92.
        EXPECT_FLOAT_EQ(frame.Float("CommonCpp", 12), resolve ? 192.0f : 100.0f);
        EXPECT_FLOAT_EQ(frame.Float("CommonCpp", 16), resolve ? 19200.0f : 10000.0f);
    }
}

TEST(EffectOfxPacking, SourcesReachTheirMembers) {
    for (const HostKind kind : kHosts) {
        SCOPED_TRACE(HostName(kind));
        Session session(kind);
        // Worked packing of center (1, 2, 3): generic packs it unchanged, Nuke negates y and z,
        // and Resolve also multiplies by 1920, giving (1920, −3840, −5760).
        session.Param("18").SetValue({{}, {1.0, 2.0, 3.0}, {}});  // "1 Crop Shape Center"
        // Nuke takes the rotation as one 3-vector under "2191"; the other hosts set only the z
        // entry "1164". Either way, 45 degrees packs as π/4 radians.
        if (kind == HostKind::Nuke) {
            session.Param("2191").SetValue({{}, {0.0, 0.0, 45.0}, {}});  // "7 Transform Rotation"
        } else {
            session.Param("1164").SetValue({{}, {45.0}, {}});  // its Z
        }
        const PackedFrame frame = session.Pack();
        const glm::vec4 expected = kind == HostKind::Nuke           ? glm::vec4(1.0f, -2.0f, -3.0f, 0.0f)
                                   : kind == HostKind::DaVinciResolve ? glm::vec4(1920.0f, -3840.0f, -5760.0f, 0.0f)
                                                                     : glm::vec4(1.0f, 2.0f, 3.0f, 0.0f);
        EXPECT_EQ(frame.Vec4("ModelConstants1", 80), expected);
        const glm::vec4 rotation = frame.Vec4("ModelCpp7", 144);
        EXPECT_EQ(glm::vec3(rotation.x, rotation.y, rotation.w), glm::vec3(0.0f));
        EXPECT_FLOAT_EQ(rotation.z, std::numbers::pi_v<float> / 4.0f);
    }
}

TEST(EffectOfxPacking, EachModelPacksItsOwnValues) {
    Session session(HostKind::Generic);
    // A snapshot taken before any edit, for the byte comparisons below.
    const PackedFrame before = session.Pack();
    session.Param("296").SetValue({{}, {}, R"({"interpolation":1,"keys":[[0.0,0.25],[1.0,0.75]],"type":0})"});
    for (int n = 1; n <= 10; ++n) {  // each model's crop size
        // Reaches each model's crop size through its description index. Model n gets size n, which
        // must pack as the half size 0.5n into ModelConstants n only.
        session.Param(session.Name(ParameterIndex::ModelBase(n) + ParameterIndex::Model::crop_shape_size))
            .SetValue({{}, {double(n)}, {}});
    }
    const PackedFrame after = session.Pack();
    for (int n = 1; n <= 10; ++n) {
        const float half = 0.5f * static_cast<float>(n);
        EXPECT_EQ(after.Vec4(fmt::format("ModelConstants{}", n), 0), glm::vec4(half, half, half, 0.0f)) << n;
    }
    // "3 Noise Ramp" changes the last table of Ramps3 and nothing else.
    for (const std::string& name : after.Names()) {
        // The crop edits changed every ModelConstants part, so those parts are skipped here.
        if (name.starts_with("ModelConstants")) continue;
        const std::string changed = after.Bytes(name), unchanged = before.Bytes(name);
        // Byte 24576 is 6 × 4096, the start of the seventh and last table. The six tables before
        // it must match byte for byte, and the last one runs from 0.25 to 0.75, with the end at
        // 24576 + 4092 = 28668.
        if (name == "Ramps3") {
            EXPECT_EQ(changed.substr(0, 24576), unchanged.substr(0, 24576));
            EXPECT_EQ(after.Float(name, 24576), 0.25f);
            EXPECT_EQ(after.Float(name, 28668), 0.75f);
        } else {
            EXPECT_EQ(changed, unchanged) << name;
        }
    }
}

}  // namespace
