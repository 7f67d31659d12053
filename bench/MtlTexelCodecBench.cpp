// Texel conversion throughput of the stand-in's codecs, per format, in texels per second.

#include <vector>

#include <benchmark/benchmark.h>

#include "exec/TexelCodecs.h"

namespace {

// Sets the length of every buffer here and the item count that each timed iteration adds to items
// processed.
constexpr std::size_t kTexels = 4096;  // one row of a wide render target

const mtl::exec::TexelCodec& Codec(benchmark::State& state) {
    // The result is dereferenced without a check, so every format listed in Formats needs a
    // registered codec.
    return *mtl::exec::FindTexelCodec(static_cast<mtl::PixelFormat>(state.range(0)));
}

std::vector<glm::vec4> Values() {
    std::vector<glm::vec4> values(kTexels);
    for (std::size_t i = 0; i < kTexels; ++i) {
        // t runs from 0 to 4095/4096, so every channel stays within [0, 1]; for example, i = 2048
        // gives (0.5, 0.5, 0.25, 0.75).
        const float t = static_cast<float>(i) / kTexels;
        values[i] = glm::vec4(t, 1.0f - t, t * 0.5f, 0.75f);
    }
    return values;
}

void BM_WriteFloat(benchmark::State& state) {
    const mtl::exec::TexelCodec& codec = Codec(state);
    const std::vector<glm::vec4> values = Values();
    std::vector<std::byte> texels(kTexels * codec.bytesPerTexel);
    for (auto _ : state) {
        codec.writeFloat(values.data(), texels.data(), kTexels);
        // Together with ClobberMemory, this keeps the encoded bytes from being discarded as never
        // read.
        benchmark::DoNotOptimize(texels.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTexels));
}

void BM_ReadFloat(benchmark::State& state) {
    const mtl::exec::TexelCodec& codec = Codec(state);
    const std::vector<glm::vec4> values = Values();
    std::vector<std::byte> texels(kTexels * codec.bytesPerTexel);
    // The texels are encoded once, outside the timed loop, so each read decodes real encoded data.
    codec.writeFloat(values.data(), texels.data(), kTexels);
    std::vector<glm::vec4> read(kTexels);
    for (auto _ : state) {
        codec.readFloat(texels.data(), read.data(), kTexels);
        benchmark::DoNotOptimize(read.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTexels));
}

void Formats(benchmark::internal::Benchmark* benchmark) {
    using P = mtl::PixelFormat;
    for (P format : {P::RGBA8Unorm, P::BGRA8Unorm, P::RGBA8Unorm_sRGB, P::RGBA16Float, P::RGBA16Unorm,
                     P::RGBA32Float, P::R32Uint, P::RG16Snorm}) {
        // Each format becomes one run, identified by its enum value as range(0), which Codec casts
        // back.
        benchmark->Arg(static_cast<std::int64_t>(format));
    }
}

BENCHMARK(BM_WriteFloat)->Apply(Formats);
BENCHMARK(BM_ReadFloat)->Apply(Formats);

}  // namespace
