// The fixed cost of every render: DrawTiledToOutput with a draw that returns nothing (transparent
// black), through the conversion pass, the compute copy and the read-back into host rows.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "PluginBase/PluginBase.h"
#include "PluginBase/Render/Render.h"
#include "PluginBase/RenderUtils/CopyFromTextureToBuffer.h"

namespace {

void DrawTiledToOutput(benchmark::State& state, int width, int height, tq::ChannelFormat format,
                       tq::PreMultiplication premultiplication) {
    auto render = tq::render::Render::Create(tq::render::GAPI::Default);
    tq::render::Device& device = render->GetAnyDevice();
    const int rowBytes = int(tq::GetBytesPerPixel(tq::PixelChannels::RGBA, format)) * width;
    std::vector<uint8_t> pixels(size_t(rowBytes) * height);
    tq::ImageInfo image;
    image.mWidth = width;
    image.mHeight = height;
    image.mRowBytes = rowBytes;
    image.mChannelFormat = format;
    image.mPreMultiplication = premultiplication;
    image.mData = pixels.data();
    tq::DrawInfo info;
    info.mOutputWidth = width;
    info.mOutputHeight = height;
    for (auto _ : state) {
        tq::GetPluginBase().DrawTiledToOutput(device, info, image);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}

using tq::ChannelFormat;
using tq::PreMultiplication;

// U8: the effect draws in half floats, so a "None" pass runs; F32 is drawn in place.
BENCHMARK_CAPTURE(DrawTiledToOutput, U8_1920x1080, 1920, 1080, ChannelFormat::U8, PreMultiplication::PreMultiplied)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DrawTiledToOutput, F32_1920x1080, 1920, 1080, ChannelFormat::F32, PreMultiplication::PreMultiplied)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DrawTiledToOutput, U8_3840x2160, 3840, 2160, ChannelFormat::U8, PreMultiplication::PreMultiplied)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DrawTiledToOutput, F32_3840x2160, 3840, 2160, ChannelFormat::F32, PreMultiplication::PreMultiplied)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(DrawTiledToOutput, F32_Unpremultiplied_3840x2160, 3840, 2160, ChannelFormat::F32,
                  PreMultiplication::UnPreMultiplied)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
