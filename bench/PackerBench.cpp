// Packing one frame's parameters with the effect's own description and scripts (1,529
// parameters; 51 packs: the common pack and, per model, model constants, placement, noise
// constants, seven ramp tables and a gradient table of 1024 entries; 20 script functions reading
// their parameters by name) over an in-memory getter. Reports microseconds per warm frame with
// the custom texts unchanged, one ramp changing and all 80 changing, on 1 and 4 threads at once;
// a thread's first frame; loading the description; and Unpack. The frame goal is 150 ms.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "Parameter/GeneratedParameters.h"
#include "Parameter/ParametersManager.h"
#include "PluginBase/Parameters/ParameterPacker.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/PluginBase.h"
#include "PluginBase/PluginState.h"

namespace {

// Multi-key Cosine and Bezier ramps and four-key gradients; each variant differs in every text.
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

using Texts = std::vector<std::string>;  // custom texts by description index

// Every value of one kind alike, custom texts from the set it points at.
class InMemoryGetter : public tq::ParameterCurrentValueGetter {
public:
    InMemoryGetter(const tq::ParametersManagerBase& manager, const Texts& texts)
        : ParameterCurrentValueGetter(manager, tq::SpatialValues{}), mTexts(&texts) {}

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
        return (*mTexts)[static_cast<size_t>(desc.mDescriptionIndex)];
    }

    const Texts* mTexts;
};

// The plug-in object holds the embedded scripts the packer runs.
struct Fixture {
    Fixture() {
        tq::GetPluginBase().Init();
        manager.Load(tq::HostKind::Generic);
        const auto& descriptions = manager.GetDescriptions();
        for (int variant = 0; variant < 2; ++variant) {
            Texts& texts = variant == 0 ? base : allChanged;
            texts.resize(descriptions.size());
            for (const auto& desc : descriptions) {
                if (desc.mControlType == tq::ControlType::Custom) {
                    const bool gradient = desc.mDescriptionIndex % ParameterIndex::kModelSize ==
                                          ParameterIndex::Model::effects_splatColor_gradient;
                    const int index = desc.mDescriptionIndex;
                    texts[index] = gradient ? GradientText(variant) : RampText(variant, index);
                }
            }
        }
        oneRampChanged = base;
        const int ramp = ParameterIndex::ModelBase(3) + ParameterIndex::Model::effects_noise_ramp;
        oneRampChanged[ramp] = allChanged[ramp];
    }

    ParametersManager manager;
    Texts base;
    Texts oneRampChanged;
    Texts allChanged;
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

// Warm frames whose custom texts alternate between the base set and the given one (the base set
// itself: unchanged).
void PackAlternating(benchmark::State& state, const Texts Fixture::*changed) {
    Fixture& fixture = GetFixture();
    InMemoryGetter getter(fixture.manager, fixture.base);
    const tq::ParameterPacker& packer = *fixture.manager.GetPacker();
    PackFrame(packer, getter);
    for (auto _ : state) {
        getter.mTexts = getter.mTexts == &fixture.base ? &(fixture.*changed) : &fixture.base;
        benchmark::DoNotOptimize(PackFrame(packer, getter));
    }
    state.counters["packs"] = static_cast<double>(packer.GetStructNames().size());
}
BENCHMARK_CAPTURE(PackAlternating, TextsUnchanged, &Fixture::base)
    ->Unit(benchmark::kMicrosecond)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK_CAPTURE(PackAlternating, OneRampChanging, &Fixture::oneRampChanged)
    ->Unit(benchmark::kMicrosecond)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK_CAPTURE(PackAlternating, AllTextsChanging, &Fixture::allChanged)
    ->Unit(benchmark::kMicrosecond)->Threads(1)->Threads(4)->UseRealTime();

// A thread's first frame: a new packer has no interpreter yet, so both scripts are compiled and
// run and every table is sampled, as on a thread that packs for the first time.
void BM_PackFirstFrame(benchmark::State& state) {
    Fixture& fixture = GetFixture();
    const InMemoryGetter getter(fixture.manager, fixture.base);
    const auto description = nlohmann::json::parse(GetParametersJsonDescription());
    for (auto _ : state) {
        state.PauseTiming();
        auto packer = std::make_unique<tq::ParameterPacker>(fixture.manager, description);
        state.ResumeTiming();
        benchmark::DoNotOptimize(PackFrame(*packer, getter));
        state.PauseTiming();
        packer.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PackFirstFrame)->Unit(benchmark::kMicrosecond);

// Loading the description at the load action: parsing, descriptions, defaults and the packer.
void BM_LoadDescription(benchmark::State& state) {
    GetFixture();
    for (auto _ : state) {
        ParametersManager manager;
        manager.Load(tq::HostKind::Generic);
        benchmark::DoNotOptimize(manager.GetParameterCount());
    }
}
BENCHMARK(BM_LoadDescription)->Unit(benchmark::kMillisecond);

void BM_Unpack(benchmark::State& state) {
    Fixture& fixture = GetFixture();
    const InMemoryGetter getter(fixture.manager, fixture.base);
    const tq::PluginState frame = PackFrame(*fixture.manager.GetPacker(), getter);
    const tq::PluginStatePart part = frame.MakeUnpacker().MakePart(tq::PluginStatePart::Type::PackedParameters);
    for (auto _ : state) {
        const tq::PackedParameters packed(part);
        benchmark::DoNotOptimize(packed.GetStructInfoByName("Gradients10").mData);
    }
}
BENCHMARK(BM_Unpack)->Unit(benchmark::kMicrosecond);

}  // namespace
