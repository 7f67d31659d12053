// The fixed cost of every render: DrawTiledToOutput with a draw that returns nothing (transparent
// black), through the conversion pass, the compute copy and the read-back into host rows. Warm
// frames (after one frame of the same size on the same thread) and first frames (on a new render
// object, whose buffers and targets are made and first touched) are reported apart; warm frames
// also on one thread, for the scaling.

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include "PluginBase/PluginBase.h"
#include "PluginBase/Render/Render.h"
#include "PluginBase/RenderUtils/CopyFromTextureToBuffer.h"

namespace {

using tq::ChannelFormat;
using tq::PreMultiplication;

struct Frame {
    Frame(int width, int height, ChannelFormat format, PreMultiplication premultiplication) {
        const int rowBytes = int(tq::GetBytesPerPixel(tq::PixelChannels::RGBA, format)) * width;
        pixels.resize(size_t(rowBytes) * height);
        image.mWidth = width;
        image.mHeight = height;
        image.mRowBytes = rowBytes;
        image.mChannelFormat = format;
        image.mPreMultiplication = premultiplication;
        image.mData = pixels.data();
        info.mOutputWidth = width;
        info.mOutputHeight = height;
    }

    void Draw(tq::render::Render& render) {
        tq::GetPluginBase().DrawTiledToOutput(render.GetAnyDevice(), info, image);
        benchmark::DoNotOptimize(pixels.data());
    }

    std::vector<uint8_t> pixels;
    tq::ImageInfo image;
    tq::DrawInfo info;
};

// Arguments: width, height, channel format, premultiplication, threads (0: all).
Frame MakeFrame(const benchmark::State& state) {
    return Frame(int(state.range(0)), int(state.range(1)), ChannelFormat(state.range(2)),
                 PreMultiplication(state.range(3)));
}

// Minor page faults of the process so far: a warm frame should add none.
int64_t PageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void WarmFrame(benchmark::State& state) {
    const int threads = int(state.range(4));
    tbb::global_control parallelism(tbb::global_control::max_allowed_parallelism,
                                    threads > 0 ? size_t(threads) : tbb::global_control::active_value(
                                                                        tbb::global_control::max_allowed_parallelism));
    auto render = tq::render::Render::Create(tq::render::GAPI::Default);
    Frame frame = MakeFrame(state);
    frame.Draw(*render);
    const int64_t faults = PageFaults();
    for (auto _ : state) {
        frame.Draw(*render);
    }
    state.counters["page_faults_per_frame"] = double(PageFaults() - faults) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

void FirstFrame(benchmark::State& state) {
    Frame frame = MakeFrame(state);
    for (auto _ : state) {
        auto render = tq::render::Render::Create(tq::render::GAPI::Default);
        const auto start = std::chrono::steady_clock::now();
        frame.Draw(*render);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

constexpr int64_t kU8 = int64_t(ChannelFormat::U8);
constexpr int64_t kF32 = int64_t(ChannelFormat::F32);
constexpr int64_t kPre = int64_t(PreMultiplication::PreMultiplied);
constexpr int64_t kUnpre = int64_t(PreMultiplication::UnPreMultiplied);

// U8: the effect draws in half floats, so a "None" pass runs; F32 is drawn in place, and
// unpremultiplied it takes the "Unmultiply" pass.
BENCHMARK(WarmFrame)
    ->ArgNames({"width", "height", "format", "premultiplication", "threads"})
    ->Args({1920, 1080, kU8, kPre, 0})
    ->Args({1920, 1080, kU8, kPre, 1})
    ->Args({1920, 1080, kF32, kPre, 0})
    ->Args({3840, 2160, kU8, kPre, 0})
    ->Args({3840, 2160, kF32, kPre, 0})
    ->Args({3840, 2160, kF32, kPre, 1})
    ->Args({3840, 2160, kF32, kUnpre, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(FirstFrame)
    ->ArgNames({"width", "height", "format", "premultiplication"})
    ->Args({1920, 1080, kU8, kPre})
    ->Args({3840, 2160, kF32, kPre})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
