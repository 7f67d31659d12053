// Reading and encoding a 1,000,000-splat degree-3 file: splats per second and peak memory.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "Nimbrel/GaussianSplatAssetCreator.h"
#include "Nimbrel/PLYFileReader.h"
#include "PlyWriter/SplatFile.h"

namespace {

constexpr uint64_t kSplatCount = 1000000;

const std::filesystem::path& SplatFile() {
    static const std::filesystem::path path = [] {
        const auto file = std::filesystem::path(NIMBREL_BINARY_DIR) / "bench-1M-degree3.ply";
        if (!std::filesystem::exists(file)) {
            plywriter::WriteRandomSplatFile(file, kSplatCount, 42, plywriter::Layout{});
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
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSplatCount));
}

void BM_ReadFile(benchmark::State& state) {
    const auto& path = SplatFile();
    const uint64_t before = StatusBytes("VmRSS");
    ResetPeakMemory();
    for (auto _ : state) {
        auto data = PLYFileReader::ReadFile(path, true);
        benchmark::DoNotOptimize(data.mData.data());
    }
    ReportPeakMemory(state, before);
}

void BM_CreateAsset(benchmark::State& state) {
    const auto& path = SplatFile();
    GaussianSplatAssetCreator::Settings settings;
    settings.mQuality = static_cast<uint32_t>(state.range(0));
    settings.ApplyQualityLevel();
    const uint64_t before = StatusBytes("VmRSS");
    ResetPeakMemory();
    for (auto _ : state) {
        auto asset = GaussianSplatAssetCreator::CreateAsset(path, settings, true);
        benchmark::DoNotOptimize(asset->mPosData.data());
    }
    ReportPeakMemory(state, before);
}

BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->UseRealTime();
// Preset 2 draws and checks files, preset 1 exports.
BENCHMARK(BM_CreateAsset)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace


