// One whole splat frame on the stand-in: 1,000,000 degree-3 splats (preset 2, fixed seed) filling
// about 80 % of the height of a 1920 × 1080 RGBA16F target, median screen axis near 3 pixels.
// Reports ms per frame (record, execute and wait) and per pass from the stand-in's command
// times, the fragments the quads cover, and at all cores the speed-up over one thread.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/gtc/matrix_transform.hpp>
#include <mtl/CommandTiming.h>
#include <tbb/global_control.h>

#include "Nimbrel/GaussianSplatAssetCreator.h"
#include "Nimbrel/GaussianSplatRenderer.h"
#include "PlyWriter/SplatFile.h"
#include "PluginBase/Render/Render.h"
#include "Render.h"
#include "SplatParameters/SplatParameters.h"

// Read access to the frame's view records.
struct GaussianSplatRendererProbe {
    static Buffer& ViewData(GaussianSplatRenderer& renderer) { return renderer.mSplatViewData; }
};

namespace {

constexpr uint64_t kSplatCount = 1000000;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr float kFocal = 1000.0f;
// The random splats fill a 10-unit cube; at this distance its middle spans 80 % of the height.
constexpr float kDistance = 10.0f * kFocal / (0.8f * kHeight);

const GaussianSplatAsset::Asset& Asset() {
    static const tq::UniquePtr<GaussianSplatAsset::Asset> asset = [] {
        const auto file = std::filesystem::path(NIMBREL_BINARY_DIR) / "bench-frame-1M-degree3.ply";
        if (!std::filesystem::exists(file)) {
            // The random splats with their sizes divided by 4: a median screen axis near 3 pixels.
            plywriter::RandomSplats random(42);
            plywriter::SplatFileWriter writer(file, kSplatCount, plywriter::Layout{});
            for (uint64_t i = 0; i < kSplatCount; ++i) {
                plywriter::Splat splat = random.Next();
                splat.mScale -= std::log(4.0f);
                writer.Write(splat);
            }
            writer.Close();
        }
        GaussianSplatAssetCreator::Settings settings;
        settings.mQuality = 2;
        settings.ApplyQualityLevel();
        return GaussianSplatAssetCreator::CreateAsset(file, settings, true);
    }();
    return *asset;
}

// The pass a command's time counts under, by its pipeline's label or the command's name.
std::string PassOf(const std::string& name) {
    if (name.starts_with("CSSetIndices") || name.starts_with("CSCalcDistances")) return "distances";
    if (name.starts_with("FfxParallelSort")) return "sort";
    if (name.starts_with("CSCalcViewData")) return "view_data";
    if (name.starts_with("RenderGaussianSplats")) return "draw";
    return "uploads";
}

struct Scene {
    tq::UniquePtr<tq::render::Render> render = tq::render::Render::Create(tq::render::GAPI::Default);
    tq::render::Device& device = render->GetAnyDevice();
    GaussianSplatRenderer renderer{device};
    splattest::SplatParameters parameters;
    tq::UniquePtr<tq::render::Texture> target;
    std::vector<ModelInfo> models;
    tq::DrawInfo info;
    glm::mat4 projection{1.0f};

    Scene() {
        tq::render::TextureDescription description;
        description.mFormat = tq::render::Format::R16G16B16A16_FLOAT;
        description.mWidth = kWidth;
        description.mHeight = kHeight;
        description.mFlags = tq::render::TextureFlags::RenderTargetShaderResource;
        target = device.CreateTexture("Target", description, tq::render::ResourceHeapType::Default, 4);
        const glm::mat4 placement = glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, kDistance});
        models.emplace_back("bench.ply", &Asset()).AddInstance(1, glm::mat4(1.0f), placement, glm::inverse(placement));
        info = splattest::PerspectiveFrame(kWidth, kHeight, kFocal, 1.0f, 1000.0f);
        info.mPackedParameters = &parameters.Packed();
        projection = GetProjectionMatrix(info);
    }

    // Seconds to record, and to execute and wait.
    std::pair<double, double> Frame() {
        const auto start = std::chrono::steady_clock::now();
        auto list = renderer.SortAndRenderSplats(device, info.mCameraInfo.mView, projection, info, models, *target);
        const auto recorded = std::chrono::steady_clock::now();
        device.GetCurrentThreadContext().mCommandQueue->ExecuteAndWait(*list);
        const auto done = std::chrono::steady_clock::now();
        return {std::chrono::duration<double>(recorded - start).count(),
                std::chrono::duration<double>(done - recorded).count()};
    }
};

// What the draw shades: the pixels the on-screen quads cover (each 16 |axis1 × axis2|) and the
// median length of the longer screen axis.
struct DrawLoad {
    double quadPixels = 0.0;
    double medianAxis = 0.0;
};

DrawLoad MeasureDrawLoad(Scene& scene) {
    tq::render::Buffer& viewData = GaussianSplatRendererProbe::ViewData(scene.renderer).GetBuffer();
    auto readback = scene.device.CreateBuffer("ViewDataReadback", viewData.GetSize(),
                                              tq::render::ResourceHeapType::Readback, 1, tq::render::BufferFlags::None);
    tq::render::CommandQueue& queue = *scene.device.GetCurrentThreadContext().mCommandQueue;
    auto list = queue.CreateCommandList("ReadViewData");
    auto copy = list->CreateCopyCommandEncoder();
    copy->CopyBuffer(*readback, viewData);
    copy->EndEncoding();
    queue.ExecuteAndWait(*list);
    const auto* records = static_cast<const SplatViewData*>(readback->Map(0, 0));
    DrawLoad load;
    std::vector<float> axes;
    axes.reserve(kSplatCount);
    for (uint64_t i = 0; i < kSplatCount; ++i) {
        const SplatViewData& r = records[i];
        if (!(r.pos.w > 0.0f) || std::abs(r.pos.x) > r.pos.w || std::abs(r.pos.y) > r.pos.w) continue;
        load.quadPixels += 16.0 * std::abs(double(r.axis1.x) * r.axis2.y - double(r.axis1.y) * r.axis2.x);
        axes.push_back(std::max(glm::length(r.axis1), glm::length(r.axis2)));
    }
    readback->Unmap();
    if (!axes.empty()) {
        std::nth_element(axes.begin(), axes.begin() + axes.size() / 2, axes.end());
        load.medianAxis = axes[axes.size() / 2];
    }
    return load;
}

// The frame time at one thread, kept for the all-cores run's speed-up.
double gOneThreadSeconds = 0.0;

// range(0): threads, 0 for all cores.
void BM_SplatFrame(benchmark::State& state) {
    const size_t threads = state.range(0) == 0
                               ? tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism)
                               : size_t(state.range(0));
    tbb::global_control parallelism(tbb::global_control::max_allowed_parallelism, threads);
    Asset();
    Scene scene;
    scene.Frame();  // buffers, textures and pipelines made once
    mtl::timing::TakeCommandTimes();
    mtl::timing::SetEnabled(true);
    double record = 0.0, execute = 0.0;
    for (auto _ : state) {
        const auto [r, e] = scene.Frame();
        record += r;
        execute += e;
        state.SetIterationTime(r + e);
    }
    mtl::timing::SetEnabled(false);
    const double frames = double(state.iterations());
    std::map<std::string, double> passes;
    for (const mtl::timing::CommandTime& time : mtl::timing::TakeCommandTimes()) {
        passes[PassOf(time.name)] += time.seconds;
    }
    state.counters["threads"] = double(threads);
    state.counters["record_ms"] = 1e3 * record / frames;
    state.counters["execute_ms"] = 1e3 * execute / frames;
    for (const auto& [pass, seconds] : passes) state.counters[pass + "_ms"] = 1e3 * seconds / frames;
    state.counters["splats"] = double(kSplatCount);
    const DrawLoad load = MeasureDrawLoad(scene);
    state.counters["quad_pixels"] = load.quadPixels;
    state.counters["median_axis_px"] = load.medianAxis;
    if (passes.count("draw") != 0) state.counters["draw_ns_per_pixel"] = 1e9 * passes["draw"] / frames / load.quadPixels;
    const double frameSeconds = (record + execute) / frames;
    if (state.range(0) == 1) gOneThreadSeconds = frameSeconds;
    if (state.range(0) == 0 && gOneThreadSeconds > 0.0) state.counters["speedup"] = gOneThreadSeconds / frameSeconds;
}

BENCHMARK(BM_SplatFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace
