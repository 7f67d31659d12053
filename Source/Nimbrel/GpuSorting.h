#pragma once

#include <cstdint>
#include <string>

#include "PluginBase/Render/CommandEncoder.h"
#include "PluginBase/Render/Device.h"
#include "RenderHelper/Buffer.h"
#include "RenderHelper/ComputeProgram.h"
#include "RenderHelper/StructuredBuffer.h"
#include "SplatRecords.h"

// Stable GPU radix sort of 32-bit keys with 32-bit payloads: eight passes of 4-bit digits, each of
// five kernels (count, reduce, scan, scan-add, scatter). The SIMD-group ("Wave") kernels are taken
// when the device has wave operations with at least 9 lanes.
class GpuSorting {
public:
    explicit GpuSorting(tq::render::Device& device);

    // Records the sort of the first `count` keys with their payloads into the encoder; when the
    // work has run, both buffers hold the sorted order. Both need unordered access and at least
    // `count` elements. A count of 0 or less records nothing.
    void Dispatch(tq::render::ComputeCommandEncoder& encoder, int count, Buffer& keys, Buffer& payload);

    int32_t GetLaneCount() const noexcept { return mLaneCount; }
    const std::string& GetKernelSuffix() const noexcept { return mKernelSuffix; }

private:
    friend struct GpuSortingProbe;

    // Thread groups of the count and scatter kernels, and of the reduce and scan-add kernels.
    struct Division {
        uint32_t mThreadGroups;
        uint32_t mReduceGroups;
    };
    // Writes the constants of a sort of numKeys keys, all but `padding`.
    Division WriteConstants(uint32_t numKeys);

    tq::render::Device& mDevice;
    int32_t mLaneCount;
    std::string mKernelSuffix;
    ComputeProgram mReduce;
    ComputeProgram mScanAdd;
    ComputeProgram mScan;
    ComputeProgram mScatter;
    ComputeProgram mCount;
    StructuredBuffer<SortConstants> mSortConstantsBuffer;
    Buffer mSortScratchBuffer;
    Buffer mPayloadScratchBuffer;
    Buffer mScratchBuffer;
    Buffer mReducedScratchBuffer;
};
