// A stand-in compute dispatch over 1M elements (out = in × 2 + 1, 256 threads per threadgroup),
// in elements per second, at 1 thread and at all cores.

#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>
#include <mtl/ComputeCommandEncoder.h>
#include <mtl/Metal.h>
#include <mtl/ProgramList.h>
#include <tbb/global_control.h>

namespace {

// 1,048,576 elements, dispatched as 4096 threadgroups of 256.
constexpr uint32_t kElements = 1u << 20;
constexpr uint32_t kGroupSize = 256;

// Buffers sit in slots 0 and 1 and the count in slot 2. The i < count test skips threads past the
// end, though this grid matches the count exactly.
void Scale(const mtl::KernelContext& context) {
    const auto in = context.Buffer<const float>(0);
    const auto out = context.Buffer<float>(1);
    const uint32_t count = context.Constants<uint32_t>(2);
    context.ForEachThread([&](uint32_t thread) {
        const uint32_t i = context.GridPosition(thread).x;
        if (i < count) out[i] = in[i] * 2.0f + 1.0f;
    });
}

// A single library, BenchScale, that exposes the kernel Scale.
inline constexpr mtl::ProgramLibrary kBenchPrograms[] = {
    {"BenchScale", {}, {}, {"Scale", mtl::Kernel(&Scale)}},
};

void BM_ComputeScale(benchmark::State& state) {
    // Argument 0 means the current TBB parallelism limit; any other value is used as given.
    const size_t threads = state.range(0) == 0 ? tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism)
                                               : size_t(state.range(0));
    // Caps TBB's threads for the rest of this benchmark.
    tbb::global_control parallelism(tbb::global_control::max_allowed_parallelism, threads);
    mtl::Ref<mtl::Device> device = mtl::CopyAllDevices().at(0);
    mtl::Ref<mtl::CommandQueue> queue = device->newCommandQueue();
    mtl::Ref<mtl::ComputePipelineState> pipeline;
    mtl::ForEachProgramLibrary<kBenchPrograms>([&](const mtl::ProgramLibrary& entry, std::span<const unsigned char> blob) {
        // The library is registered before its blob is compiled. The pipeline comes from the last
        // library visited, and the table holds only one.
        mtl::RegisterProgramLibrary(entry);
        mtl::Ref<mtl::Library> library = device->newLibraryWithData(blob.data(), blob.size(), nullptr);
        mtl::ComputePipelineDescriptor descriptor;
        descriptor.computeFunction = library->newFunctionWithName("Scale");
        pipeline = device->newComputePipelineState(descriptor, nullptr);
    });
    // 4 MiB per buffer.
    mtl::Ref<mtl::Buffer> in = device->newBuffer(kElements * 4, mtl::ResourceOptions::StorageModeShared);
    mtl::Ref<mtl::Buffer> out = device->newBuffer(kElements * 4, mtl::ResourceOptions::StorageModeShared);
    std::vector<float> values(kElements, 1.5f);
    std::memcpy(in->contents(), values.data(), kElements * 4);
    const uint32_t count = kElements;
    for (auto _ : state) {
        mtl::Ref<mtl::CommandBuffer> commandBuffer = queue->commandBufferWithUnretainedReferences();
        mtl::Ref<mtl::ComputeCommandEncoder> encoder = commandBuffer->computeCommandEncoder();
        encoder->setComputePipelineState(pipeline.get());
        encoder->setBuffer(in.get(), 0, 0);
        encoder->setBuffer(out.get(), 0, 1);
        // Passes the count inline at slot 2, where Scale reads Constants<uint32_t>(2).
        encoder->setBytes(&count, sizeof count, 2);
        encoder->dispatchThreadgroups({kElements / kGroupSize, 1, 1}, {kGroupSize, 1, 1});
        encoder->endEncoding();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
    }
    // Every iteration processes all kElements.
    state.SetItemsProcessed(int64_t(state.iterations()) * kElements);
    state.counters["threads"] = double(threads);
}

// One thread first, then all cores.
BENCHMARK(BM_ComputeScale)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
