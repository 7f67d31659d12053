/*
 * Runs the test program set directly through the mtl layer, with no render device above it.
 * `SetUp` registers the programs, resets the devices, takes the first device and opens one queue;
 * `TearDown` resets the devices again. The helpers find a library blob by key and load functions
 * from it, then build compute and render pipelines from those functions. Other helpers make shared
 * targets and buffers, describe one-attachment passes, and record, commit and wait on command
 * buffers. Every helper depends on `mDevice` and `mQueue`, so it can be used only after `SetUp`.
 */
#pragma once

// A fixture for the stand-in's programs: the default device, one queue, the tests' program set
// loaded from its blobs, and helpers to build pipelines, targets and run command buffers.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mtl/ComputeCommandEncoder.h>
#include <mtl/Metal.h>
#include <mtl/RenderCommandEncoder.h>
#include <mtl/Testing.h>

#include "TestPrograms.h"
#include "exec/TexelCodecs.h"

namespace program_test {

// The blob of a library of the tests' set.
inline std::span<const unsigned char> TestBlob(std::string_view key) {
    // Stays empty when no library has this key.
    std::span<const unsigned char> found;
    // Every library is visited, so a later library with the same key replaces an earlier match.
    mtl::ForEachProgramLibrary<test_programs::kTestPrograms>(
        [&](const mtl::ProgramLibrary& library, std::span<const unsigned char> blob) {
            if (library.key == key) found = blob;
        });
    return found;
}

class ProgramTest : public ::testing::Test {
protected:
    // Devices are reset before one is taken, so each test starts from fresh device state.
    void SetUp() override {
        test_programs::RegisterTestPrograms();
        mtl::test::ResetDevices();
        mDevice = mtl::CopyAllDevices().at(0);
        mQueue = mDevice->newCommandQueue();
    }
    void TearDown() override { mtl::test::ResetDevices(); }

    // On failure this records a non-fatal expectation with Metal's error text and returns null, so
    // the test goes on and fails later checks.
    mtl::Ref<mtl::Function> LoadFunction(std::string_view library, std::string_view entry) {
        const auto blob = TestBlob(library);
        mtl::Ref<mtl::Error> error;
        mtl::Ref<mtl::Library> loaded = mDevice->newLibraryWithData(blob.data(), blob.size(), &error);
        EXPECT_TRUE(loaded) << (error ? error->localizedDescription() : "");
        return loaded ? loaded->newFunctionWithName(entry) : nullptr;
    }

    // The kernel's entry point has the same name as its library key, and that name also becomes
    // the label.
    mtl::Ref<mtl::ComputePipelineState> MakeKernel(std::string_view library) {
        mtl::ComputePipelineDescriptor descriptor;
        descriptor.label = std::string(library);
        descriptor.computeFunction = LoadFunction(library, library);
        mtl::Ref<mtl::Error> error;
        mtl::Ref<mtl::ComputePipelineState> pipeline = mDevice->newComputePipelineState(descriptor, &error);
        EXPECT_TRUE(pipeline) << (error ? error->localizedDescription() : "");
        return pipeline;
    }

    // Loads the fixed entry points "VSMain" and "PSMain" and sets only attachment 0's format. The
    // descriptor comes back by value, so the caller can add blending before `MakePipeline`.
    mtl::RenderPipelineDescriptor PipelineDescriptor(std::string_view library, mtl::PixelFormat format) {
        mtl::RenderPipelineDescriptor descriptor;
        descriptor.label = std::string(library);
        descriptor.vertexFunction = LoadFunction(library, "VSMain");
        descriptor.fragmentFunction = LoadFunction(library, "PSMain");
        descriptor.colorAttachments[0].pixelFormat = format;
        return descriptor;
    }

    mtl::Ref<mtl::RenderPipelineState> MakePipeline(const mtl::RenderPipelineDescriptor& descriptor) {
        mtl::Ref<mtl::Error> error;
        mtl::Ref<mtl::RenderPipelineState> pipeline = mDevice->newRenderPipelineState(descriptor, &error);
        EXPECT_TRUE(pipeline) << (error ? error->localizedDescription() : "");
        return pipeline;
    }

    // Blending "behind" (front to back) as the splat pass does, or additive, or the text's "over".
    static void SetBlend(mtl::RenderPipelineDescriptor& descriptor, mtl::BlendFactor source,
                         mtl::BlendFactor destination, mtl::BlendOperation operation = mtl::BlendOperation::Add) {
        // RGB and alpha get the same factors and operation, so this cannot set separate alpha
        // blending.
        auto& attachment = descriptor.colorAttachments[0];
        attachment.blendingEnabled = true;
        attachment.sourceRGBBlendFactor = attachment.sourceAlphaBlendFactor = source;
        attachment.destinationRGBBlendFactor = attachment.destinationAlphaBlendFactor = destination;
        attachment.rgbBlendOperation = attachment.alphaBlendOperation = operation;
    }

    // Shared storage lets the host read the texels back through `ReadTexels` without a copy. By
    // default the texture can be rendered to and sampled.
    mtl::Ref<mtl::Texture> MakeTarget(uint32_t width, uint32_t height, mtl::PixelFormat format,
                                      mtl::TextureUsage usage = mtl::TextureUsage::RenderTarget | mtl::TextureUsage::ShaderRead) {
        mtl::TextureDescriptor descriptor;
        descriptor.pixelFormat = format;
        descriptor.width = width;
        descriptor.height = height;
        descriptor.usage = usage;
        descriptor.setStorageMode(mtl::StorageMode::Shared);
        mtl::Ref<mtl::Texture> texture = mDevice->newTexture(descriptor);
        EXPECT_TRUE(texture);
        texture->setLabel("target");
        return texture;
    }

    template <typename T>
    mtl::Ref<mtl::Buffer> MakeBuffer(const std::vector<T>& values) {
        // At least one byte is allocated, so an empty vector still yields a valid buffer. The copy
        // is then skipped.
        mtl::Ref<mtl::Buffer> buffer =
            mDevice->newBuffer(std::max<size_t>(1, values.size() * sizeof(T)), mtl::ResourceOptions::StorageModeShared);
        if (!values.empty()) std::memcpy(buffer->contents(), values.data(), values.size() * sizeof(T));
        buffer->setLabel("buffer");
        return buffer;
    }

    template <typename T>
    static std::vector<T> Read(const mtl::Buffer& buffer) {
        // The element count truncates: a 10-byte buffer read as float gives 2 values, and the last
        // 2 bytes are dropped.
        std::vector<T> values(buffer.length() / sizeof(T));
        std::memcpy(values.data(), buffer.contents(), values.size() * sizeof(T));
        return values;
    }

    // Texels of a target as floats, row after row.
    static std::vector<glm::vec4> ReadTexels(const mtl::Texture& texture);

    static mtl::RenderPassDescriptor Pass(mtl::Texture& target, mtl::LoadAction load = mtl::LoadAction::Clear,
                                          mtl::ClearColor clear = {0, 0, 0, 0}) {
        mtl::RenderPassDescriptor pass;
        // Only attachment 0 is described. By default the pass clears it to all zeros.
        pass.colorAttachments[0].texture = &target;
        pass.colorAttachments[0].loadAction = load;
        pass.colorAttachments[0].clearColor = clear;
        return pass;
    }

    // Records through `encode` into a new command buffer, commits and waits.
    template <typename Encoder, typename Make, typename Encode>
    mtl::Ref<mtl::CommandBuffer> Run(Make&& make, Encode&& encode) {
        // The buffer does not retain its resources, so everything it uses must stay alive until it
        // completes. The wait below guarantees that before returning.
        mtl::Ref<mtl::CommandBuffer> commandBuffer = mQueue->commandBufferWithUnretainedReferences();
        commandBuffer->setLabel("test");
        mtl::Ref<Encoder> encoder = make(*commandBuffer);
        encode(*encoder);
        encoder->endEncoding();
        commandBuffer->commit();
        // Waiting makes results readable as soon as `Run` returns. The returned buffer lets the
        // caller check `ErrorText`.
        commandBuffer->waitUntilCompleted();
        return commandBuffer;
    }

    template <typename Encode>
    mtl::Ref<mtl::CommandBuffer> RunCompute(Encode&& encode) {
        return Run<mtl::ComputeCommandEncoder>([](mtl::CommandBuffer& b) { return b.computeCommandEncoder(); },
                                               encode);
    }

    template <typename Encode>
    mtl::Ref<mtl::CommandBuffer> RunRender(const mtl::RenderPassDescriptor& pass, Encode&& encode) {
        // Capturing `pass` by reference is enough because `Run` calls `make` before returning.
        return Run<mtl::RenderCommandEncoder>([&](mtl::CommandBuffer& b) { return b.renderCommandEncoder(pass); },
                                              encode);
    }

    static std::string ErrorText(const mtl::CommandBuffer& buffer) {
        // An empty string means the buffer finished without an error.
        return buffer.error() ? buffer.error()->localizedDescription() : std::string();
    }

    mtl::Ref<mtl::Device> mDevice;
    mtl::Ref<mtl::CommandQueue> mQueue;
};

inline std::vector<glm::vec4> ProgramTest::ReadTexels(const mtl::Texture& texture) {
    // Only mip level 0 is read.
    const mtl::TextureLevelLayout& level = texture.levelLayout(0);
    std::vector<glm::vec4> texels(level.width * level.height);
    const auto* codec = mtl::exec::FindTexelCodec(texture.pixelFormat());
    // Each row starts at `level.offset + y * bytesPerRow` because rows may be padded past `width`
    // texels. The codec chosen by the texture's pixel format converts each row to floats.
    for (size_t y = 0; y < level.height; ++y) {
        codec->readFloat(texture.memory().gpu() + level.offset + y * level.bytesPerRow, texels.data() + y * level.width,
                         level.width);
    }
    return texels;
}

}  // namespace program_test
