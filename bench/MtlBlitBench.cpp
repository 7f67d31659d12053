// Stand-in blits from encoding to the wait, and the upload of a managed buffer (what Unmap of an
// Upload buffer asks for), in bytes per second, next to a memcpy of the same size split across
// all cores as the stand-in splits its copies; and the cost of an empty command buffer. Goal:
// 64 MiB copies and uploads reach at least half of the parallel memcpy.

#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>
#include <mtl/Metal.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace {

// Textures are this many bytes wide, so n MiB maps to n × 256 rows.
constexpr std::size_t kRowBytes = 4096;  // 1024 RGBA8 texels

// Each benchmark makes its own instance, holding the first device and one queue.
struct StandIn {
    mtl::Ref<mtl::Device> device = mtl::CopyAllDevices().at(0);
    mtl::Ref<mtl::CommandQueue> queue = device->newCommandQueue();

    mtl::Ref<mtl::Buffer> buffer(std::size_t bytes) {
        mtl::Ref<mtl::Buffer> made = device->newBuffer(bytes, mtl::ResourceOptions::StorageModeShared);
        // Shared storage filled before timing, so the copy source has written pages.
        std::memset(made->contents(), 0x5A, bytes);
        return made;
    }

    mtl::Ref<mtl::Texture> texture(std::size_t bytes) {
        mtl::TextureDescriptor descriptor;
        descriptor.pixelFormat = mtl::PixelFormat::RGBA8Unorm;
        descriptor.width = kRowBytes / 4;
        // Bytes are whole MiB, so the height is exact; 64 MiB gives 16384 rows.
        descriptor.height = bytes / kRowBytes;
        descriptor.setStorageMode(mtl::StorageMode::Private);
        return device->newTexture(descriptor);
    }

    template <typename Encode>
    void run(Encode&& encode) {
        // The command buffer does not retain resources, so callers keep source and destination
        // alive outside the loop. Each run is timed from encoding until the GPU reports
        // completion.
        mtl::Ref<mtl::CommandBuffer> commandBuffer = queue->commandBufferWithUnretainedReferences();
        mtl::Ref<mtl::BlitCommandEncoder> blit = commandBuffer->blitCommandEncoder();
        encode(*blit);
        blit->endEncoding();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
    }
};

// range(0) is in MiB; Arg(64) becomes 67108864 bytes.
std::size_t Bytes(const benchmark::State& state) { return static_cast<std::size_t>(state.range(0)) << 20; }

void SetBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Bytes(state)));
}

void BM_ParallelMemcpy(benchmark::State& state) {
    std::vector<std::byte> source(Bytes(state), std::byte{0x5A}), destination(Bytes(state));
    for (auto _ : state) {
        // The grain size is 256 KiB. Each task copies one contiguous subrange at the same offset
        // in source and destination.
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, source.size(), std::size_t{256} << 10),
                          [&](const auto& range) {
                              std::memcpy(destination.data() + range.begin(), source.data() + range.begin(),
                                          range.size());
                          });
        // Stops the copies being removed as dead stores.
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

// A managed, write-combined buffer written by the CPU and published whole, as Unmap of an Upload
// buffer does.
void BM_ManagedUpload(benchmark::State& state) {
    StandIn standIn;
    mtl::Ref<mtl::Buffer> buffer = standIn.device->newBuffer(
        Bytes(state), mtl::ResourceOptions::StorageModeManaged | mtl::ResourceOptions::CPUCacheModeWriteCombined);
    // The buffer is written once before timing, so the loop only publishes it.
    std::memset(buffer->contents(), 0x5A, Bytes(state));
    for (auto _ : state) {
        // Only marks the whole buffer modified; no command buffer is committed.
        buffer->didModifyRange(mtl::Range{0, Bytes(state)});
    }
    SetBytes(state);
}

void BM_BufferToBuffer(benchmark::State& state) {
    StandIn standIn;
    auto source = standIn.buffer(Bytes(state)), destination = standIn.buffer(Bytes(state));
    for (auto _ : state) {
        standIn.run([&](mtl::BlitCommandEncoder& blit) {
            blit.copyFromBuffer(source.get(), 0, destination.get(), 0, Bytes(state));
        });
    }
    SetBytes(state);
}

void BM_BufferToTexture(benchmark::State& state) {
    StandIn standIn;
    auto source = standIn.buffer(Bytes(state));
    auto texture = standIn.texture(Bytes(state));
    const mtl::Size size{texture->width(), texture->height(), 1};
    for (auto _ : state) {
        standIn.run([&](mtl::BlitCommandEncoder& blit) {
            // Source offset 0, kRowBytes per row and no per-image stride, into slice 0, level 0,
            // at the origin.
            blit.copyFromBuffer(source.get(), 0, kRowBytes, 0, size, texture.get(), 0, 0, mtl::Origin{});
        });
    }
    SetBytes(state);
}

void BM_TextureToBuffer(benchmark::State& state) {
    StandIn standIn;
    auto texture = standIn.texture(Bytes(state));
    auto destination = standIn.buffer(Bytes(state));
    const mtl::Size size{texture->width(), texture->height(), 1};
    for (auto _ : state) {
        standIn.run([&](mtl::BlitCommandEncoder& blit) {
            blit.copyFromTexture(texture.get(), 0, 0, mtl::Origin{}, size, destination.get(), 0, kRowBytes, 0);
        });
    }
    SetBytes(state);
}

// No encoder is created, so this is the commit-and-wait round trip alone.
void BM_EmptyCommandBuffer(benchmark::State& state) {
    StandIn standIn;
    for (auto _ : state) {
        mtl::Ref<mtl::CommandBuffer> commandBuffer = standIn.queue->commandBufferWithUnretainedReferences();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
    }
}

// Wall time is used, so work done on other threads is counted.
BENCHMARK(BM_ParallelMemcpy)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK(BM_ManagedUpload)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK(BM_BufferToBuffer)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK(BM_BufferToTexture)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK(BM_TextureToBuffer)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK(BM_EmptyCommandBuffer);

}  // namespace
