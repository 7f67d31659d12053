// The scene export's computation: ExportData of 1,000,000 degree-3 splats at preset 1 on the
// stand-in device, at 1 thread and on all cores (goal: 6x or more from 1 to 8 threads). Reports
// records per second, the export kernel's time, the read-back (the GPU copy of the records into
// the read-back buffer), and the peak memory per record above the resident size before the call.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <mtl/CommandTiming.h>
#include <tbb/global_control.h>

#include "Nimbrel/GaussianSplatAssetCreator.h"
#include "Nimbrel/GaussianSplatRenderer.h"
#include "PlyWriter/SplatFile.h"
#include "PluginBase/Render/Render.h"
#include "SplatParameters/SplatParameters.h"

namespace {

constexpr uint64_t kSplatCount = 1000000;

uint64_t StatusBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
    }
    return 0;
}

// Resets the process's peak resident size to its current size.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The render object, a renderer on this thread's context, the asset and its packed parameters.
struct ExportScene {
    ExportScene() {
        const auto file = std::filesystem::path(NIMBREL_BINARY_DIR) / "bench-1M-degree3.ply";
        if (!std::filesystem::exists(file)) {
            plywriter::WriteRandomSplatFile(file, kSplatCount, 42, plywriter::Layout{});
        }
        GaussianSplatAssetCreator::Settings settings;
        settings.mQuality = 1;
        settings.ApplyQualityLevel();
        asset = GaussianSplatAssetCreator::CreateAsset(file, settings, true);
        std::vector<float> identity[3];
        for (uint32_t band = 1; band <= 3; ++band) {
            const uint32_t size = 2 * band + 1;
            identity[band - 1].assign(size * size, 0.0f);
            for (uint32_t i = 0; i < size; ++i) identity[band - 1][i * size + i] = 1.0f;
        }
        models.emplace_back("bench.ply", asset.get());
        models.back().AddExportInstance(1, glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f),
                                        {0, 0, 0, 1}, 1.0f, identity[0], identity[1], identity[2]);
        parameters.Model(1);
    }

    tq::UniquePtr<tq::render::Render> render = tq::render::Render::Create(tq::render::GAPI::Default);
    GaussianSplatRenderer renderer{render->GetAnyDevice()};
    tq::UniquePtr<GaussianSplatAsset::Asset> asset;
    std::vector<ModelInfo> models;
    splattest::SplatParameters parameters;
};

ExportScene& Scene() {
    static ExportScene scene;
    return scene;
}

// Arg: threads (0: all cores).
void BM_ExportData(benchmark::State& state) {
    ExportScene& scene = Scene();
    const auto threads = state.range(0) == 0 ? std::thread::hardware_concurrency() : size_t(state.range(0));
    const tbb::global_control control(tbb::global_control::max_allowed_parallelism, threads);
    const tq::PackedParameters& packed = scene.parameters.Packed();
    // A warm-up grows the renderer's buffers, as any export after the first finds them.
    benchmark::DoNotOptimize(scene.renderer.ExportData(packed, {}, scene.models).data());

    const uint64_t before = StatusBytes("VmRSS");
    ResetPeakMemory();
    mtl::timing::TakeCommandTimes();
    mtl::timing::SetEnabled(true);
    for (auto _ : state) {
        const std::vector<ExportSplatData> records = scene.renderer.ExportData(packed, {}, scene.models);
        benchmark::DoNotOptimize(records.data());
    }
    mtl::timing::SetEnabled(false);
    const double iterations = double(state.iterations());
    double kernel = 0.0;
    double readback = 0.0;
    for (const mtl::timing::CommandTime& time : mtl::timing::TakeCommandTimes()) {
        if (time.name == "CSExportData") {
            kernel += time.seconds;
        } else if (time.name.find("opy") != std::string::npos && time.name.find("Buffer") != std::string::npos) {
            readback += time.seconds;
        }
    }
    state.counters["threads"] = double(threads);
    state.counters["kernel_ms"] = kernel * 1e3 / iterations;
    state.counters["readback_ms"] = readback * 1e3 / iterations;
    state.counters["peak_bytes_per_record"] = double(StatusBytes("VmHWM") - before) / double(kSplatCount);
    state.SetItemsProcessed(int64_t(state.iterations() * kSplatCount));
}

BENCHMARK(BM_ExportData)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
