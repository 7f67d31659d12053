// The identity-order and distance kernels run on the stand-in with their Metal arguments bound
// directly: each instance writes its own slice, threads past the count write nothing.

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>
#include <mtl/ComputeCommandEncoder.h>
#include <mtl/Metal.h>
#include <mtl/Testing.h>

#include "EffectPrograms.h"
#include "EncodedAsset.h"
#include "Nimbrel/GaussianSplatAssetCreator.h"
#include "PlyWriter/SplatFile.h"
#include "SplatFunctions.h"
#include "SplatReference/ReferenceDecoder.h"
#include "SplatTestFiles.h"

namespace {

using namespace tq::shaders::splat;

// Fill value for every slot of the output buffers; any slot a kernel must leave alone still holds
// it after the dispatch, so a write past the count shows up as a mismatch.
constexpr uint32_t kGuard = 0xDEADBEEFu;

// Fixture giving each test a device and queue with the effect program libraries registered; Kernel
// builds a pipeline by library key, MakeBuffer copies host data into shared buffers, and Run
// encodes one compute pass and blocks until it ends.
class SplatKernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Devices are reset before the libraries are registered, so each test begins from the same
        // device list.
        mtl::test::ResetDevices();
        mtl::ForEachProgramLibrary<tq::render::kEffectPrograms>(
            [](const mtl::ProgramLibrary& library, std::span<const unsigned char>) { mtl::RegisterProgramLibrary(library); });
        mDevice = mtl::CopyAllDevices().at(0);
        mQueue = mDevice->newCommandQueue();
    }

    // Visits every library and builds a compute pipeline only for the one whose key matches; an
    // unknown key returns an empty Ref.
    mtl::Ref<mtl::ComputePipelineState> Kernel(std::string_view key) {
        mtl::Ref<mtl::ComputePipelineState> pipeline;
        mtl::ForEachProgramLibrary<tq::render::kEffectPrograms>(
            [&](const mtl::ProgramLibrary& library, std::span<const unsigned char> blob) {
                if (library.key != key) return;
                mtl::Ref<mtl::Library> loaded = mDevice->newLibraryWithData(blob.data(), blob.size(), nullptr);
                mtl::ComputePipelineDescriptor descriptor;
                descriptor.label = std::string(key);
                descriptor.computeFunction = loaded->newFunctionWithName(library.kernel.name);
                // If two libraries shared a key, the pipeline of the last one visited would be
                // returned.
                pipeline = mDevice->newComputePipelineState(descriptor, nullptr);
            });
        return pipeline;
    }

    // Allocates at least one byte so an empty input still yields a buffer, and copies only when
    // count is nonzero, so data may be null then: count 0 gives a 1-byte buffer and no memcpy.
    template <typename T>
    mtl::Ref<mtl::Buffer> MakeBuffer(const T* data, size_t count) {
        mtl::Ref<mtl::Buffer> buffer =
            mDevice->newBuffer(std::max<size_t>(1, count * sizeof(T)), mtl::ResourceOptions::StorageModeShared);
        if (count != 0) std::memcpy(buffer->contents(), data, count * sizeof(T));
        return buffer;
    }

    // Records through `encode`, commits and waits; the buffer must complete.
    template <typename Encode>
    void Run(Encode&& encode) {
        // The command buffer does not retain what it references, so the buffers and pipeline must
        // outlive it; the callers' locals do, because Run waits before returning.
        mtl::Ref<mtl::CommandBuffer> commandBuffer = mQueue->commandBufferWithUnretainedReferences();
        mtl::Ref<mtl::ComputeCommandEncoder> encoder = commandBuffer->computeCommandEncoder();
        encode(*encoder);
        encoder->endEncoding();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        // An ASSERT inside a helper returns only from Run, so the test body still runs on after a
        // failed buffer; the recorded failure still fails the test.
        ASSERT_EQ(commandBuffer->status(), mtl::CommandBufferStatus::Completed)
            << (commandBuffer->error() ? commandBuffer->error()->localizedDescription() : "");
    }

    mtl::Ref<mtl::Device> mDevice;
    mtl::Ref<mtl::CommandQueue> mQueue;
};

TEST_F(SplatKernelTest, SetIndicesWritesTheIdentityUpToTheCountOnly) {
    // 300 keys plus 4 guard slots; 300 is not a multiple of 256, so part of the second threadgroup
    // has no entry to write.
    std::vector<uint32_t> keys(300 + 4, kGuard);
    auto buffer = MakeBuffer(keys.data(), keys.size());
    const SetIndicesConstants constants{300};
    const auto pipeline = Kernel("CSSetIndices");
    Run([&](mtl::ComputeCommandEncoder& encoder) {
        encoder.setComputePipelineState(pipeline.get());
        encoder.setBuffer(buffer.get(), 0, 0);
        encoder.setBytes(&constants, sizeof constants, 1);
        // 2 × 256 = 512 threads cover 300 entries; threads 300 to 511 must write nothing, and
        // slots 300 to 303 catch any that do.
        encoder.dispatchThreadgroups({2, 1, 1}, {256, 1, 1});
    });
    const auto* written = static_cast<const uint32_t*>(buffer->contents());
    for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(written[i], i);
    // EXPECT rather than ASSERT, so every stray slot is reported, not only the first.
    for (uint32_t i = 300; i < keys.size(); ++i) EXPECT_EQ(written[i], kGuard);
}

TEST_F(SplatKernelTest, DistancesOfTwoInstancesFillTheirOwnSlicesWithMovedDepthKeys) {
    const auto path = splattest::TestFolder() / "splats.ply";
    // The splat count used below is read from the built asset, not taken from the 300 written
    // here.
    plywriter::WriteSplatFile(path, plywriter::RandomSplats(4).Take(300), plywriter::Layout{});
    GaussianSplatAssetCreator::Settings settings;
    const auto asset = GaussianSplatAssetCreator::CreateAsset(path, settings, true);
    const uint32_t count = uint32_t(asset->mSplatCount);

    auto chunks = MakeBuffer(asset->mChunks.data(), asset->mChunks.size());
    auto positions = MakeBuffer(asset->mPosData.data(), asset->mPosData.size());
    // Two slices of count keys each, instance 0 then instance 1, followed by 8 guard slots.
    std::vector<uint32_t> keys(2 * count + 8, kGuard);
    auto distances = MakeBuffer(keys.data(), keys.size());
    // Ramps of 1 for two instances.
    mtl::TextureDescriptor rampsDescriptor;
    rampsDescriptor.pixelFormat = mtl::PixelFormat::R32Float;
    rampsDescriptor.width = 1024;
    rampsDescriptor.height = 2 * kRampRowsPerInstance;
    rampsDescriptor.usage = mtl::TextureUsage::ShaderRead;
    rampsDescriptor.setStorageMode(mtl::StorageMode::Shared);
    auto ramps = mDevice->newTexture(rampsDescriptor);
    // Every texel is 1, so linear sampling returns 1 at any coordinate; the expected depths below
    // have no term for the ramps.
    const std::vector<float> ones(1024 * 2 * kRampRowsPerInstance, 1.0f);
    // The texture uses shared storage, so the host writes its memory directly instead of uploading
    // through a buffer.
    std::memcpy(ramps->memory().gpu(), ones.data(), ones.size() * sizeof(float));
    mtl::SamplerDescriptor linear;
    linear.minFilter = linear.magFilter = mtl::SamplerMinMagFilter::Linear;
    auto sampler = mDevice->newSamplerState(linear);

    // Instance 1 is displaced and seen through another view.
    NoiseConstants1 still{};
    // The check below models instance 1 as its aligned position plus displacement_offset only,
    // with no term for the shape half-size or scale.
    NoiseConstants1 moved{};
    moved.displacement_enabled = 1;
    moved.displacement_shape_halfSize = glm::vec4(100.0f);
    moved.displacement_scale = glm::vec4(1.0f);
    moved.displacement_offset = glm::vec4(0.5f, -1.0f, 2.0f, 0.0f);
    std::array<CalcDistancesConstantsWithoutPadding, 2> constants{};
    constants[0] = {glm::mat4(1.0f), glm::mat4(1.0f), count, 0};
    // Instance 1 uses a uniform scale of 2 and a rotation of 0.7 radians about x as its two
    // matrices, so its keys differ from instance 0's for almost every splat.
    constants[1] = {glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)),
                    glm::rotate(glm::mat4(1.0f), 0.7f, glm::vec3(1, 0, 0)), count, 1};
    // Passes the asset's position format so the kernel reads mPosData in the layout the asset was
    // encoded with.
    const SplatConstants splat{uint32_t(asset->mPosFormat), 0};

    // Instance 1 first: stray writes of instance 0 would land in its slice.
    const auto pipeline = Kernel("CSCalcDistances");
    Run([&](mtl::ComputeCommandEncoder& encoder) {
        encoder.setComputePipelineState(pipeline.get());
        encoder.setBuffer(chunks.get(), 0, 0);
        encoder.setBuffer(positions.get(), 0, 1);
        encoder.setBytes(&splat, sizeof splat, 2);
        encoder.setTexture(ramps.get(), 0);
        encoder.setSamplerState(sampler.get(), 0);
        for (const int k : {1, 0}) {
            // Each instance's slice starts k × count × 4 bytes in: with count 300, instance 1
            // begins at byte 1200, element 300.
            encoder.setBuffer(distances.get(), k * count * sizeof(uint32_t), 3);
            // setBytes copies the constants at encode time, so rebinding slots 4 and 5 on each
            // pass of the loop gives each dispatch its own values.
            encoder.setBytes(k == 1 ? &moved : &still, sizeof(NoiseConstants1), 4);
            encoder.setBytes(&constants[k], sizeof(CalcDistancesConstantsWithoutPadding), 5);
            // Rounds the group count up: count 300 gives 2 groups and 512 threads, 212 of them
            // past the count.
            encoder.dispatchThreadgroups({(count + 255) / 256, 1, 1}, {256, 1, 1});
        }
    });

    // Expected positions are decoded on the host from the same encoded data the kernel reads.
    const splatref::EncodedModel model = splattest::ModelOf(*asset);
    const auto* written = static_cast<const uint32_t*>(distances->contents());
    for (uint32_t k = 0; k < 2; ++k) {
        for (uint32_t i = 0; i < count; ++i) {
            const glm::vec3 p = splatref::DecodeSplat(model, i).mPosition;
            glm::vec3 a = glm::vec3(constants[k]._CalcDistancesMatrixAlign * glm::vec4(p, 1.0f));
            if (k == 1) a += glm::vec3(moved.displacement_offset);
            const float z = glm::dot(Row(constants[k]._CalcDistancesMatrixVP, 2), glm::vec4(a, 1.0f));
            // Key decoding: with the top bit set, clearing it gives a non-negative float; with it
            // clear, inverting all bits gives a negative one. A key for 1.0f is 0x3F800000 |
            // 0x80000000, which masks back to 1.0f, and keys ordered as unsigned integers follow
            // z.
            const float decoded = std::bit_cast<float>((written[k * count + i] & 0x80000000u) != 0
                                                           ? written[k * count + i] & 0x7FFFFFFFu
                                                           : ~written[k * count + i]);
            // Relative tolerance of 1e-4 once |z| exceeds 1, absolute 1e-4 below that.
            ASSERT_NEAR(decoded, z, 1e-4f * std::max(1.0f, std::abs(z))) << "instance " << k << " splat " << i;
        }
    }
    // Guard slots start at 2 × count, right after instance 1's slice.
    for (size_t i = 2 * count; i < keys.size(); ++i) EXPECT_EQ(written[i], kGuard) << i;
}

}  // namespace
