// The render action through ofxhost on the pattern bundle at 1920 × 1080, per host depth
// (frames per second): warm frames (after one frame of the same size) and the first frame after
// the load action apart; and the region-of-definition action, whose state holds one part.

#include <chrono>

#include <benchmark/benchmark.h>

#include "ofxhost/Host.h"

namespace {

const char* const kDepths[] = {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthHalf, kOfxBitDepthFloat};
const int kChannelBytes[] = {1, 2, 2, 4};

// A loaded pattern bundle with one instance whose output is a 1920 × 1080 image of the depth.
struct PatternInstance {
    explicit PatternInstance(int depth) : host(ofxhost::HostKind::Generic) {
        host.LoadBundle(PATTERN_BUNDLE);
        host.Load();
        host.Describe();
        host.DescribeInContext(kOfxImageEffectContextFilter);
        host.CreateInstance(kOfxImageEffectContextFilter, &instance);
        ofxhost::ImageSpec spec;
        spec.mBounds = {0, 0, 1920, 1080};
        spec.mRowBytes = 1920 * 4 * kChannelBytes[depth];
        spec.mPixelDepth = kDepths[depth];
        instance->FindClip(kOfxImageEffectOutputClipName)->SetImage(spec);
    }
    ~PatternInstance() {
        host.DestroyInstance(*instance);
        host.Unload();
    }

    bool Render() {
        const bool rendered = host.Render(*instance, 0.0) == kOfxStatOK;
        host.ClearLogs();
        return rendered;
    }

    ofxhost::Host host;
    ofxhost::Effect* instance = nullptr;
};

void RenderAction(benchmark::State& state) {
    const int depth = int(state.range(0));
    PatternInstance pattern(depth);
    if (!pattern.Render()) {
        state.SkipWithError("the render failed");
        return;
    }
    for (auto _ : state) {
        if (!pattern.Render()) {
            state.SkipWithError("the render failed");
            break;
        }
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(kDepths[depth]);
}
BENCHMARK(RenderAction)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first render after the load action: the thread's GPU context, targets and buffers are made.
void FirstRenderAction(benchmark::State& state) {
    const int depth = int(state.range(0));
    for (auto _ : state) {
        PatternInstance pattern(depth);
        const auto start = std::chrono::steady_clock::now();
        if (!pattern.Render()) {
            state.SkipWithError("the render failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetLabel(kDepths[depth]);
}
BENCHMARK(FirstRenderAction)->DenseRange(0, 3, 3)->Unit(benchmark::kMillisecond)->UseManualTime();

// The region-of-definition action builds a state with the pre-draw part only: it measures
// MakeState and its getters.
void StateBuildingForRegion(benchmark::State& state) {
    ofxhost::Host host(ofxhost::HostKind::Generic);
    host.LoadBundle(PATTERN_BUNDLE);
    host.Load();
    host.Describe();
    host.DescribeInContext(kOfxImageEffectContextFilter);
    ofxhost::Effect* instance = nullptr;
    host.CreateInstance(kOfxImageEffectContextFilter, &instance);
    OfxRectD region{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(host.GetRegionOfDefinition(*instance, 0.0, {1.0, 1.0}, region));
    }
    host.DestroyInstance(*instance);
    host.Unload();
}
BENCHMARK(StateBuildingForRegion)->Unit(benchmark::kMicrosecond);

}  // namespace
