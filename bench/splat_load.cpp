// Reading and encoding a 1,000,000-splat degree-3 file: splats per second and peak memory, on all
// cores and on one. CreateAsset reads the file itself: at preset 2 it is the effect's whole model
// load; run it alone (--benchmark_filter=CreateAsset/threads:8/preset:2) for a fresh process.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include "Nimbrel/GaussianSplatAssetCreator.h"
#include "Nimbrel/PLYFileReader.h"
#include "PlyWriter/SplatFile.h"

namespace {

constexpr uint64_t kSplatCount = 1000000;

// The file, written when it is missing or not whole. It is written under a temporary name and
// renamed when complete, so a run that stops while writing leaves no file that looks finished.
const std::filesystem::path& SplatFile() {
    static const std::filesystem::path path = [] {
        const plywriter::Layout layout;
        const auto file = std::filesystem::path(NIMBREL_BINARY_DIR) / "bench-1M-degree3.ply";
        const uint64_t expected = plywriter::MakeHeader(kSplatCount, layout).size() +
                                  kSplatCount * 4 * plywriter::PropertyCount(layout);
        std::error_code error;
        if (std::filesystem::file_size(file, error) != expected || error) {
            auto partial = file;
            partial += ".partial";
            plywriter::WriteRandomSplatFile(partial, kSplatCount, 42, layout);
            std::filesystem::rename(partial, file);
        }
        return file;
    }();
    return path;
}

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

void ReportPeakMemory(benchmark::State& state, uint64_t residentBefore) {
    const uint64_t peak = StatusBytes("VmHWM");
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["peak_bytes_per_splat"] =
        static_cast<double>(peak - residentBefore) / static_cast<double>(kSplatCount);
    state.counters["peak_over_file_size"] =
        static_cast<double>(peak - residentBefore) / static_cast<double>(std::filesystem::file_size(SplatFile()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSplatCount));
}

GaussianSplatAssetCreator::Settings Preset(int64_t quality) {
    GaussianSplatAssetCreator::Settings settings;
    settings.mQuality = static_cast<uint32_t>(quality);
    settings.ApplyQualityLevel();
    return settings;
}

// Runs the body on the given number of threads (range 0) and reports splats per second and peak memory.
template <typename Body>
void Measure(benchmark::State& state, Body&& body) {
    const auto& path = SplatFile();
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(state.range(0)));
    const uint64_t before = StatusBytes("VmRSS");
    ResetPeakMemory();
    for (auto _ : state) {
        body(path);
    }
    ReportPeakMemory(state, before);
}

void ReadFile(benchmark::State& state) {
    Measure(state, [](const std::filesystem::path& path) {
        auto data = PLYFileReader::ReadFile(path, true);
        benchmark::DoNotOptimize(data.mData.data());
    });
}

void CreateAsset(benchmark::State& state) {
    const auto settings = Preset(state.range(1));
    Measure(state, [&](const std::filesystem::path& path) {
        auto asset = GaussianSplatAssetCreator::CreateAsset(path, settings, true);
        benchmark::DoNotOptimize(asset->mPosData.data());
    });
}

BENCHMARK(ReadFile)->ArgName("threads")->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Preset 2 draws and checks files, preset 1 exports.
BENCHMARK(CreateAsset)
    ->ArgNames({"threads", "preset"})
    ->Args({8, 2})
    ->Args({1, 2})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
