// GpuSorting on the stand-in device: keys per second of a sort of 1M and 4M random 32-bit keys
// with payloads, Wave and plain kernels, at 1 thread and at all cores, timed from Dispatch to the
// end of ExecuteAndWait (the unsorted keys are restored untimed). The same run sorts key·2³² +
// index with std::sort and std::sort(std::execution::par) for reference; each sort reports its
// scaling from 1 thread and its ratio to the parallel std::sort of the same count.

#include <algorithm>
#include <cstdint>
#include <execution>
#include <map>
#include <numeric>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>
#include <mtl/Testing.h>
#include <tbb/global_control.h>

#include "Nimbrel/GpuSorting.h"
#include "PluginBase/Render/CommandEncoder.h"
#include "PluginBase/Render/CommandQueue.h"
#include "PluginBase/Render/Render.h"

namespace {

using tq::render::BufferFlags;
using tq::render::ResourceHeapType;

std::vector<uint32_t> RandomKeys(size_t count) {
    std::mt19937 random(1234);
    std::vector<uint32_t> keys(count);
    for (uint32_t& key : keys) key = random();
    return keys;
}

size_t Threads(int64_t argument) {
    return argument == 0 ? std::thread::hardware_concurrency() : size_t(argument);
}

// Keys per second of the parallel std::sort and of each GPU sort at 1 thread, by count.
std::map<int64_t, double>& ParallelSortRates() {
    static std::map<int64_t, double> rates;
    return rates;
}
std::map<std::tuple<int64_t, bool>, double>& SingleThreadRates() {
    static std::map<std::tuple<int64_t, bool>, double> rates;
    return rates;
}

void ReportRate(benchmark::State& state, double seconds) {
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["keys/s"] = benchmark::Counter(double(state.iterations() * state.range(0)) / seconds);
}

void BM_StdSort(benchmark::State& state, bool parallel) {
    const auto keys = RandomKeys(size_t(state.range(0)));
    std::vector<uint64_t> values(keys.size());
    double seconds = 0.0;
    for (auto _ : state) {
        for (size_t i = 0; i < keys.size(); ++i) values[i] = (uint64_t(keys[i]) << 32) | i;
        const auto start = std::chrono::steady_clock::now();
        if (parallel) {
            std::sort(std::execution::par, values.begin(), values.end());
        } else {
            std::sort(values.begin(), values.end());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(values.data());
    }
    ReportRate(state, seconds);
    if (parallel) ParallelSortRates()[state.range(0)] = double(state.iterations() * state.range(0)) / seconds;
}

// Arguments: key count, Wave kernels (1) or plain (0), threads (0: all cores).
void BM_GpuSorting(benchmark::State& state) {
    const auto count = int(state.range(0));
    const bool wave = state.range(1) != 0;
    const size_t threads = Threads(state.range(2));
    tbb::global_control parallelism(tbb::global_control::max_allowed_parallelism, threads);

    auto config = mtl::DefaultDeviceConfig();
    if (!wave) config.featureSets.clear();
    mtl::test::SetDevices({config});
    auto render = tq::render::Render::Create(tq::render::GAPI::Default);
    tq::render::Device& device = render->GetAnyDevice();
    auto& queue = *device.GetCurrentThreadContext().mCommandQueue;
    {
        GpuSorting sorting(device);
        if (sorting.GetKernelSuffix() != (wave ? "Wave" : "")) {
            state.SkipWithError("the device did not select the expected kernels");
            return;
        }
        const auto keys = RandomKeys(size_t(count));
        Buffer original(device, "Original", 4, ResourceHeapType::Upload, 3, BufferFlags::None);
        original.CreateIfRequred(keys.size());
        std::copy(keys.begin(), keys.end(), static_cast<uint32_t*>(original.DoMap()));
        original.Unmap();
        Buffer keyBuffer(device, "Keys", 4, ResourceHeapType::Default, 0, BufferFlags::AllowUnorderedAccess);
        Buffer payloadBuffer(device, "Payloads", 4, ResourceHeapType::Default, 0, BufferFlags::AllowUnorderedAccess);
        keyBuffer.CreateIfRequred(keys.size());
        payloadBuffer.CreateIfRequred(keys.size());

        double seconds = 0.0;
        for (auto _ : state) {
            auto restore = queue.CreateCommandList("Restore");
            auto copy = restore->CreateCopyCommandEncoder();
            copy->CopyBuffer(keyBuffer.GetBuffer(), original.GetBuffer());
            copy->EndEncoding();
            queue.ExecuteAndWait(*restore);

            const auto start = std::chrono::steady_clock::now();
            auto list = queue.CreateCommandList("Sort");
            auto encoder = list->CreateComputeCommandEncoder();
            sorting.Dispatch(*encoder, count, keyBuffer, payloadBuffer);
            encoder->EndEncoding();
            queue.ExecuteAndWait(*list);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        ReportRate(state, seconds);
        const double rate = double(state.iterations()) * count / seconds;
        if (state.range(2) == 1) SingleThreadRates()[{count, wave}] = rate;
        if (const auto single = SingleThreadRates().find({count, wave}); single != SingleThreadRates().end()) {
            state.counters["scaling"] = rate / single->second;
        }
        if (const auto parallel = ParallelSortRates().find(count); parallel != ParallelSortRates().end()) {
            state.counters["vs_par_sort"] = rate / parallel->second;
        }
    }
    render.reset();
    mtl::test::ResetDevices();
}

// The reference sorts run first so that the GPU sorts can report against them.
BENCHMARK_CAPTURE(BM_StdSort, sequential, false)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_StdSort, parallel, true)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpuSorting)
    ->ArgNames({"keys", "wave", "threads"})
    ->ArgsProduct({{1 << 20, 4 << 20}, {1, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
