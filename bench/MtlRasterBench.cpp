// The stand-in's rasteriser on splat-like work: one instanced indexed draw of many small quads
// (per-quad data read in the vertex function, a Gaussian fall-off with discard in the fragment
// function, blended behind) into a 1920 × 1080 RGBA16Float target. Reports quads per second and
// the time per shaded fragment, at 1 thread and at all cores.

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <mtl/Metal.h>
#include <mtl/ProgramList.h>
#include <mtl/RenderCommandEncoder.h>
#include <tbb/global_control.h>

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

struct Splat {
    glm::vec4 rect;    // clip-space x0, y0, x1, y1
    glm::vec4 colour;  // straight colour and opacity
};

void SplatVertex(const mtl::VertexContext& context, mtl::VertexOutput& out) {
    const uint32_t index = context.Buffer<const uint32_t>(1)[context.instanceId];
    const Splat splat = context.Buffer<const Splat>(0)[index];
    const bool right = context.vertexId & 1, bottom = context.vertexId & 2;
    out.position = glm::vec4(right ? splat.rect.z : splat.rect.x, bottom ? splat.rect.w : splat.rect.y, 0.5f, 1.0f);
    out.SetVarying(0, splat.colour);
    out.SetVarying(4, glm::vec2(right ? 2.0f : -2.0f, bottom ? 2.0f : -2.0f));
}

bool SplatFragment(const mtl::FragmentContext&, const mtl::FragmentInput& in, glm::vec4& colour) {
    const glm::vec2 corner = in.Varying2(4);
    const glm::vec4 c = in.Varying4(0);
    const float alpha = glm::clamp(std::exp(-glm::dot(corner, corner)) * c.a, 0.0f, 1.0f);
    colour = glm::vec4(glm::vec3(c) * alpha, alpha);
    return alpha >= 1.0f / 255.0f;
}

inline constexpr mtl::ProgramLibrary kBenchPrograms[] = {
    {"BenchSplats", {"vert", mtl::Vertex(&SplatVertex, 6)},
     {"frag", mtl::Fragment(&mtl::ForEachFragment<&SplatFragment>)}, {}},
};

struct Scene {
    mtl::Ref<mtl::Device> device;
    mtl::Ref<mtl::CommandQueue> queue;
    mtl::Ref<mtl::RenderPipelineState> pipeline;
    mtl::Ref<mtl::Texture> target;
    mtl::Ref<mtl::Buffer> splats;
    mtl::Ref<mtl::Buffer> order;
    mtl::Ref<mtl::Buffer> indices;
    uint64_t fragments = 0;  // pixels covered by all quads

    explicit Scene(uint32_t count) {
        mtl::ForEachProgramLibrary<kBenchPrograms>(
            [](const mtl::ProgramLibrary& library, std::span<const unsigned char>) { mtl::RegisterProgramLibrary(library); });
        device = mtl::CopyAllDevices().at(0);
        queue = device->newCommandQueue();
        mtl::ForEachProgramLibrary<kBenchPrograms>([&](const mtl::ProgramLibrary&, std::span<const unsigned char> blob) {
            mtl::Ref<mtl::Library> library = device->newLibraryWithData(blob.data(), blob.size(), nullptr);
            mtl::RenderPipelineDescriptor descriptor;
            descriptor.vertexFunction = library->newFunctionWithName("vert");
            descriptor.fragmentFunction = library->newFunctionWithName("frag");
            auto& attachment = descriptor.colorAttachments[0];
            attachment.pixelFormat = mtl::PixelFormat::RGBA16Float;
            attachment.blendingEnabled = true;
            attachment.sourceRGBBlendFactor = attachment.sourceAlphaBlendFactor = mtl::BlendFactor::OneMinusDestinationAlpha;
            attachment.destinationRGBBlendFactor = attachment.destinationAlphaBlendFactor = mtl::BlendFactor::One;
            pipeline = device->newRenderPipelineState(descriptor, nullptr);
        });
        mtl::TextureDescriptor descriptor;
        descriptor.pixelFormat = mtl::PixelFormat::RGBA16Float;
        descriptor.width = kWidth;
        descriptor.height = kHeight;
        descriptor.usage = mtl::TextureUsage::RenderTarget;
        descriptor.setStorageMode(mtl::StorageMode::Private);
        target = device->newTexture(descriptor);

        // Quads of 4 to 16 pixels a side on whole pixels, so that their fragments can be counted.
        std::mt19937 random(1);
        std::vector<Splat> data(count);
        std::vector<uint32_t> sorted(count);
        for (uint32_t i = 0; i < count; ++i) {
            const int size = 4 + int(random() % 13);
            const int x0 = int(random() % (kWidth - size)), y0 = int(random() % (kHeight - size));
            data[i].rect = {2.0f * x0 / kWidth - 1.0f, 1.0f - 2.0f * y0 / kHeight, 2.0f * (x0 + size) / kWidth - 1.0f,
                            1.0f - 2.0f * (y0 + size) / kHeight};
            data[i].colour = {0.8f, 0.5f, 0.3f, 0.6f};
            sorted[i] = i;
            fragments += uint64_t(size) * size;
        }
        splats = Upload(data.data(), data.size() * sizeof(Splat));
        order = Upload(sorted.data(), sorted.size() * sizeof(uint32_t));
        const uint16_t quad[6] = {0, 1, 2, 1, 3, 2};
        indices = Upload(quad, sizeof quad);
    }

    mtl::Ref<mtl::Buffer> Upload(const void* data, size_t bytes) {
        mtl::Ref<mtl::Buffer> buffer = device->newBuffer(bytes, mtl::ResourceOptions::StorageModeShared);
        std::memcpy(buffer->contents(), data, bytes);
        return buffer;
    }

    void Draw(uint32_t count) {
        mtl::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target.get();
        pass.colorAttachments[0].loadAction = mtl::LoadAction::Clear;
        pass.colorAttachments[0].clearColor = {0, 0, 0, 0};
        mtl::Ref<mtl::CommandBuffer> commandBuffer = queue->commandBufferWithUnretainedReferences();
        mtl::Ref<mtl::RenderCommandEncoder> encoder = commandBuffer->renderCommandEncoder(pass);
        encoder->setRenderPipelineState(pipeline.get());
        encoder->setVertexBuffer(splats.get(), 0, 0);
        encoder->setVertexBuffer(order.get(), 0, 1);
        encoder->drawIndexedPrimitives(mtl::PrimitiveType::Triangle, 6, mtl::IndexType::UInt16, indices.get(), 0, count,
                                       0, 0);
        encoder->endEncoding();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        if (commandBuffer->status() != mtl::CommandBufferStatus::Completed) {
            throw std::runtime_error(commandBuffer->error()->localizedDescription());
        }
    }
};

// range(0): quads; range(1): threads, 0 for all cores.
void BM_SplatQuads(benchmark::State& state) {
    const uint32_t count = uint32_t(state.range(0));
    const size_t threads = state.range(1) == 0 ? tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism)
                                               : size_t(state.range(1));
    tbb::global_control parallelism(tbb::global_control::max_allowed_parallelism, threads);
    Scene scene(count);
    for (auto _ : state) {
        scene.Draw(count);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.counters["fragments"] = double(scene.fragments);
    state.counters["time_per_fragment"] = benchmark::Counter(double(scene.fragments) * double(state.iterations()),
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["threads"] = double(threads);
}

BENCHMARK(BM_SplatQuads)
    ->ArgsProduct({{100'000, 1'000'000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
