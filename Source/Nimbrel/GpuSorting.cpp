#include "Nimbrel/GpuSorting.h"

#include <utility>

#include "PluginBase/RenderUtils/WaveGetLaneCount.h"

namespace {

using tq::render::BufferFlags;
using tq::render::ResourceHeapType;

// Root-parameter registers of the sort kernels.
enum Register : int {
    kConstants = 0,
    kShift = 1,
    kSourceKeys = 2,
    kDestinationKeys = 3,
    kSourcePayloads = 4,
    kDestinationPayloads = 5,
    kSumTable = 6,
    kReduceTable = 7,
    kScanSource = 8,
    kScanDestination = 9,
    kScanScratch = 10,
};

constexpr uint32_t kBlockSize = 512;
constexpr uint32_t kMaxThreadGroups = 800;
constexpr int kThreadsPerGroup = 128;
constexpr uint32_t kBitsPerPass = 4;

// The device's lane count when it has wave operations, else 0 (and the probe is not run).
int32_t ProbeLaneCount(tq::render::Device& device) {
    return device.GetWaveOperationsSupported() ? tq::WaveGetLaneCount(device) : 0;
}

}  // namespace

GpuSorting::GpuSorting(tq::render::Device& device)
    : mDevice(device),
      mLaneCount(ProbeLaneCount(device)),
      mKernelSuffix(mLaneCount >= 9 ? "Wave" : ""),
      mReduce(device, "FfxParallelSortReduce" + mKernelSuffix, 0),
      mScanAdd(device, "FfxParallelSortScanAdd" + mKernelSuffix, 0),
      mScan(device, "FfxParallelSortScan" + mKernelSuffix, 0),
      mScatter(device, "FfxParallelSortScatter" + mKernelSuffix, 0),
      mCount(device, "FfxParallelSortCount" + mKernelSuffix, 0),
      mSortConstantsBuffer(device, "SortConstantsBuffer", ResourceHeapType::Upload, 3, BufferFlags::None),
      mSortScratchBuffer(device, "SortScratchBuffer", 4, ResourceHeapType::Default, 0,
                         BufferFlags::AllowUnorderedAccess),
      mPayloadScratchBuffer(device, "PayloadScratchBuffer", 4, ResourceHeapType::Default, 0,
                            BufferFlags::AllowUnorderedAccess),
      mScratchBuffer(device, "ScratchBuffer", 4, ResourceHeapType::Default, 0, BufferFlags::AllowUnorderedAccess),
      mReducedScratchBuffer(device, "ReducedScratchBuffer", 4, ResourceHeapType::Default, 0,
                            BufferFlags::AllowUnorderedAccess) {
    mCount.DoAddConstantBufferView(kConstants);
    mCount.DoAddConstants(1, kShift);
    mCount.DoAddUnorderedAccessBufferView(kSourceKeys);
    mCount.DoAddUnorderedAccessBufferView(kSumTable);

    mReduce.DoAddConstantBufferView(kConstants);
    mReduce.DoAddUnorderedAccessBufferView(kSumTable);
    mReduce.DoAddUnorderedAccessBufferView(kReduceTable);

    mScan.DoAddConstantBufferView(kConstants);
    mScan.DoAddUnorderedAccessBufferView(kScanSource);
    mScan.DoAddUnorderedAccessBufferView(kScanDestination);

    mScanAdd.DoAddConstantBufferView(kConstants);
    mScanAdd.DoAddUnorderedAccessBufferView(kScanSource);
    mScanAdd.DoAddUnorderedAccessBufferView(kScanDestination);
    mScanAdd.DoAddUnorderedAccessBufferView(kScanScratch);

    mScatter.DoAddConstantBufferView(kConstants);
    mScatter.DoAddConstants(1, kShift);
    mScatter.DoAddUnorderedAccessBufferView(kSourceKeys);
    mScatter.DoAddUnorderedAccessBufferView(kDestinationKeys);
    mScatter.DoAddUnorderedAccessBufferView(kSourcePayloads);
    mScatter.DoAddUnorderedAccessBufferView(kDestinationPayloads);
    mScatter.DoAddUnorderedAccessBufferView(kSumTable);

    mSortConstantsBuffer.CreateIfRequred(1);
}

void GpuSorting::Dispatch(tq::render::ComputeCommandEncoder& encoder, int count, Buffer& keys, Buffer& payload) {
    if (count <= 0) {
        return;
    }
    const auto numKeys = static_cast<uint32_t>(count);
    const uint32_t blocks = (numKeys + kBlockSize - 1) / kBlockSize;

    mSortScratchBuffer.CreateIfRequred(numKeys);
    mPayloadScratchBuffer.CreateIfRequred(numKeys);
    mScratchBuffer.CreateIfRequred(uint64_t{16} * blocks);
    mReducedScratchBuffer.CreateIfRequred(uint64_t{16} * ((blocks + kBlockSize - 1) / kBlockSize));
    for (Buffer* buffer : {&mSortScratchBuffer, &mPayloadScratchBuffer, &mScratchBuffer, &mReducedScratchBuffer}) {
        encoder.BufferTransitionBarrier(buffer->GetBuffer(), 4);
    }

    SortConstants* constants = mSortConstantsBuffer.DoMap();
    constants->numKeys = numKeys;
    if (numKeys + kBlockSize - 1 < kMaxThreadGroups * kBlockSize) {
        constants->numThreadGroups = blocks;
        constants->numBlocksPerThreadGroup = 1;
        constants->numThreadGroupsWithAdditionalBlocks = 0;
    } else {
        constants->numThreadGroups = kMaxThreadGroups;
        constants->numBlocksPerThreadGroup =
            static_cast<int32_t>((numKeys + kBlockSize - 1) / (kMaxThreadGroups * kBlockSize));
        constants->numThreadGroupsWithAdditionalBlocks = blocks % kMaxThreadGroups;
    }
    const uint32_t threadGroups = constants->numThreadGroups;
    const uint32_t reduceGroups = threadGroups < kBlockSize ? 16 : 16 * ((threadGroups + kBlockSize - 1) / kBlockSize);
    constants->numScanValues = reduceGroups;
    constants->numReduceThreadgroupPerBin = reduceGroups / 16;
    mSortConstantsBuffer.Unmap();

    tq::render::Buffer& constantsBuffer = mSortConstantsBuffer.GetBuffer();
    tq::render::Buffer& sumTable = mScratchBuffer.GetBuffer();
    tq::render::Buffer& reduceTable = mReducedScratchBuffer.GetBuffer();
    tq::render::Buffer* sourceKeys = &keys.GetBuffer();
    tq::render::Buffer* sourcePayloads = &payload.GetBuffer();
    tq::render::Buffer* destinationKeys = &mSortScratchBuffer.GetBuffer();
    tq::render::Buffer* destinationPayloads = &mPayloadScratchBuffer.GetBuffer();

    for (uint32_t shift = 0; shift < 32; shift += kBitsPerPass) {
        encoder.SetRootSignature(mCount.GetRootSignature());
        mCount.DoSetRootConstantBufferView(encoder, kConstants, constantsBuffer, 0);
        mCount.DoSetRoot32BitConstant(encoder, kShift, shift);
        mCount.DoSetRootUnorderedAccessBufferView(encoder, kSourceKeys, *sourceKeys, 0);
        mCount.DoSetRootUnorderedAccessBufferView(encoder, kSumTable, sumTable, 0);
        encoder.SetPipelineState(mCount.GetPipelineState());
        encoder.Dispatch(static_cast<int>(threadGroups), 1, 1, kThreadsPerGroup, 1, 1);
        encoder.BufferUnorderedAccessBarrier(sumTable);

        encoder.SetRootSignature(mReduce.GetRootSignature());
        mReduce.DoSetRootConstantBufferView(encoder, kConstants, constantsBuffer, 0);
        mReduce.DoSetRootUnorderedAccessBufferView(encoder, kSumTable, sumTable, 0);
        mReduce.DoSetRootUnorderedAccessBufferView(encoder, kReduceTable, reduceTable, 0);
        encoder.SetPipelineState(mReduce.GetPipelineState());
        encoder.Dispatch(static_cast<int>(reduceGroups), 1, 1, kThreadsPerGroup, 1, 1);
        encoder.BufferUnorderedAccessBarrier(reduceTable);

        encoder.SetRootSignature(mScan.GetRootSignature());
        mScan.DoSetRootConstantBufferView(encoder, kConstants, constantsBuffer, 0);
        mScan.DoSetRootUnorderedAccessBufferView(encoder, kScanSource, reduceTable, 0);
        mScan.DoSetRootUnorderedAccessBufferView(encoder, kScanDestination, reduceTable, 0);
        encoder.SetPipelineState(mScan.GetPipelineState());
        encoder.Dispatch(1, 1, 1, kThreadsPerGroup, 1, 1);
        encoder.BufferUnorderedAccessBarrier(sumTable);
        encoder.BufferUnorderedAccessBarrier(reduceTable);

        encoder.SetRootSignature(mScanAdd.GetRootSignature());
        mScanAdd.DoSetRootConstantBufferView(encoder, kConstants, constantsBuffer, 0);
        mScanAdd.DoSetRootUnorderedAccessBufferView(encoder, kScanSource, sumTable, 0);
        mScanAdd.DoSetRootUnorderedAccessBufferView(encoder, kScanDestination, sumTable, 0);
        mScanAdd.DoSetRootUnorderedAccessBufferView(encoder, kScanScratch, reduceTable, 0);
        encoder.SetPipelineState(mScanAdd.GetPipelineState());
        encoder.Dispatch(static_cast<int>(reduceGroups), 1, 1, kThreadsPerGroup, 1, 1);
        encoder.BufferUnorderedAccessBarrier(*sourceKeys);
        encoder.BufferUnorderedAccessBarrier(*sourcePayloads);
        encoder.BufferUnorderedAccessBarrier(sumTable);

        encoder.SetRootSignature(mScatter.GetRootSignature());
        mScatter.DoSetRootConstantBufferView(encoder, kConstants, constantsBuffer, 0);
        mScatter.DoSetRoot32BitConstant(encoder, kShift, shift);
        mScatter.DoSetRootUnorderedAccessBufferView(encoder, kSourceKeys, *sourceKeys, 0);
        mScatter.DoSetRootUnorderedAccessBufferView(encoder, kDestinationKeys, *destinationKeys, 0);
        mScatter.DoSetRootUnorderedAccessBufferView(encoder, kSumTable, sumTable, 0);
        mScatter.DoSetRootUnorderedAccessBufferView(encoder, kSourcePayloads, *sourcePayloads, 0);
        mScatter.DoSetRootUnorderedAccessBufferView(encoder, kDestinationPayloads, *destinationPayloads, 0);
        encoder.SetPipelineState(mScatter.GetPipelineState());
        encoder.Dispatch(static_cast<int>(threadGroups), 1, 1, kThreadsPerGroup, 1, 1);
        encoder.BufferUnorderedAccessBarrier(*destinationKeys);
        encoder.BufferUnorderedAccessBarrier(sumTable);

        std::swap(sourceKeys, destinationKeys);
        std::swap(sourcePayloads, destinationPayloads);
    }
}
