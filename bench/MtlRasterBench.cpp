// The stand-in's rasteriser on splat work, into a 1920 × 1080 RGBA16Float target blended behind
// (source factor one minus destination alpha, destination factor one), with a Gaussian fall-off
// and discard below 1/255 in the fragment program.
// - BM_SplatQuads: one instanced indexed draw of many axis-aligned quads of 4 to 16 pixels;
//   BM_PlainSplatLoop does the same quads' fall-off and blend in a plain scalar loop, no API.
// - BM_SplatScene: the quads of a random splat cloud (plywriter's generator, fixed seed),
//   projected here (EWA: covariance through the perspective Jacobian, quads cut at 3σ along the
//   ellipse's axes, the cloud's bounding sphere framed at 80 % of the height), sorted front to back.
// Each reports the time per fragment covered; the scene also reports how many fragments were
// covered, shaded (the fragment program ran) and skipped.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <mtl/Half.h>
#include <mtl/Metal.h>
#include <mtl/ProgramMath.h>
#include <mtl/ProgramList.h>
#include <mtl/RenderCommandEncoder.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "PlyWriter/SplatFile.h"

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// One quad: clip-space centre and the two half-axes in normalised device units, straight colour
// and opacity. The fall-off coordinate u runs from −kCut to kCut along each axis.
struct SplatQuad {
    glm::vec4 centre;
    glm::vec2 axis1;
    glm::vec2 axis2;
    glm::vec4 colour;
};

constexpr float kCut = 3.0f;  // quads end at 3σ

void SplatVertex(const mtl::VertexContext& context, mtl::VertexOutput& out) {
    const uint32_t index = context.Buffer<const uint32_t>(1)[context.instanceId];
    const SplatQuad quad = context.Buffer<const SplatQuad>(0)[index];
    const glm::vec2 corner(context.vertexId & 1 ? 1.0f : -1.0f, context.vertexId & 2 ? 1.0f : -1.0f);
    const glm::vec2 offset = (corner.x * quad.axis1 + corner.y * quad.axis2) * quad.centre.w;
    out.position = glm::vec4(quad.centre.x + offset.x, quad.centre.y + offset.y, quad.centre.z, quad.centre.w);
    out.SetVarying(0, quad.colour);
    out.SetVarying(4, corner * kCut);
}

// exp(−|u|²/2) × opacity, premultiplied; discarded below 1/255.
void SplatFragment(const mtl::FragmentContext&, mtl::FragmentLanes& span) {
    for (uint32_t i = 0; i < span.count; ++i) {
        const float u = span.varyings[4][i], v = span.varyings[5][i];
        const float weight = mtl::Exp(-0.5f * (u * u + v * v)) * span.varyings[3][i];
        const float alpha = std::min(std::max(weight, 0.0f), 1.0f);
        for (uint32_t c = 0; c < 3; ++c) span.colours[c][i] = span.varyings[c][i] * alpha;
        span.colours[3][i] = alpha;
        span.discarded[i] = alpha < 1.0f / 255.0f;
    }
}

// The same program, counting the pixels it is called for.
std::atomic<uint64_t> gShaded{0};
void CountingFragment(const mtl::FragmentContext& context, mtl::FragmentLanes& span) {
    gShaded.fetch_add(span.count, std::memory_order_relaxed);
    SplatFragment(context, span);
}

inline constexpr mtl::ProgramLibrary kBenchPrograms[] = {
    {"BenchSplats", {"vert", mtl::Vertex(&SplatVertex, 6)}, {"frag", mtl::Fragment(&SplatFragment)}, {}},
    {"BenchSplatsCounted", {"vert", mtl::Vertex(&SplatVertex, 6)}, {"frag", mtl::Fragment(&CountingFragment)}, {}},
};

enum class Blend { Behind, None };

class Drawing {
public:
    explicit Drawing(const std::vector<SplatQuad>& quads, const std::vector<uint32_t>& order) : mCount(uint32_t(order.size())) {
        mtl::ForEachProgramLibrary<kBenchPrograms>(
            [](const mtl::ProgramLibrary& library, std::span<const unsigned char>) { mtl::RegisterProgramLibrary(library); });
        mDevice = mtl::CopyAllDevices().at(0);
        mQueue = mDevice->newCommandQueue();
        mtl::ForEachProgramLibrary<kBenchPrograms>([&](const mtl::ProgramLibrary& library, std::span<const unsigned char> blob) {
            mLibraries.push_back(mDevice->newLibraryWithData(blob.data(), blob.size(), nullptr));
            (void)library;
        });
        mtl::TextureDescriptor descriptor;
        descriptor.pixelFormat = mtl::PixelFormat::RGBA16Float;
        descriptor.width = kWidth;
        descriptor.height = kHeight;
        descriptor.usage = mtl::TextureUsage::RenderTarget;
        descriptor.setStorageMode(mtl::StorageMode::Private);
        mTarget = mDevice->newTexture(descriptor);
        mQuads = Upload(quads.data(), quads.size() * sizeof(SplatQuad));
        mOrder = Upload(order.data(), order.size() * sizeof(uint32_t));
        const uint16_t quad[6] = {0, 1, 2, 1, 3, 2};
        mIndices = Upload(quad, sizeof quad);
    }

    void Draw(Blend blend = Blend::Behind, bool counted = false) {
        mtl::Ref<mtl::RenderPipelineState> pipeline = Pipeline(blend, counted);
        mtl::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = mTarget.get();
        pass.colorAttachments[0].loadAction = mtl::LoadAction::Clear;
        pass.colorAttachments[0].clearColor = {0, 0, 0, 0};
        mtl::Ref<mtl::CommandBuffer> commandBuffer = mQueue->commandBufferWithUnretainedReferences();
        mtl::Ref<mtl::RenderCommandEncoder> encoder = commandBuffer->renderCommandEncoder(pass);
        encoder->setRenderPipelineState(pipeline.get());
        encoder->setVertexBuffer(mQuads.get(), 0, 0);
        encoder->setVertexBuffer(mOrder.get(), 0, 1);
        encoder->drawIndexedPrimitives(mtl::PrimitiveType::Triangle, 6, mtl::IndexType::UInt16, mIndices.get(), 0, mCount,
                                       0, 0);
        encoder->endEncoding();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        if (commandBuffer->status() != mtl::CommandBufferStatus::Completed) {
            throw std::runtime_error(commandBuffer->error()->localizedDescription());
        }
    }

    // Pixels the fragment program runs for: with blending off, every covered pixel.
    uint64_t CountShaded(Blend blend) {
        gShaded = 0;
        Draw(blend, true);
        return gShaded;
    }

private:
    mtl::Ref<mtl::RenderPipelineState> Pipeline(Blend blend, bool counted) {
        mtl::RenderPipelineDescriptor descriptor;
        mtl::Library& library = *mLibraries[counted ? 1 : 0];
        descriptor.vertexFunction = library.newFunctionWithName("vert");
        descriptor.fragmentFunction = library.newFunctionWithName("frag");
        auto& attachment = descriptor.colorAttachments[0];
        attachment.pixelFormat = mtl::PixelFormat::RGBA16Float;
        attachment.blendingEnabled = blend == Blend::Behind;
        attachment.sourceRGBBlendFactor = attachment.sourceAlphaBlendFactor = mtl::BlendFactor::OneMinusDestinationAlpha;
        attachment.destinationRGBBlendFactor = attachment.destinationAlphaBlendFactor = mtl::BlendFactor::One;
        return mDevice->newRenderPipelineState(descriptor, nullptr);
    }

    mtl::Ref<mtl::Buffer> Upload(const void* data, size_t bytes) {
        mtl::Ref<mtl::Buffer> buffer = mDevice->newBuffer(bytes, mtl::ResourceOptions::StorageModeShared);
        std::memcpy(buffer->contents(), data, bytes);
        return buffer;
    }

    uint32_t mCount;
    mtl::Ref<mtl::Device> mDevice;
    mtl::Ref<mtl::CommandQueue> mQueue;
    std::vector<mtl::Ref<mtl::Library>> mLibraries;
    mtl::Ref<mtl::Texture> mTarget;
    mtl::Ref<mtl::Buffer> mQuads;
    mtl::Ref<mtl::Buffer> mOrder;
    mtl::Ref<mtl::Buffer> mIndices;
};

size_t Threads(const benchmark::State& state, int argument) {
    return state.range(argument) == 0 ? tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism)
                                      : size_t(state.range(argument));
}

void ReportFragments(benchmark::State& state, uint64_t fragments, size_t threads) {
    state.counters["fragments"] = double(fragments);
    state.counters["time_per_fragment"] = benchmark::Counter(double(fragments) * double(state.iterations()),
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["fragments_per_second"] =
        benchmark::Counter(double(fragments) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["threads"] = double(threads);
}

// Also the fragments shaded (the program ran) and skipped (left alone under opaque pixels).
void ReportShading(benchmark::State& state, Drawing& drawing, uint64_t covered, size_t threads) {
    const uint64_t shaded = drawing.CountShaded(Blend::Behind);
    ReportFragments(state, covered, threads);
    state.counters["shaded"] = double(shaded);
    state.counters["skipped"] = double(covered - shaded);
}

// Square quads of 4 to 16 pixels on whole pixels, in pixels, so that their fragments are known.
struct PixelSquare {
    int x0, y0, size;
};

struct SquareScene {
    std::vector<PixelSquare> squares;
    std::vector<SplatQuad> quads;
    std::vector<uint32_t> order;
    uint64_t fragments = 0;

    explicit SquareScene(uint32_t count) : squares(count), quads(count), order(count) {
        std::mt19937 random(1);
        for (uint32_t i = 0; i < count; ++i) {
            const int size = 4 + int(random() % 13);
            const int x0 = int(random() % (kWidth - size)), y0 = int(random() % (kHeight - size));
            squares[i] = {x0, y0, size};
            const float half = float(size) / 2.0f;
            quads[i].centre = {2.0f * (float(x0) + half) / kWidth - 1.0f, 1.0f - 2.0f * (float(y0) + half) / kHeight, 0.5f, 1.0f};
            quads[i].axis1 = {2.0f * half / kWidth, 0.0f};
            quads[i].axis2 = {0.0f, -2.0f * half / kHeight};
            quads[i].colour = {0.8f, 0.5f, 0.3f, 0.6f};
            fragments += uint64_t(size) * uint64_t(size);
        }
        std::iota(order.begin(), order.end(), 0u);
    }
};

// range(0): quads; range(1): threads, 0 for all cores.
void BM_SplatQuads(benchmark::State& state) {
    const size_t threads = Threads(state, 1);
    tbb::global_control parallelism(tbb::global_control::max_allowed_parallelism, threads);
    const SquareScene scene(uint32_t(state.range(0)));
    Drawing drawing(scene.quads, scene.order);
    for (auto _ : state) {
        drawing.Draw();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    ReportShading(state, drawing, scene.fragments, threads);
}

// The squares of BM_SplatQuads drawn by hand: per pixel the fall-off coordinate, exp, the blend
// behind in float and the store to half, in submission order. Rows are cut in bands of 16, each
// band drawn by one thread from the squares that meet it (found by a pass over the squares).
void BM_PlainSplatLoop(benchmark::State& state) {
    const size_t threads = Threads(state, 1);
    tbb::global_control parallelism(tbb::global_control::max_allowed_parallelism, threads);
    const SquareScene scene(uint32_t(state.range(0)));
    constexpr int kBand = 16;
    constexpr int kBands = (kHeight + kBand - 1) / kBand;
    std::vector<uint16_t> target(size_t(kWidth) * kHeight * 4);
    std::vector<std::vector<uint32_t>> bands(kBands);
    for (auto _ : state) {
        std::fill(target.begin(), target.end(), uint16_t(0));
        for (auto& band : bands) band.clear();
        for (uint32_t i = 0; i < scene.squares.size(); ++i) {
            const PixelSquare& s = scene.squares[i];
            for (int b = s.y0 / kBand; b <= (s.y0 + s.size - 1) / kBand; ++b) bands[b].push_back(i);
        }
        tbb::parallel_for(0, kBands, [&](int b) {
            for (const uint32_t i : bands[b]) {
                const PixelSquare& s = scene.squares[i];
                const glm::vec4 c = scene.quads[i].colour;
                const float step = 2.0f * kCut / float(s.size);
                for (int y = std::max(s.y0, b * kBand); y < std::min(s.y0 + s.size, (b + 1) * kBand); ++y) {
                    const float v = -kCut + (float(y - s.y0) + 0.5f) * step;
                    for (int x = s.x0; x < s.x0 + s.size; ++x) {
                        const float u = -kCut + (float(x - s.x0) + 0.5f) * step;
                        const float alpha = std::clamp(std::exp(-0.5f * (u * u + v * v)) * c.a, 0.0f, 1.0f);
                        if (alpha < 1.0f / 255.0f) continue;
                        uint16_t* pixel = &target[(size_t(y) * kWidth + x) * 4];
                        const float factor = 1.0f - mtl::HalfToFloat(pixel[3]);
                        for (int k = 0; k < 3; ++k) {
                            pixel[k] = mtl::FloatToHalf(c[k] * alpha * factor + mtl::HalfToFloat(pixel[k]));
                        }
                        pixel[3] = mtl::FloatToHalf(alpha * factor + mtl::HalfToFloat(pixel[3]));
                    }
                }
            }
        });
        benchmark::DoNotOptimize(target.data());
    }
    ReportFragments(state, scene.fragments, threads);
}

// A splat cloud seen from a camera on the z axis, projected and sorted front to back.
struct CloudScene {
    std::vector<SplatQuad> quads;
    std::vector<uint32_t> order;

    explicit CloudScene(uint32_t count) {
        const std::vector<plywriter::Splat> splats = plywriter::RandomSplats(1).Take(count);
        // The cloud fills [−5, 5]³: its bounding sphere spans 80 % of a 40° vertical field of view.
        const float tanHalf = std::tan(glm::radians(20.0f));
        const float distance = 5.0f * std::sqrt(3.0f) / (0.8f * tanHalf);
        const float focal = 0.5f * float(kHeight) / tanHalf;  // pixels
        std::vector<float> depths;
        for (const plywriter::Splat& splat : splats) {
            const glm::vec3 p = splat.mPosition + glm::vec3(0.0f, 0.0f, distance);  // camera space, +z ahead
            if (p.z < 0.2f) continue;
            const glm::quat rotation = glm::normalize(
                glm::quat(splat.mRotation[0], splat.mRotation[1], splat.mRotation[2], splat.mRotation[3]));
            const glm::mat3 m = glm::mat3_cast(rotation) * glm::mat3(glm::vec3(std::exp(splat.mScale.x), 0, 0),
                                                                     glm::vec3(0, std::exp(splat.mScale.y), 0),
                                                                     glm::vec3(0, 0, std::exp(splat.mScale.z)));
            const glm::mat3 sigma = m * glm::transpose(m);
            // Jacobian of the projection to pixels (rows: x, y), then a 0.3 pixel² low-pass.
            const glm::vec3 jx(focal / p.z, 0.0f, -focal * p.x / (p.z * p.z));
            const glm::vec3 jy(0.0f, focal / p.z, -focal * p.y / (p.z * p.z));
            const float a = glm::dot(jx, sigma * jx) + 0.3f, b = glm::dot(jx, sigma * jy),
                        d = glm::dot(jy, sigma * jy) + 0.3f;
            const float mid = 0.5f * (a + d), radius = std::sqrt(std::max(0.25f * (a - d) * (a - d) + b * b, 0.0f));
            const float l1 = mid + radius, l2 = std::max(mid - radius, 0.1f);
            const glm::vec2 v1 = std::abs(b) > 1e-9f ? glm::normalize(glm::vec2(b, l1 - a)) : glm::vec2(a >= d ? 1 : 0, a >= d ? 0 : 1);
            const glm::vec2 v2(-v1.y, v1.x);
            // Half-axes of 3σ in pixels, then in normalised device units (y up).
            const glm::vec2 toDevice(2.0f / float(kWidth), -2.0f / float(kHeight));
            SplatQuad quad;
            quad.axis1 = v1 * (kCut * std::sqrt(l1)) * toDevice;
            quad.axis2 = v2 * (kCut * std::sqrt(l2)) * toDevice;
            const float w = p.z;
            quad.centre = {p.x * focal / (0.5f * float(kWidth)), -p.y * focal / (0.5f * float(kHeight)), 0.5f * w, w};
            const glm::vec3 rgb = glm::max(0.5f + 0.2820948f * splat.mDC, 0.0f);
            quad.colour = glm::vec4(rgb, 1.0f / (1.0f + std::exp(-splat.mOpacity)));
            quads.push_back(quad);
            depths.push_back(p.z);
        }
        order.resize(quads.size());
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(), [&](uint32_t i, uint32_t j) { return depths[i] < depths[j]; });
    }
};

// range(0): threads, 0 for all cores.
void BM_SplatScene(benchmark::State& state) {
    const size_t threads = Threads(state, 0);
    tbb::global_control parallelism(tbb::global_control::max_allowed_parallelism, threads);
    static const CloudScene scene(1'000'000);
    Drawing drawing(scene.quads, scene.order);
    for (auto _ : state) {
        drawing.Draw();
    }
    ReportShading(state, drawing, drawing.CountShaded(Blend::None), threads);
}

BENCHMARK(BM_SplatQuads)
    ->ArgsProduct({{100'000, 1'000'000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlainSplatLoop)
    ->ArgsProduct({{100'000, 1'000'000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SplatScene)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
