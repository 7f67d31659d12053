#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mtl/Metal.h>
#include <mtl/Testing.h>

namespace mtl_test {

// A fixture on the default stand-in device with one queue, leaving the device list as found.
class StandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Resetting first means the device and queue come from a known list, whatever ran before.
        mtl::test::ResetDevices();
        mDevice = mtl::CopyAllDevices().at(0);
        mQueue = mDevice->newCommandQueue();
    }
    void TearDown() override {
        // Undoes any device or capture changes a test made, so later fixtures start the same way.
        mtl::test::ResetDevices();
        mtl::test::SetCaptureSupport({});
    }

    // Creation failure is recorded as a test failure, but the null Ref is still returned. Callers
    // that use the result need the creation to succeed.
    mtl::Ref<mtl::Buffer> MakeBuffer(std::size_t length, mtl::ResourceOptions options = mtl::ResourceOptions::StorageModeShared,
                                     const char* label = "buffer") {
        mtl::Ref<mtl::Buffer> buffer = mDevice->newBuffer(length, options);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(buffer);
        if (buffer) buffer->setLabel(label);
        return buffer;
    }

    // A shared buffer holding these bytes.
    mtl::Ref<mtl::Buffer> MakeBuffer(const std::vector<std::uint8_t>& bytes, const char* label = "buffer") {
        // Shared storage makes contents() CPU-visible for the memcpy.
        mtl::Ref<mtl::Buffer> buffer = MakeBuffer(bytes.size(), mtl::ResourceOptions::StorageModeShared, label);
        std::memcpy(buffer->contents(), bytes.data(), bytes.size());
        return buffer;
    }

    mtl::Ref<mtl::CommandBuffer> MakeCommandBuffer(const char* label) {
        // The tests keep their resources in their own Refs until waitUntilCompleted returns.
        mtl::Ref<mtl::CommandBuffer> buffer = mQueue->commandBufferWithUnretainedReferences();
        buffer->setLabel(label);
        return buffer;
    }

    // Records one blit through `encode`, commits and waits.
    template <typename Encode>
    mtl::Ref<mtl::CommandBuffer> RunBlit(Encode&& encode, const char* label = "blit") {
        mtl::Ref<mtl::CommandBuffer> commandBuffer = MakeCommandBuffer(label);
        // The encode callback must not end encoding itself; that happens right after it returns.
        mtl::Ref<mtl::BlitCommandEncoder> blit = commandBuffer->blitCommandEncoder();
        encode(*blit);
        blit->endEncoding();
        commandBuffer->commit();
        // Waiting here lets the caller read the results as soon as RunBlit returns.
        commandBuffer->waitUntilCompleted();
        return commandBuffer;
    }

    static std::vector<std::uint8_t> Bytes(const mtl::Buffer& buffer) {
        // Needs a CPU-visible buffer, and copies its whole length.
        const auto* data = static_cast<const std::uint8_t*>(buffer.contents());
        return std::vector<std::uint8_t>(data, data + buffer.length());
    }

    static std::string ErrorText(const mtl::CommandBuffer& buffer) {
        // Gives an empty string when the command buffer has no error.
        return buffer.error() ? buffer.error()->localizedDescription() : std::string();
    }

    mtl::Ref<mtl::Device> mDevice;
    mtl::Ref<mtl::CommandQueue> mQueue;
};

}  // namespace mtl_test
