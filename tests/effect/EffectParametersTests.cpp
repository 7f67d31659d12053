// The effect's parameter set loaded by its own manager over the parameter layer's host fakes:
// loading per host, the show/hide rules, the typed view, the embedded scripts and the values the
// scripts compute.

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "PackedFrame.h"
#include "Parameter/EmbeddedTexts.h"
#include "Parameter/GeneratedParameters.h"
#include "Parameter/ParametersManager.h"
#include "ParamsTestSupport.h"
#include "PluginBase/Misc/TextFileLoader.h"
#include "PluginBase/PluginBase.h"
#include "PluginBase/Script/JSContext.h"

namespace {

using effect_test::PackedFrame;
using nlohmann::json;
using params_test::FakeGetter;
using params_test::FakeHost;
using params_test::FakeProperties;
using params_test::FakeTemporalGetter;
using params_test::IndexOf;
using params_test::MakeFreshHost;
using params_test::SceneSpatialValues;
using testing::ElementsAreArray;
using tq::HostKind;

// Indexed by static_cast<int>(HostKind), so the order must follow the enum's values: Generic,
// DaVinciResolve, Nuke.
constexpr const char* kHostNames[] = {"generic", "DaVinci Resolve", "Nuke"};

// The plug-in object (whose text files hold the scripts the packer runs) is initialised once.
class EffectParameters : public testing::Test {
protected:
    // Runs once per suite. The packer runs scripts held in the plug-in's text files, so packing
    // depends on this Init.
    static void SetUpTestSuite() { tq::GetPluginBase().Init(); }
};

// Builds a new manager on each call, loaded for one host kind, so no tests share one.
std::unique_ptr<ParametersManager> LoadEffect(HostKind kind) {
    auto manager = std::make_unique<ParametersManager>();
    manager->Load(kind);
    return manager;
}

// A fresh instance's host values at 1920 x 1080, with getters over them.
struct Instance {
    // Initialisation follows declaration order: manager, then host built from it, then the getter
    // over both. Reordering the members would pass objects that are not yet constructed.
    explicit Instance(HostKind kind)
        : manager(LoadEffect(kind)),
          host(MakeFreshHost(*manager)),
          getter(*manager, SceneSpatialValues(kind, 1920, 1080), host) {}

    // The DoShow calls of one UI update.
    std::vector<std::string> UpdateUI() {
        // The calls are cleared first, so the result holds only this update's DoShow calls.
        host.calls.clear();
        FakeProperties properties(*manager, host);
        manager->UpdateUI(getter, properties);
        return host.calls;
    }
    // Packs through the current-value getter over host.numbers, so values written there show up in
    // the next Pack.
    PackedFrame Pack() const { return PackedFrame(*manager->GetPacker(), getter); }

    std::unique_ptr<ParametersManager> manager;
    FakeHost host;
    FakeGetter getter;
};

// Formats the string the fake host records for one DoShow, using the host name at that description
// index.
std::string Show(const ParametersManager& manager, int index, bool visible) {
    return fmt::format("DoShow {} {}", manager.GetDescriptions().at(index).mStrId, visible);
}

TEST_F(EffectParameters, LoadsPerHostWithItsIdentifiers) {
    const std::pair<HostKind, int32_t> counts[] = {
        {HostKind::Generic, 1558}, {HostKind::DaVinciResolve, 1560}, {HostKind::Nuke, 1498}};
    // numeric id -> description index; sub-controls resolve to their parent.
    const std::pair<int32_t, int> ids[] = {{876, 750}, {1023, 899}, {884, 758}, {2173, 758},
                                           {322, 193}, {2146, 1501}, {316, 1523}};
    for (const auto& [kind, count] : counts) {
        SCOPED_TRACE(kHostNames[static_cast<int>(kind)]);
        const auto manager = LoadEffect(kind);
        // The description count is 1529 under every host, while the parameter count differs. A
        // sub-control's id resolves to its parent's index: 884 and 2173 both map to 758.
        EXPECT_EQ(manager->GetDescriptions().size(), 1529u);
        EXPECT_EQ(manager->GetParameterCount(), count);
        for (const auto& [id, index] : ids) {
            EXPECT_EQ(IndexOf(*manager, id), index) << id;
        }
    }
}

TEST_F(EffectParameters, DefaultsHideEveryUniformlyScaledAxis) {
    for (const HostKind kind : {HostKind::Generic, HostKind::DaVinciResolve, HostKind::Nuke}) {
        SCOPED_TRACE(kHostNames[static_cast<int>(kind)]);
        Instance instance(kind);
        // Each model's Gradient editor is off, so its companion Color is hidden first.
        std::vector<std::string> expected;
        // Expected order: the ten companion Colors at offset 39 first, then each model's offsets
        // 75 to 77 and 139 to 141, then Resolve's 2161. That gives 10 + 60 = 70 calls, or 71 under
        // Resolve.
        for (int base = 0; base < 1500; base += 150) {
            expected.push_back(Show(*instance.manager, base + 39, false));
        }
        for (int base = 0; base < 1500; base += 150) {
            for (const int first : {75, 139}) {
                for (int axis = 0; axis < 3; ++axis) {
                    expected.push_back(Show(*instance.manager, base + first + axis, false));
                }
            }
        }
        if (kind == HostKind::DaVinciResolve) {
            expected.push_back("DoShow 2161 false");
        }
        const auto calls = instance.UpdateUI();
        EXPECT_THAT(calls, ElementsAreArray(expected));
        // Guards the indexing below; call 69 is the last of the 70 every host makes.
        ASSERT_GE(calls.size(), 70u);
        EXPECT_EQ(calls[0], "DoShow 43 false");
        EXPECT_THAT(std::vector(calls.begin() + 10, calls.begin() + 16),
                    ElementsAreArray({"DoShow 735 false", "DoShow 736 false", "DoShow 737 false", "DoShow 32 false",
                                      "DoShow 33 false", "DoShow 34 false"}));
        EXPECT_EQ(calls[69], "DoShow 1605 false");
    }
}

TEST_F(EffectParameters, UniformScaleOffShowsItsModelsAxesOnly) {
    Instance instance(HostKind::DaVinciResolve);
    // The values are written straight into the host with no edit action; UpdateUI still applies
    // every rule to them.
    instance.host.numbers["786"] = {0.0};   // "3 Displacement Uniform Scale"
    instance.host.numbers["2155"] = {1.0};  // "Use Target"
    const auto calls = instance.UpdateUI();
    std::vector<std::string> shown;
    for (const auto& call : calls) {
        if (call.ends_with(" true")) shown.push_back(call);
    }
    EXPECT_THAT(shown, ElementsAreArray({"DoShow 787 true", "DoShow 788 true", "DoShow 789 true",
                                         "DoShow 2161 true"}));
    // One call per rule whether it shows or hides: the 70 as on a fresh instance plus 2161.
    EXPECT_EQ(calls.size(), 71u);
}

TEST_F(EffectParameters, MakeParametersBindsEveryHandleAndReadsNothing) {
    const auto manager = LoadEffect(HostKind::Generic);
    const FakeHost empty;  // any read would throw
    const FakeGetter current(*manager, SceneSpatialValues(HostKind::Generic, 1920, 1080), empty);
    const FakeTemporalGetter temporal(*manager, SceneSpatialValues(HostKind::Generic, 1920, 1080), empty);
    tq::UniquePtr<Parameters> parameters;
    // Binding must not read: the empty host's call log has to stay empty.
    ASSERT_NO_THROW(parameters = MakeParameters(current, temporal));
    EXPECT_TRUE(empty.calls.empty());

    // mIndex is a description index. 1352 is 2 + 9 × 150, so models are 150 entries apart.
    EXPECT_EQ(parameters->Model1.model.mIndex, 2);
    EXPECT_EQ(parameters->Model10.model.mIndex, 1352);
    for (int32_t n = 1; n <= ParameterIndex::kModelCount; ++n) {
        const Parameters::ModelGroup& model = parameters->GetModel(n);
        EXPECT_EQ(model.transform.rotation.mIndex, ParameterIndex::ModelBase(n) + 142);
        EXPECT_EQ(model.effects.noise.settings.seed.mIndex, ParameterIndex::ModelBase(n) + 121);
    }
    // GetModel returns the named member itself, not a copy.
    EXPECT_EQ(&parameters->GetModel(7), &parameters->Model7);
    EXPECT_EQ(parameters->Camera.translation.mIndex, 1501);
    EXPECT_EQ(parameters->RenderSettings.drawZDepth.zDepthFar.mIndex, 1519);
    EXPECT_EQ(parameters->Debug.splatsCount.mIndex, 1525);
    const tq::ParameterBase& handle = parameters->Model4.effects.splatColor.gradient;
    // Handles keep the getters by pointer and start uncached, so values are read only when Get is
    // called.
    EXPECT_EQ(handle.mCurrentValueGetter, &current);
    EXPECT_EQ(handle.mTemporalValueGetter, &temporal);
    EXPECT_FALSE(handle.mCached);
    // Model numbers run from 1 to kModelCount; 11 is out of range and throws.
    EXPECT_THROW(parameters->GetModel(11), tq::Exception);

    // Bound to the right entries: a fresh host's defaults come back.
    Instance instance(HostKind::Generic);
    const FakeTemporalGetter fresh(*instance.manager, SceneSpatialValues(HostKind::Generic, 1920, 1080),
                                   instance.host);
    // Bound to a fresh host, the defaults come back. The temporal read at time 2 is logged as "at
    // 2" plus the name at index 1243.
    const auto bound = MakeParameters(instance.getter, fresh);
    EXPECT_FLOAT_EQ(bound->Model2.crop.shape.size.Get(), 1000.0f);
    EXPECT_EQ(bound->Model9.effects.splatColor.blending.GetValue(2.0), 0);
    EXPECT_EQ(instance.host.calls.back(), "at 2 " + instance.manager->GetDescriptions()[1243].mStrId);
    EXPECT_FLOAT_EQ(bound->Camera.clipPlaneNear.Get(), 100.0f);
}

TEST_F(EffectParameters, DescriptionAndScriptsAreEmbeddedWhole) {
    const tq::TextFileLoader loader;
    const auto packed = loader.Load("Script/PackedParameters.js");
    const auto process = loader.Load("Script/ProcessParameters.js");
    // Pointer comparisons: the loader hands back the embedded array itself, and the size counts
    // the terminating null, as sizeof does.
    EXPECT_EQ(packed->GetText().data(), gScript_PackedParameters_jsStr);
    EXPECT_EQ(packed->GetText().size(), sizeof(gScript_PackedParameters_jsStr));
    EXPECT_EQ(process->GetText().data(), gScript_ProcessParameters_jsStr);
    EXPECT_EQ(process->GetText().size(), sizeof(gScript_ProcessParameters_jsStr));
    // strlen + 1 equals sizeof only if no interior null cuts the JSON short.
    EXPECT_EQ(std::strlen(GetParametersJsonDescription()) + 1, sizeof(gParameters_jsonStr));
    EXPECT_EQ(LoadEffect(HostKind::Generic)->GetJsonDescription(), GetParametersJsonDescription());
}

// A script that lists every ParamInd key or pack member that does not match the description,
// and counts ParamInd's keys.
std::string ConsistencyScript() {
    const json description = json::parse(GetParametersJsonDescription());
    json paramInd = json::object();
    // Expected ParamInd maps each scriptName to its description index. Entries whose skipAPI lists
    // "TQ" are left out.
    for (size_t index = 0; index < description["parameters"].size(); ++index) {
        const json& entry = description["parameters"][index];
        const json skipAPI = entry.value("skipAPI", json::array());
        if (std::find(skipAPI.begin(), skipAPI.end(), "TQ") == skipAPI.end()) {
            paramInd[entry["scriptName"].get<std::string>()] = index;
        }
    }
    json members = json::object();
    for (const json& pack : description["packs"]) {
        for (const json& member : pack["members"]) {
            members[pack["name"].get<std::string>()].push_back(member["name"]);
        }
    }
    // Doubled braces are fmt escapes. The script checks ParamInd in both directions, then checks
    // each pack object's key count and each member. Its last expression is the string it returns.
    return fmt::format(R"(
        var expected = {}, members = {}, wrong = [], keys = 0, name, i;
        for (name in ParamInd) {{ keys++; if (ParamInd[name] !== expected[name]) wrong.push(name); }}
        for (name in expected) {{ if (ParamInd[name] !== expected[name]) wrong.push(name); }}
        for (name in members) {{
            var object = this[name], count = 0, key;
            for (key in object) count++;
            if (count !== members[name].length) wrong.push(name);
            for (i = 0; i < members[name].length; i++) {{
                if (!(members[name][i] in object)) wrong.push(name + "." + members[name][i]);
            }}
        }}
        keys + " keys; wrong: " + wrong.join(", ");
    )",
                       paramInd.dump(), members.dump());
}

TEST_F(EffectParameters, ScriptsDeclareParamIndAndEveryPackMember) {
    const tq::JSContext script;
    const std::string check = ConsistencyScript();
    std::string result;
    const auto failure = script.Protect([&](duk_context* context) {
        // Both scripts run first in the same context, so ParamInd and the pack objects exist as
        // globals when the check runs. Each return value is popped.
        for (const char* path : {"Script/ProcessParameters.js", "Script/PackedParameters.js"}) {
            script.PCompile(path, 0);
            duk_call(context, 0);
            duk_pop(context);
        }
        script.PCompileText("check.js", check, 0);
        duk_call(context, 0);
        result = duk_safe_to_string(context, -1);
        duk_pop(context);
    });
    // Protect returns a message if any compile or call inside it failed.
    ASSERT_FALSE(failure) << *failure;
    EXPECT_EQ(result, "1439 keys; wrong: ");
}

TEST_F(EffectParameters, ScriptsComputeTheMembersWithoutSource) {
    Instance instance(HostKind::Generic);
    auto& numbers = instance.host.numbers;
    // Worked values: half of size 2 times the axes (1, 0.5, 0.25) gives (1, 0.5, 0.25). Opacity
    // max 0.4 below min 0.6 packs both as 0.6. The uniform displacement scale 0.5 fills all three
    // axes. Noise scale 2 times the axes (0.5, 1, 2) gives (1, 2, 4), with the scale in w.
    numbers["19"] = {2.0};                                        // crop size
    numbers["20"] = {1.0}, numbers["21"] = {0.5}, numbers["22"] = {0.25};
    numbers["676"] = {0.6}, numbers["677"] = {0.4};               // opacity min, max
    numbers["733"] = {0.5};                                       // displacement scale
    numbers["735"] = {2.0}, numbers["736"] = {3.0}, numbers["737"] = {4.0};
    numbers["563"] = {2.0};                                       // noise scale
    numbers["564"] = {0.5}, numbers["565"] = {1.0}, numbers["566"] = {2.0};
    numbers["568"] = {42.0};                                      // seed
    const PackedFrame uniform = instance.Pack();
    EXPECT_EQ(uniform.Vec4("ModelConstants1", 0), glm::vec4(1.0f, 0.5f, 0.25f, 0.0f));
    EXPECT_FLOAT_EQ(uniform.Float("ModelConstants1", 168), 0.6f);
    EXPECT_FLOAT_EQ(uniform.Float("ModelConstants1", 172), 0.6f);
    EXPECT_EQ(uniform.Vec4("NoiseConstants1", 64), glm::vec4(0.5f, 0.5f, 0.5f, 0.0f));
    EXPECT_EQ(uniform.Vec4("NoiseConstants1", 32), glm::vec4(1.0f, 2.0f, 4.0f, 2.0f));
    EXPECT_EQ(uniform.Float("NoiseConstants1", 0), 42.0f);

    // Opacity in order packs as given. With uniform scale off, 0.5 times the axes (2, 3, 4) gives
    // (1, 1.5, 2).
    numbers["676"] = {0.4}, numbers["677"] = {0.6};
    numbers["734"] = {0.0};  // displacement uniform scale off
    const PackedFrame perAxis = instance.Pack();
    EXPECT_FLOAT_EQ(perAxis.Float("ModelConstants1", 168), 0.4f);
    EXPECT_FLOAT_EQ(perAxis.Float("ModelConstants1", 172), 0.6f);
    EXPECT_EQ(perAxis.Vec4("NoiseConstants1", 64), glm::vec4(1.0f, 1.5f, 2.0f, 0.0f));
    // Nothing of model 1's values reaches model 2.
    EXPECT_EQ(perAxis.Bytes("ModelConstants2"), uniform.Bytes("ModelConstants2"));
    EXPECT_EQ(perAxis.Bytes("NoiseConstants2"), uniform.Bytes("NoiseConstants2"));
}

}  // namespace
