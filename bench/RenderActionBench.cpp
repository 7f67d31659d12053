// The render action through ofxhost on the pattern bundle at 1920 × 1080, per host depth
// (frames per second), and the region-of-definition action, whose state holds one part.

#include <benchmark/benchmark.h>

#include "ofxhost/Host.h"

namespace {

const char* const kDepths[] = {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthHalf, kOfxBitDepthFloat};
const int kChannelBytes[] = {1, 2, 2, 4};

void RenderAction(benchmark::State& state) {
    const int depth = int(state.range(0));
    ofxhost::Host host(ofxhost::HostKind::Generic);
    host.LoadBundle(PATTERN_BUNDLE);
    host.Load();
    host.Describe();
    host.DescribeInContext(kOfxImageEffectContextFilter);
    ofxhost::Effect* instance = nullptr;
    host.CreateInstance(kOfxImageEffectContextFilter, &instance);
    ofxhost::ImageSpec spec;
    spec.mBounds = {0, 0, 1920, 1080};
    spec.mRowBytes = 1920 * 4 * kChannelBytes[depth];
    spec.mPixelDepth = kDepths[depth];
    instance->FindClip(kOfxImageEffectOutputClipName)->SetImage(spec);
    for (auto _ : state) {
        if (host.Render(*instance, 0.0) != kOfxStatOK) {
            state.SkipWithError("the render failed");
            break;
        }
        host.ClearLogs();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(kDepths[depth]);
    host.DestroyInstance(*instance);
    host.Unload();
}
BENCHMARK(RenderAction)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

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
