/*
 * Records a GPU radix sort of 32-bit keys that carry payloads. The constructor picks the wave or
 * plain kernel family from the device's lane count, declares each kernel's root parameters and
 * makes the one-record constants buffer. Dispatch grows four scratch buffers to fit the key count
 * and writes the sort constants through WriteConstants. It then records eight digit passes; each
 * runs count, reduce, scan, scan-add and scatter with barriers between them, and keys and payloads
 * alternate between the caller's buffers and the scratch pair.
 */
#include "Nimbrel/GpuSorting.h"

#include <utility>

#include "ParallelSort.h"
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

using tq::shaders::parallel_sort::kBins;
using tq::shaders::parallel_sort::kBlockSize;
using tq::shaders::parallel_sort::kThreadsPerGroup;
constexpr uint32_t kMaxThreadGroups = 800;
// Eight passes of 4 bits cover a 32-bit key. Changing this changes the pass count in Dispatch's
// loop and which buffer pair ends up holding the result.
constexpr uint32_t kBitsPerPass = 4;

// The device's lane count when it has wave operations, else 0 (and the probe is not run).
int32_t ProbeLaneCount(tq::render::Device& device) {
    return device.GetWaveOperationsSupported() ? tq::WaveGetLaneCount(device) : 0;
}

// Sets the program and its constants, lets `bind` set the other arguments, then dispatches
// groups of 128 threads.
template <typename Bind>
void RecordStage(tq::render::ComputeCommandEncoder& encoder, ComputeProgram& program,
                 tq::render::Buffer& constants, uint32_t groups, Bind&& bind) {
    encoder.SetRootSignature(program.GetRootSignature());
    program.DoSetRootConstantBufferView(encoder, kConstants, constants, 0);
    bind();
    encoder.SetPipelineState(program.GetPipelineState());
    encoder.Dispatch(static_cast<int>(groups), 1, 1, static_cast<int>(kThreadsPerGroup), 1, 1);
}

}  // namespace

// mKernelSuffix is built from mLaneCount, which works because the header declares mLaneCount first
// and members are initialised in declaration order. All five program names get the same suffix, so
// one sort never mixes wave and plain kernels.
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
    // Count and scatter take the digit shift as a root constant set on every pass, so all eight
    // passes share one constants record. Only scan-add gets the third scratch register.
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

    // The buffer holds a single record, which WriteConstants rewrites on each Dispatch.
    mSortConstantsBuffer.CreateIfRequred(1);
}

void GpuSorting::Dispatch(tq::render::ComputeCommandEncoder& encoder, int count, Buffer& keys, Buffer& payload) {
    // A zero or negative count records nothing and leaves the scratch buffers as they were; past
    // this point the count can be cast to unsigned.
    if (count <= 0) {
        return;
    }
    const auto numKeys = static_cast<uint32_t>(count);
    const uint32_t blocks = (numKeys + kBlockSize - 1) / kBlockSize;
    // The scratch key and payload buffers must fit every key, because alternate passes scatter
    // into them. The sum table holds kBins entries per block, and the reduce table holds kBins per
    // run of kBlockSize blocks.
    mSortScratchBuffer.CreateIfRequred(numKeys);
    mPayloadScratchBuffer.CreateIfRequred(numKeys);
    mScratchBuffer.CreateIfRequred(uint64_t{kBins} * blocks);
    mReducedScratchBuffer.CreateIfRequred(uint64_t{kBins} * ((blocks + kBlockSize - 1) / kBlockSize));
    // Each scratch buffer is transitioned before the first stage uses it.
    for (Buffer* buffer : {&mSortScratchBuffer, &mPayloadScratchBuffer, &mScratchBuffer, &mReducedScratchBuffer}) {
        encoder.BufferTransitionBarrier(buffer->GetBuffer(), 4);
    }
    const Division division = WriteConstants(numKeys);

    tq::render::Buffer& constants = mSortConstantsBuffer.GetBuffer();
    tq::render::Buffer& sumTable = mScratchBuffer.GetBuffer();
    tq::render::Buffer& reduceTable = mReducedScratchBuffer.GetBuffer();
    tq::render::Buffer* sourceKeys = &keys.GetBuffer();
    tq::render::Buffer* sourcePayloads = &payload.GetBuffer();
    tq::render::Buffer* destinationKeys = &mSortScratchBuffer.GetBuffer();
    tq::render::Buffer* destinationPayloads = &mPayloadScratchBuffer.GetBuffer();

    // Pass p sorts on bits 4p to 4p+3. Pass 0 scatters from the caller's buffers into the scratch
    // pair, and the swap at the end of each pass reverses the roles. After the eighth pass the
    // sorted keys and payloads are therefore back in `keys` and `payload`; an odd pass count would
    // leave them in the scratch buffers.
    for (uint32_t shift = 0; shift < 32; shift += kBitsPerPass) {
        RecordStage(encoder, mCount, constants, division.mThreadGroups, [&] {
            mCount.DoSetRoot32BitConstant(encoder, kShift, shift);
            mCount.DoSetRootUnorderedAccessBufferView(encoder, kSourceKeys, *sourceKeys, 0);
            mCount.DoSetRootUnorderedAccessBufferView(encoder, kSumTable, sumTable, 0);
        });
        // This barrier makes the count kernel's writes to the sum table visible to reduce; each
        // later barrier does the same for the next stage's input.
        encoder.BufferUnorderedAccessBarrier(sumTable);

        RecordStage(encoder, mReduce, constants, division.mReduceGroups, [&] {
            mReduce.DoSetRootUnorderedAccessBufferView(encoder, kSumTable, sumTable, 0);
            mReduce.DoSetRootUnorderedAccessBufferView(encoder, kReduceTable, reduceTable, 0);
        });
        encoder.BufferUnorderedAccessBarrier(reduceTable);

        // A single group scans the reduced table in place, with the same buffer bound as source
        // and destination.
        RecordStage(encoder, mScan, constants, 1, [&] {
            mScan.DoSetRootUnorderedAccessBufferView(encoder, kScanSource, reduceTable, 0);
            mScan.DoSetRootUnorderedAccessBufferView(encoder, kScanDestination, reduceTable, 0);
        });
        encoder.BufferUnorderedAccessBarrier(sumTable);
        encoder.BufferUnorderedAccessBarrier(reduceTable);

        // Scan-add rewrites the sum table in place and reads the scanned reduced table through
        // kScanScratch, so the scatter sees both results.
        RecordStage(encoder, mScanAdd, constants, division.mReduceGroups, [&] {
            mScanAdd.DoSetRootUnorderedAccessBufferView(encoder, kScanSource, sumTable, 0);
            mScanAdd.DoSetRootUnorderedAccessBufferView(encoder, kScanDestination, sumTable, 0);
            mScanAdd.DoSetRootUnorderedAccessBufferView(encoder, kScanScratch, reduceTable, 0);
        });
        // The source keys and payloads are the buffers the previous pass's scatter wrote, so they
        // get barriers before this scatter reads them.
        encoder.BufferUnorderedAccessBarrier(*sourceKeys);
        encoder.BufferUnorderedAccessBarrier(*sourcePayloads);
        encoder.BufferUnorderedAccessBarrier(sumTable);

        RecordStage(encoder, mScatter, constants, division.mThreadGroups, [&] {
            mScatter.DoSetRoot32BitConstant(encoder, kShift, shift);
            mScatter.DoSetRootUnorderedAccessBufferView(encoder, kSourceKeys, *sourceKeys, 0);
            mScatter.DoSetRootUnorderedAccessBufferView(encoder, kDestinationKeys, *destinationKeys, 0);
            mScatter.DoSetRootUnorderedAccessBufferView(encoder, kSumTable, sumTable, 0);
            mScatter.DoSetRootUnorderedAccessBufferView(encoder, kSourcePayloads, *sourcePayloads, 0);
            mScatter.DoSetRootUnorderedAccessBufferView(encoder, kDestinationPayloads, *destinationPayloads, 0);
        });
        encoder.BufferUnorderedAccessBarrier(*destinationKeys);
        encoder.BufferUnorderedAccessBarrier(sumTable);

        // Swapping pointers rather than contents turns this pass's output into the next pass's
        // input.
        std::swap(sourceKeys, destinationKeys);
        std::swap(sourcePayloads, destinationPayloads);
    }
}

// With blocks = ceil(numKeys / kBlockSize), the first branch holds while blocks stays below
// kMaxThreadGroups and gives one block per group. For example, numKeys = 2000 × kBlockSize gives
// 2000 blocks: 800 groups, numBlocksPerThreadGroup = 2 and numThreadGroupsWithAdditionalBlocks =
// 2000 % 800 = 400, which covers 800 × 2 + 400 = 2000 blocks.
GpuSorting::Division GpuSorting::WriteConstants(uint32_t numKeys) {
    const uint32_t blocks = (numKeys + kBlockSize - 1) / kBlockSize;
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
    // Reduce and scan-add run kBins groups for every kBlockSize thread groups, rounded up, with at
    // least kBins. numScanValues and numReduceThreadgroupPerBin come from this same value, so the
    // scan covers exactly the reduced entries.
    const uint32_t reduceGroups =
        threadGroups < kBlockSize ? kBins : kBins * ((threadGroups + kBlockSize - 1) / kBlockSize);
    constants->numScanValues = reduceGroups;
    constants->numReduceThreadgroupPerBin = reduceGroups / kBins;
    mSortConstantsBuffer.Unmap();
    return {threadGroups, reduceGroups};
}
