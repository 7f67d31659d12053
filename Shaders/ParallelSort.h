#pragma once

// The radix sort's kernels: a least-significant-digit sort of 32-bit keys with payloads, 4-bit
// digits, five kernels per pass over a per-threadgroup histogram table (the sum table).
//
// Threadgroups have 128 threads; a block is 512 keys (4 per thread). Group g of the count and
// scatter kernels walks numBlocksPerThreadGroup blocks from block g × that count; each of the last
// numThreadGroupsWithAdditionalBlocks groups walks one block more and starts that many blocks
// later. Sum-table entry (bin × numThreadGroups + g) holds group g's count of the digit `bin`,
// and after the scans the position of its first key with that digit.
//
// Each kernel runs once per threadgroup on the CPU, so group-internal work is written as plain
// loops that produce what the group's threads would: the count kernel keeps one histogram, the
// scatter ranks its keys by digit in index order (the stable per-digit rank). Keys at or beyond
// numKeys (the filler keys of a partial block) are neither counted nor written. Group sums and
// exclusive prefix sums come from a scan policy: SIMD-group operations at the device's width for
// the Wave libraries, a threadgroup array with a running sum for the plain ones.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <mtl/KernelContext.h>
#include <mtl/ProgramList.h>
#include <mtl/Simd.h>

#include "SplatRecords.h"

namespace tq::shaders::parallel_sort {

inline constexpr uint32_t kThreadsPerGroup = 128;
inline constexpr uint32_t kElementsPerThread = 4;
inline constexpr uint32_t kBlockSize = kThreadsPerGroup * kElementsPerThread;
inline constexpr uint32_t kBins = 16;

inline uint32_t Digit(uint32_t key, uint32_t shift) {
    return (key >> (shift % 32)) & (kBins - 1);
}

// Elements [begin, end) of a buffer as a plain pointer, after checking the last one is inside.
template <typename T>
T* CheckedRange(const mtl::BufferView<T>& view, size_t begin, size_t end) {
    if (begin >= end) {
        return nullptr;
    }
    (void)view[end - 1];
    return &view[begin];
}

// The keys of the count and scatter group `group`: [begin, end), cut at numKeys.
struct ElementRange {
    uint32_t begin;
    uint32_t end;
};
inline ElementRange GroupElements(const SortConstants& constants, uint32_t group) {
    const auto blocksPerGroup = static_cast<uint32_t>(constants.numBlocksPerThreadGroup);
    const uint32_t firstWithAdditional = constants.numThreadGroups - constants.numThreadGroupsWithAdditionalBlocks;
    uint32_t firstBlock = group * blocksPerGroup;
    uint32_t blocks = blocksPerGroup;
    if (group >= firstWithAdditional) {
        firstBlock += group - firstWithAdditional;
        ++blocks;
    }
    const uint32_t begin = std::min(firstBlock * kBlockSize, constants.numKeys);
    return {begin, std::min((firstBlock + blocks) * kBlockSize, constants.numKeys)};
}

// Group sums and prefixes with SIMD-group operations: within each SIMD group of the device's
// width, then over the groups' totals by the first SIMD group, which takes them a width at a time
// when there are more totals than lanes (widths below 12).
struct WaveScan {
    static uint32_t Sum(std::span<const uint32_t, kThreadsPerGroup> values, uint32_t width) {
        std::array<uint32_t, kThreadsPerGroup> laneSums;
        mtl::SimdSum<uint32_t>(values, laneSums, width);
        std::array<uint32_t, kThreadsPerGroup> groupSums{};
        const uint32_t groups = (kThreadsPerGroup + width - 1) / width;
        for (uint32_t group = 0; group < groups; ++group) {
            groupSums[group] = laneSums[group * width];  // written by the group's first lane
        }
        std::array<uint32_t, kThreadsPerGroup> totals;
        mtl::SimdSum<uint32_t>(std::span(groupSums).first(groups), std::span(totals).first(groups), width);
        uint32_t total = 0;
        for (uint32_t first = 0; first < groups; first += width) {
            total += totals[first];
        }
        return total;
    }

    // Exclusive prefix sums of the values in place; returns their total.
    static uint32_t ExclusiveScan(std::span<uint32_t, kThreadsPerGroup> values, uint32_t width) {
        std::array<uint32_t, kThreadsPerGroup> lanePrefixes;
        mtl::SimdPrefixExclusiveSum<uint32_t>(values, lanePrefixes, width);
        std::array<uint32_t, kThreadsPerGroup> groupTotals{};
        const uint32_t groups = (kThreadsPerGroup + width - 1) / width;
        for (uint32_t group = 0; group < groups; ++group) {
            const uint32_t last = std::min(kThreadsPerGroup, (group + 1) * width) - 1;  // the group's last lane
            groupTotals[group] = lanePrefixes[last] + values[last];
        }
        std::array<uint32_t, kThreadsPerGroup> groupPrefixes;
        mtl::SimdPrefixExclusiveSum<uint32_t>(std::span(groupTotals).first(groups),
                                              std::span(groupPrefixes).first(groups), width);
        for (uint32_t first = width; first < groups; first += width) {
            const uint32_t carry = groupPrefixes[first - 1] + groupTotals[first - 1];  // already global
            for (uint32_t group = first; group < std::min(groups, first + width); ++group) {
                groupPrefixes[group] += carry;
            }
        }
        for (uint32_t thread = 0; thread < kThreadsPerGroup; ++thread) {
            values[thread] = groupPrefixes[thread / width] + lanePrefixes[thread];
        }
        return groupPrefixes[groups - 1] + groupTotals[groups - 1];
    }
};

// Group sums and prefixes without SIMD-group operations: a running sum over the threadgroup array.
struct PlainScan {
    static uint32_t Sum(std::span<const uint32_t, kThreadsPerGroup> values, uint32_t) {
        uint32_t sum = 0;
        for (const uint32_t value : values) {
            sum += value;
        }
        return sum;
    }

    static uint32_t ExclusiveScan(std::span<uint32_t, kThreadsPerGroup> values, uint32_t) {
        uint32_t sum = 0;
        for (uint32_t& value : values) {
            const uint32_t current = value;
            value = sum;
            sum += current;
        }
        return sum;
    }
};

// The digit counts of keys[0, count), in four interleaved histograms that break the dependency
// between neighbouring keys of one digit.
inline void CountDigits(const uint32_t* keys, uint32_t count, uint32_t shift, uint32_t (&counts)[kBins]) {
    uint32_t histograms[4][kBins] = {};
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        ++histograms[0][Digit(keys[i], shift)];
        ++histograms[1][Digit(keys[i + 1], shift)];
        ++histograms[2][Digit(keys[i + 2], shift)];
        ++histograms[3][Digit(keys[i + 3], shift)];
    }
    for (; i < count; ++i) {
        ++histograms[0][Digit(keys[i], shift)];
    }
    for (uint32_t bin = 0; bin < kBins; ++bin) {
        counts[bin] = histograms[0][bin] + histograms[1][bin] + histograms[2][bin] + histograms[3][bin];
    }
}

// Count: group g's digit counts into the sum table. Arguments: 0 constants, 1 shift, 2 keys,
// 3 sum table.
inline void Count(const mtl::KernelContext& context) {
    const auto& constants = context.Constants<SortConstants>(0);
    const uint32_t shift = context.Constants<uint32_t>(1);
    const auto keys = context.Buffer<const uint32_t>(2);
    const auto sumTable = context.Buffer<uint32_t>(3);
    const uint32_t group = context.ThreadgroupPosition().x;

    const ElementRange range = GroupElements(constants, group);
    uint32_t counts[kBins];
    CountDigits(CheckedRange(keys, range.begin, range.end), range.end - range.begin, shift, counts);
    for (uint32_t bin = 0; bin < kBins; ++bin) {
        sumTable[bin * constants.numThreadGroups + group] = counts[bin];
    }
}

// Reduce: group r totals the 512-entry slice (r mod numReduceThreadgroupPerBin) of bin
// (r / numReduceThreadgroupPerBin) into reduce-table entry r. Arguments: 0 constants, 1 sum
// table, 2 reduce table.
template <typename Scan>
void Reduce(const mtl::KernelContext& context) {
    const auto& constants = context.Constants<SortConstants>(0);
    const auto sumTable = context.Buffer<const uint32_t>(1);
    const auto reduceTable = context.Buffer<uint32_t>(2);
    const uint32_t group = context.ThreadgroupPosition().x;
    const uint32_t bin = group / constants.numReduceThreadgroupPerBin;
    const uint32_t first = (group % constants.numReduceThreadgroupPerBin) * kBlockSize;

    std::array<uint32_t, kThreadsPerGroup> threadSums{};
    for (uint32_t thread = 0; thread < kThreadsPerGroup; ++thread) {
        for (uint32_t element = 0; element < kElementsPerThread; ++element) {
            const uint32_t index = first + element * kThreadsPerGroup + thread;
            if (index < constants.numThreadGroups) {
                threadSums[thread] += sumTable[bin * constants.numThreadGroups + index];
            }
        }
    }
    reduceTable[group] = Scan::Sum(threadSums, context.SimdWidth());
}

// Exclusive prefix sums of `count` (at most 512) entries from `first`, plus `addend`, in place:
// every entry is loaded before any is stored. Thread t owns entries 4t to 4t + 3.
template <typename Scan>
void ScanBlockInPlace(const mtl::BufferView<uint32_t>& source, const mtl::BufferView<uint32_t>& destination,
                      uint32_t first, uint32_t count, uint32_t addend, uint32_t simdWidth) {
    std::array<uint32_t, kBlockSize> entries{};
    for (uint32_t index = 0; index < count; ++index) {
        entries[index] = source[first + index];
    }
    std::array<uint32_t, kThreadsPerGroup> threadSums;
    for (uint32_t thread = 0; thread < kThreadsPerGroup; ++thread) {
        const uint32_t* own = &entries[thread * kElementsPerThread];
        threadSums[thread] = own[0] + own[1] + own[2] + own[3];
    }
    Scan::ExclusiveScan(threadSums, simdWidth);
    for (uint32_t thread = 0; thread < kThreadsPerGroup; ++thread) {
        uint32_t prefix = threadSums[thread] + addend;
        for (uint32_t element = 0; element < kElementsPerThread; ++element) {
            const uint32_t index = thread * kElementsPerThread + element;
            if (index < count) {
                destination[first + index] = prefix;
            }
            prefix += entries[index];
        }
    }
}

// Scan: the first numScanValues entries of the reduce table become their exclusive prefix sums.
// Arguments: 0 constants, 1 source, 2 destination (both the reduce table).
template <typename Scan>
void ScanPrefix(const mtl::KernelContext& context) {
    const auto& constants = context.Constants<SortConstants>(0);
    ScanBlockInPlace<Scan>(context.Buffer<uint32_t>(1), context.Buffer<uint32_t>(2), 0,
                           std::min(constants.numScanValues, kBlockSize), 0, context.SimdWidth());
}

// Scan-add: group r's slice of the sum table becomes its exclusive prefix sums plus reduce-table
// entry r, the global position of each (bin, group). Arguments: 0 constants, 1 source, 2
// destination (both the sum table), 3 reduce table.
template <typename Scan>
void ScanAdd(const mtl::KernelContext& context) {
    const auto& constants = context.Constants<SortConstants>(0);
    const auto reduceTable = context.Buffer<const uint32_t>(3);
    const uint32_t group = context.ThreadgroupPosition().x;
    const uint32_t bin = group / constants.numReduceThreadgroupPerBin;
    const uint32_t first = (group % constants.numReduceThreadgroupPerBin) * kBlockSize;
    if (first >= constants.numThreadGroups) {
        return;
    }
    const uint32_t count = std::min(kBlockSize, constants.numThreadGroups - first);
    ScanBlockInPlace<Scan>(context.Buffer<uint32_t>(1), context.Buffer<uint32_t>(2),
                           bin * constants.numThreadGroups + first, count, reduceTable[group],
                           context.SimdWidth());
}

// Scatter: each key of the group goes, with its payload, to its digit's position plus its rank
// among the group's keys of that digit in index order, which keeps equal keys in order. Positions
// at or beyond numKeys are not written. The keys are ranked into a per-thread staging area first,
// so that each digit's run reaches the destination as one contiguous copy.
// Arguments: 0 constants, 1 shift, 2 source keys, 3 destination keys, 4 source payloads,
// 5 destination payloads, 6 sum table.
inline void Scatter(const mtl::KernelContext& context) {
    const auto& constants = context.Constants<SortConstants>(0);
    const uint32_t shift = context.Constants<uint32_t>(1);
    const auto sourceKeys = context.Buffer<const uint32_t>(2);
    const auto destinationKeys = context.Buffer<uint32_t>(3);
    const auto sourcePayloads = context.Buffer<const uint32_t>(4);
    const auto destinationPayloads = context.Buffer<uint32_t>(5);
    const auto sumTable = context.Buffer<const uint32_t>(6);
    const uint32_t group = context.ThreadgroupPosition().x;

    const ElementRange range = GroupElements(constants, group);
    if (range.begin >= range.end) {
        return;
    }
    const uint32_t count = range.end - range.begin;
    const uint32_t* keys = CheckedRange(sourceKeys, range.begin, range.end);
    const uint32_t* payloads = CheckedRange(sourcePayloads, range.begin, range.end);
    uint32_t* outKeys = CheckedRange(destinationKeys, 0, constants.numKeys);
    uint32_t* outPayloads = CheckedRange(destinationPayloads, 0, constants.numKeys);

    // The scanned sum table holds each (bin, group)'s first position in bin-major order, so a
    // group's count of a digit is the distance to the next entry (numKeys after the last).
    const uint32_t entries = kBins * constants.numThreadGroups;
    uint32_t positions[kBins];
    for (uint32_t bin = 0; bin < kBins; ++bin) {
        positions[bin] = sumTable[bin * constants.numThreadGroups + group];
    }
    uint32_t counts[kBins];
    uint32_t cursors[kBins];
    for (uint32_t bin = 0, start = 0; bin < kBins; ++bin) {
        const uint32_t next = bin * constants.numThreadGroups + group + 1;
        counts[bin] = (next < entries ? sumTable[next] : constants.numKeys) - positions[bin];
        cursors[bin] = start;
        start += counts[bin];
    }
    // Grows only: a thread keeps the largest group it has scattered.
    thread_local std::vector<uint32_t> staging;
    if (staging.size() < 2 * size_t{count}) {
        staging.resize(2 * size_t{count});
    }
    uint32_t* stagedKeys = staging.data();
    uint32_t* stagedPayloads = stagedKeys + count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t slot = cursors[Digit(keys[i], shift)]++;
        if (slot >= count) {
            // Only a sum table that does not match the keys gets here.
            throw mtl::ExecutionError("FfxParallelSortScatter: the sum table does not match the keys");
        }
        stagedKeys[slot] = keys[i];
        stagedPayloads[slot] = payloads[i];
    }
    for (uint32_t bin = 0, start = 0; bin < kBins; start += counts[bin], ++bin) {
        if (positions[bin] >= constants.numKeys) {
            continue;
        }
        const uint32_t run = std::min(counts[bin], constants.numKeys - positions[bin]);
        std::copy_n(stagedKeys + start, run, outKeys + positions[bin]);
        std::copy_n(stagedPayloads + start, run, outPayloads + positions[bin]);
    }
}

inline constexpr mtl::ProgramLibrary SortLibrary(std::string_view key, std::string_view entry,
                                                 mtl::KernelFunction kernel) {
    return {key, {}, {}, {entry, mtl::Kernel(kernel)}};
}

// The plain libraries, then their Wave twins, each twin keeping its entry name.
inline constexpr std::array<mtl::ProgramLibrary, 10> kParallelSortPrograms{
    SortLibrary("FfxParallelSortReduce", "FfxParallelSortReduce", &Reduce<PlainScan>),
    SortLibrary("FfxParallelSortScanAdd", "FfxParallelSortScanAdd", &ScanAdd<PlainScan>),
    SortLibrary("FfxParallelSortScan", "FfxParallelSortScan", &ScanPrefix<PlainScan>),
    SortLibrary("FfxParallelSortScatter", "FfxParallelSortScatter", &Scatter),
    SortLibrary("FfxParallelSortCount", "FfxParallelSortCount", &Count),
    SortLibrary("FfxParallelSortReduceWave", "FfxParallelSortReduce", &Reduce<WaveScan>),
    SortLibrary("FfxParallelSortScanAddWave", "FfxParallelSortScanAdd", &ScanAdd<WaveScan>),
    SortLibrary("FfxParallelSortScanWave", "FfxParallelSortScan", &ScanPrefix<WaveScan>),
    SortLibrary("FfxParallelSortScatterWave", "FfxParallelSortScatter", &Scatter),
    SortLibrary("FfxParallelSortCountWave", "FfxParallelSortCount", &Count),
};

}  // namespace tq::shaders::parallel_sort
