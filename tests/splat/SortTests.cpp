// The GPU radix sort through the effect's registered programs on the stand-in device: keys and
// payloads go up through an Upload buffer into Default buffers of exactly N elements, are sorted
// by one recorded Dispatch, and come back the same way.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceTestSupport.h"
#include "Nimbrel/GpuSorting.h"
#include "RendererTestSupport.h"

// Read access to the sort's programs and buffers.
struct GpuSortingProbe {
    // Returns the five names in the order reduce, scan-add, scan, scatter, count, which is the
    // order the variant test's expected lists are written in.
    static std::vector<std::string> ProgramNames(const GpuSorting& sorting) {
        return {sorting.mReduce.GetName(), sorting.mScanAdd.GetName(), sorting.mScan.GetName(),
                sorting.mScatter.GetName(), sorting.mCount.GetName()};
    }
    static StructuredBuffer<SortConstants>& Constants(GpuSorting& sorting) { return sorting.mSortConstantsBuffer; }
    // Index 0 is the sort scratch buffer, whose element count the scratch test checks after the
    // last sort.
    static std::vector<Buffer*> Scratch(GpuSorting& sorting) {
        return {&sorting.mSortScratchBuffer, &sorting.mPayloadScratchBuffer, &sorting.mScratchBuffer,
                &sorting.mReducedScratchBuffer};
    }
};

namespace {

using Probe = GpuSortingProbe;
using tq::render::BufferFlags;
using tq::render::ResourceHeapType;

// Keys and payloads after a sort; the defaulted equality compares both vectors, so one EXPECT_EQ
// checks order and stability together.
struct Sorted {
    std::vector<uint32_t> keys;
    std::vector<uint32_t> payloads;
    bool operator==(const Sorted&) const = default;
};

// What a stable sort of (key, index) gives.
Sorted Expected(const std::vector<uint32_t>& keys) {
    // Sorts the indices 0..N-1 by key with stable_sort, so equal keys keep ascending index order;
    // the sorted indices are the payloads and the keys are read through them. For keys {5, 3, 5}
    // the order is {1, 0, 2}, giving keys {3, 5, 5} and payloads {1, 0, 2}.
    std::vector<uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    Sorted sorted;
    sorted.payloads = order;
    for (const uint32_t index : order) sorted.keys.push_back(keys[index]);
    return sorted;
}

std::vector<uint32_t> MakeKeys(size_t count, const std::function<uint32_t(uint32_t index, uint32_t random)>& key) {
    // Seeding with the count makes each size's keys repeatable, and every call with the same count
    // yields the same keys.
    std::mt19937 random(static_cast<uint32_t>(count));
    std::vector<uint32_t> keys(count);
    // key always receives the index and the next random number, even when it ignores one, so the
    // generator advances the same way for every key pattern.
    for (uint32_t i = 0; i < count; ++i) keys[i] = key(i, random());
    return keys;
}

std::vector<uint32_t> RandomKeys(size_t count) {
    return MakeKeys(count, [](uint32_t, uint32_t random) { return random; });
}

// Owns one Render; the variant test replaces it, and Device() always reads whichever Render is
// current.
class SortTest : public gpu_test::DeviceTest {
protected:
    // Sorts keys with payloads 0..N-1 and reads both back; every list must succeed.
    Sorted SortOnGpu(GpuSorting& sorting, const std::vector<uint32_t>& keys) {
        tq::render::Device& device = Device();
        Buffer keyBuffer(device, "Keys", 4, ResourceHeapType::Default, 0, BufferFlags::AllowUnorderedAccess);
        Buffer payloadBuffer(device, "Payloads", 4, ResourceHeapType::Default, 0, BufferFlags::AllowUnorderedAccess);
        // Payloads are the indices 0..N-1, so after the sort each payload names the input position
        // of the key beside it, which is exactly what Expected builds.
        std::vector<uint32_t> payloads(keys.size());
        std::iota(payloads.begin(), payloads.end(), 0u);
        splat_test::UploadTo(device, keyBuffer, keys);
        splat_test::UploadTo(device, payloadBuffer, payloads);

        auto& queue = splat_test::Queue(device);
        auto list = queue.CreateCommandList("Sort");
        auto encoder = list->CreateComputeCommandEncoder();
        // Dispatch records the whole sort into the encoder; nothing runs until ExecuteAndWait, so
        // the downloads below see finished results.
        sorting.Dispatch(*encoder, static_cast<int>(keys.size()), keyBuffer, payloadBuffer);
        encoder->EndEncoding();
        queue.ExecuteAndWait(*list);
        // Reads back exactly keys.size() elements of each buffer.
        return {splat_test::Download<uint32_t>(device, keyBuffer.GetBuffer(), keys.size()),
                splat_test::Download<uint32_t>(device, payloadBuffer.GetBuffer(), keys.size())};
    }

    tq::render::Device& Device() { return mRender->GetAnyDevice(); }

    // Replaced through MakeRender in the variant test, where each GpuSorting is built from
    // Device() only after the assignment.
    tq::UniquePtr<tq::render::Render> mRender = tq::render::Render::Create(tq::render::GAPI::Default);
};

TEST_F(SortTest, KeySetsSortLikeAStableSort) {
    GpuSorting sorting(Device());
    const struct {
        const char* name;
        std::function<uint32_t(uint32_t, uint32_t)> key;
    } sets[] = {
        {"uniform", [](uint32_t, uint32_t random) { return random; }},
        {"mod 7", [](uint32_t, uint32_t random) { return random % 7; }},
        {"all equal", [](uint32_t, uint32_t) { return 0x12345678u; }},
        {"descending", [](uint32_t index, uint32_t) { return 0xFFFFFFFFu - index * 977u; }},
        {"top nibble only", [](uint32_t, uint32_t random) { return random & 0xF0000000u; }},
        {"with 0xFFFFFFFF", [](uint32_t, uint32_t random) { return random % 3 == 0 ? 0xFFFFFFFFu : random; }},
    };
    // mod 7 and all equal give many ties, which only a stable order keeps in index order; top
    // nibble only leaves every lower bit zero in all keys; the last pattern puts the largest key
    // value in roughly a third of the places.
    for (const size_t count : {1000u, 5000u}) {
        for (const auto& set : sets) {
            SCOPED_TRACE(std::string(set.name) + " " + std::to_string(count));
            // Each pattern uses the same seed for a given count, so all patterns draw from one
            // random sequence.
            const auto keys = MakeKeys(count, set.key);
            EXPECT_EQ(SortOnGpu(sorting, keys), Expected(keys));
        }
    }
}

TEST_F(SortTest, CountsAcrossBlockAndGroupBoundaries) {
    GpuSorting sorting(Device());
    // 511, 512 and 513 straddle 512; the larger counts straddle the group boundaries whose
    // constants are listed in ConstantsDivideTheKeysIntoAtMost800Groups.
    for (const size_t count : {1u, 511u, 512u, 513u, 409'088u, 409'089u, 409'601u, 1'000'000u}) {
        SCOPED_TRACE(count);
        const auto keys = RandomKeys(count);
        EXPECT_EQ(SortOnGpu(sorting, keys), Expected(keys));
    }
}

TEST_F(SortTest, EveryDeviceVariantTakesItsLibrariesAndSortsAlike) {
    const std::vector<std::string> plain{"FfxParallelSortReduce", "FfxParallelSortScanAdd", "FfxParallelSortScan",
                                         "FfxParallelSortScatter", "FfxParallelSortCount"};
    std::vector<std::string> wave;
    for (const auto& name : plain) wave.push_back(name + "Wave");
    const struct {
        const char* name;
        bool waveOperations;
        uint32_t simdWidth;
        int32_t laneCount;
        const std::vector<std::string>& programs;
    } variants[] = {{"no wave operations", false, 32, 0, plain},
                    {"8 lanes", true, 8, 8, plain},
                    {"9 lanes, more SIMD groups than lanes", true, 9, 9, wave},
                    {"16 lanes", true, 16, 16, wave},
                    {"32 lanes", true, 32, 32, wave},
                    {"64 lanes", true, 64, 64, wave}};
    // Both key sets and their expected results are made once, since every variant must produce the
    // same output.
    const auto small = RandomKeys(1000);
    const auto large = RandomKeys(1'000'000);
    const Sorted expectedSmall = Expected(small);
    const Sorted expectedLarge = Expected(large);
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        auto config = mtl::DefaultDeviceConfig();
        config.simdWidth = variant.simdWidth;
        // Clearing featureSets removes wave operations, so the lane count reads 0 and the plain
        // programs are chosen; the 8-lane device reports 8 lanes yet still takes the plain
        // programs, while 9 lanes and up take the Wave ones.
        if (!variant.waveOperations) config.featureSets.clear();
        // The previous iteration's sorting has already been destroyed here, before the Render it
        // was made from is replaced.
        mRender = MakeRender({config});
        GpuSorting sorting(Device());
        EXPECT_EQ(sorting.GetLaneCount(), variant.laneCount);
        EXPECT_EQ(Probe::ProgramNames(sorting), variant.programs);
        EXPECT_EQ(SortOnGpu(sorting, small), expectedSmall);
        EXPECT_EQ(SortOnGpu(sorting, large), expectedLarge);
    }
}

// Records the sort without running it and reads the constants it wrote.
SortConstants RecordedConstants(tq::render::Device& device, GpuSorting& sorting, int count) {
    // The buffers are sized to count with no data uploaded, since only the recording is examined.
    Buffer keys(device, "Keys", 4, ResourceHeapType::Default, 0, BufferFlags::AllowUnorderedAccess);
    Buffer payloads(device, "Payloads", 4, ResourceHeapType::Default, 0, BufferFlags::AllowUnorderedAccess);
    keys.CreateIfRequred(static_cast<uint64_t>(count));
    payloads.CreateIfRequred(static_cast<uint64_t>(count));
    {
        // The command list is never executed and is dropped at the end of this block, so the
        // constants read below come from recording alone.
        auto list = splat_test::Queue(device).CreateCommandList("Record");
        auto encoder = list->CreateComputeCommandEncoder();
        sorting.Dispatch(*encoder, count, keys, payloads);
        encoder->EndEncoding();
    }
    // Copies the mapped constants before Unmap, so the returned value does not depend on the
    // mapping.
    const SortConstants constants = *Probe::Constants(sorting).DoMap();
    Probe::Constants(sorting).Unmap();
    return constants;
}

TEST_F(SortTest, ConstantsDivideTheKeysIntoAtMost800Groups) {
    GpuSorting sorting(Device());
    // Stamps padding before any Dispatch; the last expectation then shows that recording rewrites
    // the other constants but leaves padding alone.
    Probe::Constants(sorting).DoMap()->padding = 0xC0FFEEu;
    Probe::Constants(sorting).Unmap();
    // The expected rows fit 512 keys per block in at most 800 groups: 1,000 keys need 2 blocks and
    // 2 groups; 409,088 = 799 × 512; one more key needs an 800th group; 409,601 = 800 × 512 + 1
    // gives one group an extra block; 1,000,000 keys need 1,954 blocks, which is 800 groups of 2
    // with 354 groups taking one more.
    const struct {
        int count;
        uint32_t groups;
        int32_t blocksPerGroup;
        uint32_t withAdditionalBlock;
        uint32_t scanValues;
    } examples[] = {{1000, 2, 1, 0, 16},
                    {409'088, 799, 1, 0, 32},
                    {409'089, 800, 1, 0, 32},
                    {409'601, 800, 1, 1, 32},
                    {1'000'000, 800, 2, 354, 32}};
    for (const auto& example : examples) {
        SCOPED_TRACE(example.count);
        const SortConstants constants = RecordedConstants(Device(), sorting, example.count);
        EXPECT_EQ(constants.numKeys, static_cast<uint32_t>(example.count));
        EXPECT_EQ(constants.numThreadGroups, example.groups);
        EXPECT_EQ(constants.numBlocksPerThreadGroup, example.blocksPerGroup);
        EXPECT_EQ(constants.numThreadGroupsWithAdditionalBlocks, example.withAdditionalBlock);
        EXPECT_EQ(constants.numScanValues, example.scanValues);
        // The per-bin reduce count is expected to be the scan value count over 16: 1 for 16
        // values, 2 for 32.
        EXPECT_EQ(constants.numReduceThreadgroupPerBin, example.scanValues / 16);
        EXPECT_EQ(constants.padding, 0xC0FFEEu);
    }
}

TEST_F(SortTest, ScratchBuffersGrowOnlyAndAnEmptySortRecordsNothing) {
    GpuSorting sorting(Device());
    // A zero-key sort records nothing, so none of the four scratch buffers gets a GPU buffer and
    // GetBuffer throws.
    RecordedConstants(Device(), sorting, 0);
    for (Buffer* scratch : Probe::Scratch(sorting)) {
        EXPECT_THROW(scratch->GetBuffer(), tq::Exception) << scratch->GetName();
    }

    const auto large = RandomKeys(1'000'000);
    EXPECT_EQ(SortOnGpu(sorting, large), Expected(large));
    std::vector<const tq::render::Buffer*> kept;
    // Keeps the addresses of the GPU buffers made for the million-key sort.
    for (Buffer* scratch : Probe::Scratch(sorting)) kept.push_back(&scratch->GetBuffer());
    const auto small = RandomKeys(1000);
    EXPECT_EQ(SortOnGpu(sorting, small), Expected(small));
    // After the smaller sort each scratch wrapper still holds the same GPU buffer, so a smaller
    // count reuses storage rather than reallocating.
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(&Probe::Scratch(sorting)[i]->GetBuffer(), kept[i]) << Probe::Scratch(sorting)[i]->GetName();
    }
    // The logical count follows the latest sort (1,000), even though the storage was sized for
    // 1,000,000.
    EXPECT_EQ(Probe::Scratch(sorting)[0]->GetCount(), 1000);
}

}  // namespace
