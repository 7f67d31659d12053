// Building one action's plug-in state alone (MakeState), through the spy effect: a camera, eight
// lights, pre-draw and draw JSON shaped like the effect's for ten models, and a 4 KiB draw
// binary. The spy's description has no packs, so parameter packing (bench-packer) is not in it.
// Reports microseconds per state for the render action's six parts and the region action's one.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "SpyEffect.h"

namespace {

using nlohmann::json;
using Type = tq::PluginStatePart::Type;

// Number of entries in both the pre-draw and draw arrays; the models are numbered 1 to kModels.
constexpr int kModels = 10;

// Answers every parameter at every time with zero, false or an empty value, so no animated values
// are looked up.
class NoTemporalValues : public tq::ParameterTemporalValueGetter {
public:
    // The base getter is given an empty second argument.
    explicit NoTemporalValues(const tq::ParametersManagerBase& manager) : ParameterTemporalValueGetter(manager, {}) {}
    int32_t DoGetInt(const tq::ParameterDescription&, const double&) const override { return 0; }
    double DoGetDouble(const tq::ParameterDescription&, const double&) const override { return 0; }
    glm::vec2 DoGetVec2(const tq::ParameterDescription&, const double&) const override { return {}; }
    glm::vec3 DoGetVec3(const tq::ParameterDescription&, const double&) const override { return {}; }
    bool DoGetBool(const tq::ParameterDescription&, const double&) const override { return false; }
    std::filesystem::path DoGetFilePath(const tq::ParameterDescription&, const double&) const override { return {}; }
    int32_t DoGetEnumValue(const tq::ParameterDescription&, const double&) const override { return 0; }
    std::string DoGetCustomString(const tq::ParameterDescription&, const double&) const override { return {}; }
};

// The spy is shared by both benchmarks. The static lambda configures it on the first call only,
// and later calls just return it.
spy::SpyPlugin& ConfiguredSpy() {
    spy::SpyPlugin& spy = spy::GetSpy();
    static const bool configured = [&] {
        spy.Init();
        spy.mNeedCamera = true;
        spy.mCamera.mFar = 1000.0f;
        spy.mNeedLights = true;
        spy.mLights.resize(8);
        json preDraw = json::array();
        json draw = json::array();
        for (int m = 1; m <= kModels; ++m) {
            // Each pre-draw entry carries six bounds numbers and a visibility flag.
            preDraw.push_back({{"model", m}, {"bounds", {-1.5, -2.0, -0.5, 1.5, 2.0, 0.5}}, {"visible", true}});
            // The zero-padded shot number and the trailing m, 0, −m values of the transform make
            // each model's strings and numbers differ.
            draw.push_back({{"path", fmt::format("/projects/shot_{:03}/scans/model_{}.ply", m, m)},
                            {"quality", 2},
                            {"splats", 1250000 + m},
                            {"sortMode", "depth"},
                            {"transform", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, m, 0, -m, 1}}});
        }
        spy.mPreDrawState = {{"region", {0, 0, 1920, 1080}}, {"models", preDraw}};
        spy.mDrawState = {{"models", draw}, {"background", {0.0, 0.0, 0.0, 0.0}}};
        // A non-zero fill byte, so the binary is not all zeros.
        spy.mDrawBinary.assign(4096, 0x5A);
        return true;
    }();
    (void)configured;
    return spy;
}

void MakeStateForRender(benchmark::State& state) {
    spy::SpyPlugin& spy = ConfiguredSpy();
    // The current values are the parameters' defaults.
    const tq::ParameterDefaultValueGetter current(spy.GetParametersManagerBase());
    const NoTemporalValues temporal(spy.GetParametersManagerBase());
    for (auto _ : state) {
        // The built state lives for one iteration and is destroyed at the end of each.
        tq::PluginState built = spy.MakeState(
            current, temporal, {Type::Camera, Type::Lights, Type::PackedParameters, Type::PreDraw, Type::Draw,
                                Type::DrawBinary});
        // Keeps the built state from being optimised away.
        benchmark::DoNotOptimize(built.GetPtr());
    }
}
BENCHMARK(MakeStateForRender)->Unit(benchmark::kMicrosecond);

void MakeStateForRegion(benchmark::State& state) {
    spy::SpyPlugin& spy = ConfiguredSpy();
    const tq::ParameterDefaultValueGetter current(spy.GetParametersManagerBase());
    const NoTemporalValues temporal(spy.GetParametersManagerBase());
    for (auto _ : state) {
        // The region action asks for the pre-draw part only.
        tq::PluginState built = spy.MakeState(current, temporal, {Type::PreDraw});
        benchmark::DoNotOptimize(built.GetPtr());
    }
}
BENCHMARK(MakeStateForRegion)->Unit(benchmark::kMicrosecond);

}  // namespace
