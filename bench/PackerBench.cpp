// Packing one frame's parameters: a generated description shaped like the effect's (1,530
// parameters; 51 packs: one common pack and, per model, model constants, model placement, noise
// constants, 7 ramp tables and a gradient table of 1024 entries; 20 script functions reading
// their parameters by name) over an in-memory getter. Reports microseconds per warm frame with
// the custom texts unchanged and changing, the first frame of a thread, Unpack, and 1 against 4
// threads packing at once.
#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "PluginBase/Misc/TextFileLoader.h"
#include "PluginBase/Parameters/ParameterPacker.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/PluginState.h"
#include "SpyEffect.h"

namespace {

using nlohmann::json;

constexpr int kModels = 10;
constexpr int kModelParameters = 150;
constexpr int kCommonBase = kModels * kModelParameters;
constexpr int kParameterCount = kCommonBase + 30;

struct MemberSpec {
    int offset;
    const char* type;
    const char* name;
    int source;  // model-local description index, -1 for none
};

constexpr MemberSpec kModelConstants[] = {
    {0, "Vec3", "crop_shape_halfSize", -1}, {16, "Vec3", "splatColor_shape_halfSize", -1},
    {32, "Vec3", "splatOpacity_shape_halfSize", -1}, {48, "Vec3", "splatScale_shape_halfSize", -1},
    {64, "Bool", "model_showModel", 1}, {68, "Bool", "model_crop_shape_enabled", 12},
    {72, "Bool", "model_crop_shape_invert", 13}, {76, "Int32", "model_crop_shape_type", 14},
    {80, "Vec3", "model_crop_shape_center", 15}, {96, "Bool", "model_crop_yPlane_enabled", 23},
    {100, "Float32", "model_crop_yPlane_altitude", 24}, {104, "Float32", "brightness", 29},
    {108, "Float32", "contrast", 30}, {112, "Float32", "temperature", 31}, {116, "Float32", "hue", 32},
    {120, "Float32", "saturation", 33}, {124, "Float32", "vibrance", 34},
    {128, "Bool", "model_effects_splatColor_enabled", 37}, {132, "Int32", "model_effects_splatColor_blending", 43},
    {136, "Int32", "model_effects_splatColor_shape_type", 44},
    {144, "Vec3", "model_effects_splatColor_shape_center", 49},
    {160, "Float32", "model_effects_splatColor_shape_feather", 50},
    {164, "Bool", "model_effects_splatOpacity_enabled", 54},
    {168, "Float32", "model_effects_splatOpacity_minValue", 55},
    {172, "Float32", "model_effects_splatOpacity_maxValue", 56},
    {176, "Int32", "model_effects_splatOpacity_shape_type", 59},
    {192, "Vec3", "model_effects_splatOpacity_shape_center", 64},
    {208, "Float32", "model_effects_splatOpacity_shape_feather", 65},
    {212, "Bool", "model_effects_splatScale_enabled", 93}, {216, "Float32", "model_effects_splatScale_maxValue", 94},
    {220, "Int32", "model_effects_splatScale_shape_type", 97},
    {224, "Vec3", "model_effects_splatScale_shape_center", 102},
    {240, "Float32", "model_effects_splatScale_shape_feather", 103},
};

constexpr MemberSpec kModelCpp[] = {
    {0, "Bool", "model_showPivot", 4}, {16, "Vec3", "align_anchorPoint", 6}, {32, "Float32", "align_scale", 7},
    {48, "Vec3", "align_rotation", 8}, {64, "Bool", "crop_preview", 20}, {68, "Bool", "color_preview", 51},
    {72, "Bool", "opacity_preview", 66}, {76, "Bool", "displacement_preview", 90}, {80, "Bool", "scale_preview", 104},
    {84, "Bool", "noise_preview", 130}, {96, "Vec3", "transform_position", 136}, {112, "Float32", "transform_scale", 137},
    {116, "Bool", "transform_uniformScale", 138}, {120, "Float32", "transform_xScale", 139},
    {124, "Float32", "transform_yScale", 140}, {128, "Float32", "transform_zScale", 141},
    {144, "Vec3", "transform_rotation", 142},
};

constexpr MemberSpec kNoiseConstants[] = {
    {0, "Float32", "noise_seed", -1}, {16, "Vec3", "noise_amplitude", -1}, {32, "Vec4", "noise_scale", -1},
    {48, "Vec3", "noise_shape_halfSize", -1}, {64, "Vec3", "displacement_scale", -1},
    {80, "Vec3", "displacement_shape_halfSize", -1}, {96, "Bool", "displacement_enabled", 69},
    {112, "Vec3", "displacement_offset", 70}, {128, "Vec3", "displacement_rotation", 80},
    {144, "Int32", "displacement_shape_type", 83}, {160, "Vec3", "displacement_shape_center", 88},
    {176, "Float32", "displacement_shape_feather", 89}, {180, "Bool", "noise_enabled", 107},
    {192, "Vec3", "noise_settings_offset", 115}, {208, "Float32", "noise_settings_evolution", 120},
    {212, "Int32", "noise_shape_type", 123}, {224, "Vec3", "noise_shape_center", 128},
    {240, "Float32", "noise_shape_feather", 129},
};

constexpr std::array<int, 7> kRampSources = {41, 57, 71, 78, 81, 95, 112};
constexpr int kGradientSource = 38;
constexpr std::array<int, 3> kAngleSources = {8, 80, 142};

// Parameters the script functions read by name, at free model-local indices.
constexpr std::pair<int, const char*> kScriptParameters[] = {
    {16, "crop_shape_size"}, {17, "crop_shape_xScale"}, {18, "crop_shape_yScale"}, {19, "crop_shape_zScale"},
    {45, "color_shape_size"}, {46, "color_shape_xScale"}, {47, "color_shape_yScale"}, {48, "color_shape_zScale"},
    {55, "opacity_minValue"}, {56, "opacity_maxValue"},
    {60, "opacity_shape_size"}, {61, "opacity_shape_xScale"}, {62, "opacity_shape_yScale"}, {63, "opacity_shape_zScale"},
    {98, "scale_shape_size"}, {99, "scale_shape_xScale"}, {100, "scale_shape_yScale"}, {101, "scale_shape_zScale"},
    {108, "noise_amplitude"}, {109, "noise_xAmplitudeScale"}, {110, "noise_yAmplitudeScale"}, {111, "noise_zAmplitudeScale"},
    {116, "noise_settings_scale"}, {117, "noise_settings_xScale"}, {118, "noise_settings_yScale"}, {119, "noise_settings_zScale"},
    {121, "noise_settings_seed"},
    {124, "noise_shape_size"}, {125, "noise_shape_xScale"}, {126, "noise_shape_yScale"}, {127, "noise_shape_zScale"},
    {72, "displacement_scale"}, {73, "displacement_uniformScale"}, {74, "displacement_xScale"},
    {75, "displacement_yScale"}, {76, "displacement_zScale"},
    {84, "displacement_shape_size"}, {85, "displacement_shape_xScale"}, {86, "displacement_shape_yScale"},
    {87, "displacement_shape_zScale"},
};

json Entry(const std::string& control, int index, const std::string& name) {
    return {{"control", control}, {"uniqueID", 1000 + index}, {"fullName", name}, {"hint", ""}, {"scriptName", name}};
}

json Slider(int index, const std::string& name) {
    json entry = Entry("FloatSlider", index, name);
    entry["default"] = {{"value", 0.5}};
    entry["displayMin"] = {{"value", 0}};
    entry["displayMax"] = {{"value", 1}};
    entry["precision"] = nullptr;
    return entry;
}

std::string ControlOf(const std::string& type, int local) {
    for (int angle : kAngleSources) {
        if (angle == local) return "Angle3D";
    }
    if (type == "Bool") return "Checkbox";
    if (type == "Int32") return "Popup";
    if (type == "Vec3") return "Point3";
    return "FloatSlider";
}

json ParameterEntry(const std::string& control, int index, const std::string& name) {
    if (control == "FloatSlider") return Slider(index, name);
    json entry = Entry(control, index, name);
    if (control == "Checkbox") {
        entry["default"] = {{"value", true}};
    } else if (control == "Popup") {
        entry["enum"] = {{"value", {"Sphere", "Box"}}};
        entry["default"] = {{"value", 1}};
    } else if (control == "IntSlider") {
        entry["displayMin"] = {{"value", 0}};
        entry["displayMax"] = {{"value", 100}};
    } else if (control == "Point3") {
        entry["xyControl"] = Entry("Point2", 100000 + index, name + "_xy");
        entry["zControl"] = Slider(200000 + index, name + "_z");
    } else if (control == "Angle3D") {
        entry["xControl"] = Entry("Angle", 100000 + index, name + "_x");
        entry["yControl"] = Entry("Angle", 200000 + index, name + "_y");
        entry["zControl"] = Entry("Angle", 300000 + index, name + "_z");
    } else if (control == "Ramp" || control == "Gradient") {
        entry["control"] = "Custom";
        entry["valueType"] = control;
        entry["default"] = json::object();
        // No show control; a Gradient's companion colour is the entry after it.
        entry["showControlIndex"] = {{"value", -1}};
        if (control == "Gradient") {
            entry["colorIndex"] = {{"value", index + 1}};
        }
    }
    return entry;
}

json Members(const MemberSpec* specs, size_t count, int base) {
    json members = json::array();
    for (size_t i = 0; i < count; ++i) {
        json member{{"name", specs[i].name}, {"type", specs[i].type}, {"offset", specs[i].offset}};
        if (specs[i].source >= 0) member["sourceParameter"] = base + specs[i].source;
        members.push_back(member);
    }
    return members;
}

struct Generated {
    json description;
    std::string packedParameters;   // the pack objects and ParamInd
    std::string processParameters;  // the script functions
};

// The initial script value of a member, by type and array size.
std::string ScriptValue(const json& member) {
    const std::string type = member["type"];
    if (member.contains("arraySize")) {
        const int values = type == "Vec4" ? 4 : 1;
        return fmt::format("new Float32Array({})", values * member["arraySize"].get<int>());
    }
    if (type == "Bool") return "false";
    if (type == "Int32") return "0";
    if (type == "Float32") return "0.0";
    if (type == "Vec3") return "new vec3(0.0, 0.0, 0.0)";
    return "new vec4(0.0, 0.0, 0.0, 0.0)";
}

constexpr const char* kScriptFunctions = R"(
function ProcessModel(g, m, ind) {
  var p = 'Model' + ind + '_';
  function Get(x) { return g.Get(ParamInd[p + x]); }
  var s = 0.5 * Get('crop_shape_size');
  m.crop_shape_halfSize.x = s * Get('crop_shape_xScale');
  m.crop_shape_halfSize.y = s * Get('crop_shape_yScale');
  m.crop_shape_halfSize.z = s * Get('crop_shape_zScale');
  s = 0.5 * Get('color_shape_size');
  m.splatColor_shape_halfSize.x = s * Get('color_shape_xScale');
  m.splatColor_shape_halfSize.y = s * Get('color_shape_yScale');
  m.splatColor_shape_halfSize.z = s * Get('color_shape_zScale');
  s = 0.5 * Get('opacity_shape_size');
  m.splatOpacity_shape_halfSize.x = s * Get('opacity_shape_xScale');
  m.splatOpacity_shape_halfSize.y = s * Get('opacity_shape_yScale');
  m.splatOpacity_shape_halfSize.z = s * Get('opacity_shape_zScale');
  if (Get('opacity_maxValue') < Get('opacity_minValue')) {
    m.model_effects_splatOpacity_maxValue = Get('opacity_minValue');
  }
  s = 0.5 * Get('scale_shape_size');
  m.splatScale_shape_halfSize.x = s * Get('scale_shape_xScale');
  m.splatScale_shape_halfSize.y = s * Get('scale_shape_yScale');
  m.splatScale_shape_halfSize.z = s * Get('scale_shape_zScale');
}
function ProcessNoise(g, n, ind) {
  var p = 'Model' + ind + '_';
  function Get(x) { return g.Get(ParamInd[p + x]); }
  var a = Get('noise_amplitude');
  n.noise_amplitude.x = a * Get('noise_xAmplitudeScale');
  n.noise_amplitude.y = a * Get('noise_yAmplitudeScale');
  n.noise_amplitude.z = a * Get('noise_zAmplitudeScale');
  var s = Get('noise_settings_scale');
  n.noise_scale.x = s * Get('noise_settings_xScale');
  n.noise_scale.y = s * Get('noise_settings_yScale');
  n.noise_scale.z = s * Get('noise_settings_zScale');
  n.noise_scale.w = s;
  n.noise_seed = Get('noise_settings_seed');
  var h = 0.5 * Get('noise_shape_size');
  n.noise_shape_halfSize.x = h * Get('noise_shape_xScale');
  n.noise_shape_halfSize.y = h * Get('noise_shape_yScale');
  n.noise_shape_halfSize.z = h * Get('noise_shape_zScale');
  var d = Get('displacement_scale');
  n.displacement_scale.x = d; n.displacement_scale.y = d; n.displacement_scale.z = d;
  if (!Get('displacement_uniformScale')) {
    n.displacement_scale.x *= Get('displacement_xScale');
    n.displacement_scale.y *= Get('displacement_yScale');
    n.displacement_scale.z *= Get('displacement_zScale');
  }
  h = 0.5 * Get('displacement_shape_size');
  n.displacement_shape_halfSize.x = h * Get('displacement_shape_xScale');
  n.displacement_shape_halfSize.y = h * Get('displacement_shape_yScale');
  n.displacement_shape_halfSize.z = h * Get('displacement_shape_zScale');
}
)";

Generated Generate() {
    std::vector<std::string> controls(kParameterCount, "FloatSlider");
    std::vector<std::string> names(kParameterCount);
    json packs = json::array();
    packs.push_back({{"name", "CommonCpp"},
                     {"sizeInBytes", 256},
                     {"members", {{{"name", "clipPlaneNear"}, {"type", "Float32"}, {"offset", 0}, {"sourceParameter", 1514}},
                                  {{"name", "clipPlaneFar"}, {"type", "Float32"}, {"offset", 4}, {"sourceParameter", 1515}},
                                  {{"name", "drawZDepth"}, {"type", "Bool"}, {"offset", 8}, {"sourceParameter", 1517}},
                                  {{"name", "zDepthNear"}, {"type", "Float32"}, {"offset", 12}, {"sourceParameter", 1518}},
                                  {{"name", "zDepthFar"}, {"type", "Float32"}, {"offset", 16}, {"sourceParameter", 1519}},
                                  {{"name", "startSplat"}, {"type", "Int32"}, {"offset", 20}, {"sourceParameter", 1524}},
                                  {{"name", "splatsCount"}, {"type", "Int32"}, {"offset", 24}, {"sourceParameter", 1525}}}}});
    controls[1517] = "Checkbox";
    controls[1524] = controls[1525] = "IntSlider";
    const auto family = [&](const char* name, int size, const MemberSpec* specs, size_t count, const char* function) {
        for (int m = 1; m <= kModels; ++m) {
            const int base = (m - 1) * kModelParameters;
            json pack{{"name", fmt::format("{}{}", name, m)}, {"sizeInBytes", size}, {"members", Members(specs, count, base)}};
            if (function != nullptr) pack["scriptFunction"] = fmt::format("{}{}", function, m);
            for (size_t i = 0; i < count; ++i) {
                if (specs[i].source >= 0) controls[base + specs[i].source] = ControlOf(specs[i].type, specs[i].source);
            }
            packs.push_back(pack);
        }
    };
    family("ModelConstants", 256, kModelConstants, std::size(kModelConstants), "ProcessModel");
    family("ModelCpp", 256, kModelCpp, std::size(kModelCpp), nullptr);
    family("NoiseConstants", 256, kNoiseConstants, std::size(kNoiseConstants), "ProcessNoiseConstants");
    for (int m = 1; m <= kModels; ++m) {
        const int base = (m - 1) * kModelParameters;
        json ramps = json::array();
        for (size_t r = 0; r < kRampSources.size(); ++r) {
            ramps.push_back({{"name", fmt::format("ramp{}", r)}, {"type", "Float32"}, {"offset", 4096 * r},
                             {"arraySize", 1024}, {"sourceParameter", base + kRampSources[r]}});
            controls[base + kRampSources[r]] = "Ramp";
        }
        packs.push_back({{"name", fmt::format("Ramps{}", m)}, {"sizeInBytes", 28672}, {"members", ramps}});
    }
    for (int m = 1; m <= kModels; ++m) {
        const int base = (m - 1) * kModelParameters;
        packs.push_back({{"name", fmt::format("Gradients{}", m)},
                         {"sizeInBytes", 16384},
                         {"members", {{{"name", "gradient"}, {"type", "Vec4"}, {"offset", 0}, {"arraySize", 1024},
                                       {"sourceParameter", base + kGradientSource}}}}});
        controls[base + kGradientSource] = "Gradient";
    }
    for (int m = 1; m <= kModels; ++m) {
        const int base = (m - 1) * kModelParameters;
        for (const auto& [local, name] : kScriptParameters) {
            names[base + local] = fmt::format("Model{}_{}", m, name);
        }
        controls[base + 121] = "IntSlider";
        controls[base + 73] = "Checkbox";
    }

    Generated generated;
    json parameters = json::array();
    json paramInd = json::object();
    for (int i = 0; i < kParameterCount; ++i) {
        if (names[i].empty()) names[i] = fmt::format("p{}", i);
        json entry = ParameterEntry(controls[i], i, names[i]);
        if (i == 1514 || i == 1515 || i == 1524 || i == 1525) entry["skipAPI"] = {"OpenFX"};
        parameters.push_back(entry);
        paramInd[names[i]] = i;
    }
    generated.description = {{"parameters", parameters},
                             {"packs", packs},
                             {"packJSFilenames", {"Script/ProcessParameters.js", "Script/PackedParameters.js"}}};
    for (const json& pack : packs) {
        std::string object;
        for (const json& member : pack["members"]) {
            object += fmt::format("{}{}: {}", object.empty() ? "" : ", ", member["name"].get<std::string>(),
                                  ScriptValue(member));
        }
        generated.packedParameters += fmt::format("var {} = {{{}}};\n", pack["name"].get<std::string>(), object);
    }
    generated.packedParameters += "const ParamInd = " + paramInd.dump() + ";\n";
    generated.processParameters = kScriptFunctions;
    for (int m = 1; m <= kModels; ++m) {
        generated.processParameters += fmt::format(
            "function ProcessModel{0}(g) {{ ProcessModel(g, ModelConstants{0}, {0}); }}\n"
            "function ProcessNoiseConstants{0}(g) {{ ProcessNoise(g, NoiseConstants{0}, {0}); }}\n",
            m);
    }
    return generated;
}

class BenchManager : public tq::ParametersManagerBase {
public:
    explicit BenchManager(std::string text) : mText(std::move(text)) {}
    std::string GetJsonDescription() const override { return mText; }

private:
    std::string mText;
};

// Multi-key Cosine and Bezier ramps and four-key gradients; the second set differs in every text.
std::string RampText(int variant, int index) {
    const float shift = 0.01f * static_cast<float>(variant + index % 7);
    return fmt::format(R"({{"interpolation":{},"keys":[[0.0,{}],[0.25,0.9],[0.5,{}],[0.8,0.7],[1.0,0.2]],"type":0}})",
                       index % 2 == 0 ? 0 : 3, 0.1f + shift, 0.3f + shift);
}

std::string GradientText(int variant) {
    return fmt::format(R"({{"keys":[[0.0,{{"color":[1.0,0.0,{}],"type":1}}],[0.3,{{"color":[0.0,1.0,0.0],"type":0}}],)"
                       R"([0.7,{{"color":[0.0,0.0,1.0],"type":1}}],[1.0,{{"color":[1.0,1.0,1.0],"type":1}}]]}})",
                       0.1 * variant);
}

class InMemoryGetter : public tq::ParameterCurrentValueGetter {
public:
    InMemoryGetter(const tq::ParametersManagerBase& manager, std::array<std::vector<std::string>, 2>& texts)
        : ParameterCurrentValueGetter(manager, tq::SpatialValues{}), mTexts(texts) {}

    int32_t DoGetInt(const tq::ParameterDescription&) const override { return 3; }
    double DoGetDouble(const tq::ParameterDescription& desc) const override {
        return 0.25 + 0.001 * desc.mDescriptionIndex;
    }
    glm::vec2 DoGetVec2(const tq::ParameterDescription&) const override { return {1, 2}; }
    glm::vec3 DoGetVec3(const tq::ParameterDescription&) const override { return {1, 2, 3}; }
    bool DoGetBool(const tq::ParameterDescription&) const override { return true; }
    std::filesystem::path DoGetFilePath(const tq::ParameterDescription&) const override { return {}; }
    int32_t DoGetEnumValue(const tq::ParameterDescription&) const override { return 1; }
    std::string DoGetCustomString(const tq::ParameterDescription& desc) const override {
        return mTexts[mVariant][static_cast<size_t>(desc.mDescriptionIndex)];
    }

    int mVariant = 0;

private:
    std::array<std::vector<std::string>, 2>& mTexts;
};

struct Fixture {
    Fixture() : generated(Generate()), manager(generated.description.dump()) {
        auto& files = spy::GetSpy().TextFiles();
        files.Register("Script/PackedParameters.js", generated.packedParameters);
        files.Register("Script/ProcessParameters.js", generated.processParameters);
        manager.Load(tq::HostKind::Generic);
        for (int variant = 0; variant < 2; ++variant) {
            texts[variant].resize(kParameterCount);
            for (int i = 0; i < kParameterCount; ++i) {
                const auto type = manager.GetDescriptions()[i].mControlType;
                if (type == tq::ControlType::Custom) {
                    const bool gradient = i % kModelParameters == kGradientSource;
                    texts[variant][i] = gradient ? GradientText(variant) : RampText(variant, i);
                }
            }
        }
    }

    Generated generated;
    BenchManager manager;
    std::array<std::vector<std::string>, 2> texts;
};

Fixture& GetFixture() {
    static Fixture fixture;
    return fixture;
}

tq::PluginState PackFrame(const tq::ParameterPacker& packer, const InMemoryGetter& getter) {
    tq::PluginState state;
    {
        tq::PluginStatePacker part = state.MakePacker(tq::PluginStatePart::Type::PackedParameters);
        packer.PackFromGetter(part, getter);
    }
    return state;
}

// Warm frames with the texts unchanged; run on 1 and 4 threads at once.
void BM_PackWarmFrame(benchmark::State& state) {
    Fixture& fixture = GetFixture();
    const InMemoryGetter getter(fixture.manager, fixture.texts);
    const tq::ParameterPacker& packer = *fixture.manager.GetPacker();
    PackFrame(packer, getter);
    for (auto _ : state) {
        benchmark::DoNotOptimize(PackFrame(packer, getter));
    }
    state.counters["packs"] = static_cast<double>(packer.GetStructNames().size());
}
BENCHMARK(BM_PackWarmFrame)->Unit(benchmark::kMicrosecond)->Threads(1)->Threads(4)->UseRealTime();

// Every ramp and gradient text changes between frames: every table is sampled again.
void BM_PackFrameTextsChanging(benchmark::State& state) {
    Fixture& fixture = GetFixture();
    InMemoryGetter getter(fixture.manager, fixture.texts);
    const tq::ParameterPacker& packer = *fixture.manager.GetPacker();
    PackFrame(packer, getter);
    for (auto _ : state) {
        getter.mVariant ^= 1;
        benchmark::DoNotOptimize(PackFrame(packer, getter));
    }
}
BENCHMARK(BM_PackFrameTextsChanging)->Unit(benchmark::kMicrosecond)->Threads(1)->Threads(4)->UseRealTime();

// A thread's first frame: its interpreter is made and both scripts run, every table sampled.
void BM_PackFirstFrame(benchmark::State& state) {
    Fixture& fixture = GetFixture();
    const InMemoryGetter getter(fixture.manager, fixture.texts);
    for (auto _ : state) {
        state.PauseTiming();
        auto packer = std::make_unique<tq::ParameterPacker>(fixture.manager, fixture.generated.description);
        state.ResumeTiming();
        benchmark::DoNotOptimize(PackFrame(*packer, getter));
        state.PauseTiming();
        packer.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PackFirstFrame)->Unit(benchmark::kMicrosecond);

void BM_Unpack(benchmark::State& state) {
    Fixture& fixture = GetFixture();
    const InMemoryGetter getter(fixture.manager, fixture.texts);
    const tq::PluginState frame = PackFrame(*fixture.manager.GetPacker(), getter);
    const tq::PluginStatePart part = frame.MakeUnpacker().MakePart(tq::PluginStatePart::Type::PackedParameters);
    for (auto _ : state) {
        const tq::PackedParameters packed(part);
        benchmark::DoNotOptimize(packed.GetStructInfoByName("Gradients10").mData);
    }
}
BENCHMARK(BM_Unpack)->Unit(benchmark::kMicrosecond);

}  // namespace
