// The GPU radix sort through the effect's registered programs on the stand-in device.

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceTestSupport.h"
#include "Nimbrel/GpuSorting.h"
#include "RendererTestSupport.h"

namespace {

using splat_test::Download;
using splat_test::UploadTo;

struct Sorted {
    std::vector<uint32_t> keys;
    std::vector<uint32_t> payloads;
};

// What a stable sort of (key, index) gives.
Sorted Expected(const std::vector<uint32_t>& keys) {
    std::vector<uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    Sorted sorted;
    for (const uint32_t index : order) {
        sorted.keys.push_back(keys[index]);
        sorted.payloads.push_back(index);
    }
    return sorted;
}

// Sorts keys with payloads 0..N-1 on the GPU and reads both back.
Sorted SortOnGpu(tq::render::Device& device, GpuSorting& sorting, const std::vector<uint32_t>& keys) {
    using tq::render::BufferFlags;
    using tq::render::ResourceHeapType;
    Buffer keyBuffer(device, "Keys", 4, ResourceHeapType::Default, 0, BufferFlags::AllowUnorderedAccess);
    Buffer payloadBuffer(device, "Payloads", 4, ResourceHeapType::Default, 0, BufferFlags::AllowUnorderedAccess);
    std::vector<uint32_t> payloads(keys.size());
    std::iota(payloads.begin(), payloads.end(), 0u);
    UploadTo(device, keyBuffer, keys);
    UploadTo(device, payloadBuffer, payloads);

    auto& queue = splat_test::Queue(device);
    auto list = queue.CreateCommandList("Sort");
    auto encoder = list->CreateComputeCommandEncoder();
    sorting.Dispatch(*encoder, static_cast<int>(keys.size()), keyBuffer, payloadBuffer);
    encoder->EndEncoding();
    queue.ExecuteAndWait(*list);
    return {Download<uint32_t>(device, keyBuffer.GetBuffer(), keys.size()),
            Download<uint32_t>(device, payloadBuffer.GetBuffer(), keys.size())};
}

std::vector<uint32_t> RandomKeys(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> keys(count);
    for (uint32_t& key : keys) key = random();
    return keys;
}

class SortTest : public gpu_test::DeviceTest {};

TEST_F(SortTest, SortsLikeAStableSortAcrossBlockAndGroupBoundaries) {
    auto render = tq::render::Render::Create(tq::render::GAPI::Default);
    tq::render::Device& device = render->GetAnyDevice();
    GpuSorting sorting(device);
    for (const size_t count : {1u, 511u, 512u, 513u, 1000u}) {
        SCOPED_TRACE(count);
        const auto keys = RandomKeys(count, static_cast<uint32_t>(count));
        const Sorted sorted = SortOnGpu(device, sorting, keys);
        const Sorted expected = Expected(keys);
        EXPECT_EQ(sorted.keys, expected.keys);
        EXPECT_EQ(sorted.payloads, expected.payloads);
    }
}

}  // namespace
