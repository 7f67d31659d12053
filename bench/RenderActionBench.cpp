// The render action through ofxhost on the pattern bundle at 1920 × 1080, per host depth
// (frames per second): warm frames (after one frame of the same size) and the first frame after
// the load action apart; and the region-of-definition action, whose state holds one part. Then
// the effect itself drawing a 1,000,000-splat degree-3 scene at 1920 × 1080 RGBA float: the
// first render after a fresh load (read, encode, renderer build, draw), and warm renders on all
// threads and on one, beside the goals of 150 ms a warm frame and 6x from one thread to eight.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include "PlyWriter/SplatFile.h"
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

// The scene file, written once per run (not timed) and removed at exit: random splats whose
// axes are about 2 to 5 pixels long in the frame (log-scales from -3.6 to -2.6 at 20,000 scene
// units).
class SceneFileOnDisk {
public:
    SceneFileOnDisk() : mPath(std::filesystem::temp_directory_path() / "nimbrel-bench-scene.ply") {
        constexpr uint64_t kCount = 1000000;
        plywriter::SplatFileWriter writer(mPath, kCount, plywriter::Layout{3, true, false});
        plywriter::RandomSplats random(7);
        for (uint64_t i = 0; i < kCount; ++i) {
            plywriter::Splat splat = random.Next();
            splat.mScale = -3.6f + (splat.mScale + 6.0f) * 0.2f;  // [-6, -1] onto [-3.6, -2.6]
            writer.Write(splat);
        }
        writer.Close();
    }
    ~SceneFileOnDisk() {
        std::error_code ignored;
        std::filesystem::remove(mPath, ignored);
    }

    std::string Path() const { return mPath.string(); }

private:
    std::filesystem::path mPath;
};

std::string SceneFile() {
    static const SceneFileOnDisk file;
    return file.Path();
}

// The effect loaded by a generic host, its instance showing the scene through a camera 20,000
// scene units back, and a 1920 x 1080 float output image.
class SceneHost {
public:
    SceneHost() : mHost(ofxhost::HostKind::Generic) {
        mHost.LoadBundle(NIMBREL_BUNDLE);
        Load();
    }
    ~SceneHost() {
        Unload();
    }

    void Load() {
        mHost.Load();
        mHost.Describe();
        mHost.DescribeInContext(kOfxImageEffectContextGeneral);
        mHost.CreateInstance(kOfxImageEffectContextGeneral, &mInstance);
        mInstance->GetParam("3").SetValue({{}, {}, SceneFile()});
        mInstance->GetParam("2142").SetValue({{}, {0.0, 0.0, -20000.0}, {}});
        ofxhost::ImageSpec spec;
        spec.mBounds = {0, 0, 1920, 1080};
        spec.mRowBytes = 1920 * 16;
        spec.mPixelDepth = kOfxBitDepthFloat;
        mInstance->FindClip(kOfxImageEffectOutputClipName)->SetImage(spec);
    }
    void Unload() {
        mHost.DestroyInstance(*mInstance);
        mHost.Unload();
    }
    bool Render() {
        const bool rendered = mHost.Render(*mInstance, 0.0) == kOfxStatOK;
        mHost.ClearLogs();
        return rendered;
    }

private:
    ofxhost::Host mHost;
    ofxhost::Effect* mInstance = nullptr;
};

void SplatSceneFirstRender(benchmark::State& state) {
    SceneFile();
    SceneHost host;
    for (auto _ : state) {
        if (!host.Render()) {
            state.SkipWithError("the render failed");
            break;
        }
        state.PauseTiming();
        host.Unload();  // a fresh model cache, and on the next load a fresh renderer
        host.Load();
        state.ResumeTiming();
    }
}
BENCHMARK(SplatSceneFirstRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Argument: threads, 0 for all.
void SplatSceneWarmRender(benchmark::State& state) {
    const int threads = int(state.range(0));
    std::unique_ptr<tbb::global_control> parallelism;
    if (threads > 0) {
        parallelism = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads);
    }
    SceneHost host;
    host.Render();
    for (auto _ : state) {
        if (!host.Render()) {
            state.SkipWithError("the render failed");
            break;
        }
    }
    state.SetLabel(threads > 0 ? std::to_string(threads) + " thread(s)" : "all threads");
}
BENCHMARK(SplatSceneWarmRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
