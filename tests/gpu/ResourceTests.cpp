/*
 * Exercises how the Metal device turns generic resource requests into Metal objects. It covers
 * buffer storage options chosen from heap type and unified memory, mapping and the point at which
 * CPU writes become visible to the GPU, and copyable footprints of texture mip levels. It also
 * covers texture and sampler descriptor conversion, plus the errors raised for requests that Metal
 * refuses or that the wrapper refuses before reaching Metal. Objects are inspected through
 * dynamic_cast to the Metal classes, and the simulated library's live-object counter shows whether
 * a Metal texture was ever made.
 */
#include <cstring>

#include <mtl/BlitCommandEncoder.h>

#include "DeviceTestSupport.h"
#include "PluginBase/Render/Metal/BufferMetal.h"
#include "PluginBase/Render/Metal/CommandQueueMetal.h"
#include "PluginBase/Render/Metal/SamplerMetal.h"
#include "PluginBase/Render/Metal/TextureMetal.h"

namespace {

using namespace tq::render;
using gpu_test::DeviceTest;

class ResourceTest : public DeviceTest {
protected:
    // Counts the textures the simulated Metal library currently holds alive, so a test can compare
    // the count before and after a refused call.
    static size_t LiveTextures() { return mtl::test::LiveObjectCount(mtl::ObjectKind::Texture); }
};

TEST_F(ResourceTest, BufferStorageFollowsHeapAndUnifiedMemory) {
    struct Row {
        int heapType;
        bool unified;
        int options;
    };
    // Expected raw resource options per heap type and memory kind. Only heap type 2 differs
    // between unified and discrete memory, giving 0 and 16; the other heap types get the same
    // value either way.
    const Row rows[] = {
        {0, true, 32}, {0, false, 32}, {1, true, 17}, {1, false, 17},
        {2, true, 0},  {2, false, 16}, {3, true, 0},  {3, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "heap " << row.heapType << " unified " << row.unified);
        auto config = Config("GPU", 1);
        config.unifiedMemory = row.unified ? mtl::UnifiedMemory::Present : mtl::UnifiedMemory::Absent;
        auto render = MakeRender({config});
        auto buffer = render->GetAnyDevice().CreateBuffer(
            "Data", 64, static_cast<ResourceHeapType>(row.heapType), 3, static_cast<BufferFlags>(2));
        const auto& metal = dynamic_cast<BufferMetal&>(*buffer);
        EXPECT_EQ(static_cast<int>(metal.GetBuffer().resourceOptions()), row.options);
        // Only a buffer on a device without unified memory needs explicit synchronization between
        // its CPU and GPU copies.
        EXPECT_EQ(metal.NeedsSynchronization(), !row.unified);
        EXPECT_EQ(metal.GetBuffer().label(), "Data");
        EXPECT_EQ(metal.GetBuffer().length(), 64u);
        EXPECT_EQ(static_cast<int>(buffer->GetFlags()), 2);
        EXPECT_EQ(buffer->GetState(), 3);
    }
}

// Map returns the same base pointer whatever offset and size it is given.
TEST_F(ResourceTest, MapIgnoresItsArguments) {
    auto render = Render::Create(GAPI::Default);
    auto buffer = render->GetAnyDevice().CreateBuffer("Upload", 128, ResourceHeapType::Upload, 0,
                                                      BufferFlags::None);
    EXPECT_NE(buffer->Map(0, 0), nullptr);
    // Comparing against a second Map(0, 0) shows that the offset 64 is not added to the pointer.
    EXPECT_EQ(buffer->Map(64, 16), buffer->Map(0, 0));
}

// The GPU sees what the CPU wrote into an upload buffer only after Unmap, which publishes the
// whole buffer.
TEST_F(ResourceTest, UploadBufferReachesTheGpuAtUnmap) {
    auto render = Render::Create(GAPI::Default);
    auto& device = render->GetAnyDevice();
    auto& queue = *device.GetCurrentThreadContext().mCommandQueue;
    auto upload = device.CreateBuffer("Upload", 64, ResourceHeapType::Upload, 0, BufferFlags::None);
    auto readback = device.CreateBuffer("Readback", 64, ResourceHeapType::Readback, 0, BufferFlags::None);
    // Records a 64-byte blit from the upload buffer to the readback buffer in a fresh command
    // list, runs it to completion, and returns the readback contents mapped for the CPU.
    const auto copyUploadToReadback = [&] {
        auto list = queue.CreateCommandList("Copy");
        auto blit = dynamic_cast<CommandListMetal&>(*list).GetCommandBuffer().blitCommandEncoder();
        blit->copyFromBuffer(&dynamic_cast<BufferMetal&>(*upload).GetBuffer(), 0,
                             &dynamic_cast<BufferMetal&>(*readback).GetBuffer(), 0, 64);
        blit->endEncoding();
        queue.ExecuteAndWait(*list);
        return static_cast<const unsigned char*>(readback->Map(0, 64));
    };
    auto* cpu = static_cast<unsigned char*>(upload->Map(0, 64));
    cpu[0] = 11;
    cpu[63] = 22;
    const auto* seen = copyUploadToReadback();
    // Before Unmap, the writes at bytes 0 and 63 exist only on the CPU side, so the GPU copy still
    // reads zeros.
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[63], 0);
    upload->Unmap();
    seen = copyUploadToReadback();
    EXPECT_EQ(seen[0], 11);
    EXPECT_EQ(seen[63], 22);
}

TEST_F(ResourceTest, FootprintOfAMipLevelHasNoPadding) {
    auto render = Render::Create(GAPI::Default);
    TextureDescription description;
    description.mFormat = Format::R32G32B32A32_FLOAT;
    description.mWidth = 1000;
    description.mHeight = 3;
    description.mMipLevels = 3;
    auto texture = render->GetAnyDevice().CreateTexture("Mips", description, ResourceHeapType::Default, 0);
    // Mip 2 of a 1000 by 3 texture: width 1000 >> 2 = 250, and height 3 >> 2 = 0 is raised to the
    // minimum of 1. At 16 bytes per RGBA32 float pixel the row pitch is 250 × 16 = 4000 with no
    // alignment padding, and one row gives a total of 4000.
    const auto footprint = texture->GetCopyableFootprint({2, 0});
    EXPECT_EQ(footprint.mWidth, 250);
    EXPECT_EQ(footprint.mHeight, 1);
    EXPECT_EQ(footprint.mRowPitch, 4000);
    EXPECT_EQ(footprint.mTotalSize, 4000);
}

TEST(Footprint, SizeAboveInt32IsRefused) {
    TextureDescription description;
    description.mFormat = Format::R32G32B32A32_FLOAT;
    description.mWidth = description.mHeight = 16384;
    // Mip 0 at 16384 × 16384 × 16 bytes is 4294967296, above the int32 range, so it throws. Mip 1
    // halves both sides to 8192 × 8192 × 16 = 1073741824, which fits.
    EXPECT_TQ_FAILURE(GetCopyableFootprint(description, 0, "Huge"),
                      "Failed to get a copyable footprint of 4294967296 bytes for texture \"Huge\"");
    EXPECT_EQ(GetCopyableFootprint(description, 1, "Huge").mTotalSize, 1073741824);
    // An Unknown format has no pixel size, so no footprint can be computed.
    description.mFormat = Format::Unknown;
    EXPECT_TQ_FAILURE(GetCopyableFootprint(description, 0, "Unknown"),
                      "Failed to get size of Format::Unknown");
}

TEST_F(ResourceTest, ObjectsMetalCannotMakeAreRefusedByName) {
    auto render = Render::Create(GAPI::Default);
    auto& device = render->GetAnyDevice();
    // Zero and negative lengths reach Metal, whose buffer creation fails. The error names the
    // object and the Objective-C call, followed by an empty error text.
    for (const int size : {0, -1}) {
        EXPECT_TQ_FAILURE(device.CreateBuffer("Empty", size, ResourceHeapType::Upload, 0, BufferFlags::None),
                          "Failed to create Metal object \"Empty\" with code "
                          "\"[MTLDevice newBufferWithLength:options:]\" with error: ");
    }
    TextureDescription description;
    description.mFormat = Format::R8_UNORM;
    // A texture one texel wider than 16384 makes Metal's texture creation fail the same way.
    description.mWidth = 16385;
    EXPECT_TQ_FAILURE(device.CreateTexture("Wide", description, ResourceHeapType::Default, 0),
                      "Failed to create Metal object \"Wide\" with code "
                      "\"[MTLDevice newTextureWithDescriptor:]\" with error: ");
}

TEST_F(ResourceTest, ReadbackTextureIsRefusedBeforeMetalIsAsked) {
    auto render = Render::Create(GAPI::Default);
    auto& device = render->GetAnyDevice();
    TextureDescription description;
    description.mFormat = Format::R8G8B8A8_UNORM;
    description.mWidth = description.mHeight = 4;
    // The Readback refusal happens before any Metal texture is made, and heap type 3 is refused
    // when it is converted to storage options. The unchanged live count confirms that neither call
    // created a texture.
    const size_t texturesBefore = LiveTextures();
    EXPECT_TQ_FAILURE(device.CreateTexture("Back", description, ResourceHeapType::Readback, 0),
                      "Texture can't use Readback heap type");
    EXPECT_TQ_FAILURE(device.CreateTexture("Odd", description, static_cast<ResourceHeapType>(3), 0),
                      "Failed to get the Metal texture resource options for the value of 3");
    EXPECT_EQ(LiveTextures(), texturesBefore);
}

TEST_F(ResourceTest, TextureDescriptionsBecomeMetalTextures) {
    auto render = Render::Create(GAPI::Default);
    auto& device = render->GetAnyDevice();
    TextureDescription array;
    array.mFormat = Format::R16G16B16A16_FLOAT;
    array.mWidth = 8;
    array.mHeight = 4;
    array.mDepthOrArraySize = 6;
    array.mIsArray = true;
    array.mFlags = TextureFlags::RenderTargetShaderResource;
    // With mIsArray set, mDepthOrArraySize becomes the array length and the depth stays 1. The
    // upload heap maps to Managed storage, and the combined flag maps to both render-target and
    // shader-read usage.
    auto layers = device.CreateTexture("Layers", array, ResourceHeapType::Upload, 0);
    const auto& metal = dynamic_cast<TextureMetal&>(*layers).GetTexture();
    EXPECT_EQ(metal.textureType(), mtl::TextureType::Type2DArray);
    EXPECT_EQ(metal.arrayLength(), 6u);
    EXPECT_EQ(metal.depth(), 1u);
    EXPECT_EQ(metal.storageMode(), mtl::StorageMode::Managed);
    EXPECT_EQ(metal.usage(), mtl::TextureUsage::RenderTarget | mtl::TextureUsage::ShaderRead);
    EXPECT_EQ(metal.label(), "Layers");

    TextureDescription multisample;
    multisample.mFormat = Format::R8G8B8A8_UNORM;
    multisample.mWidth = multisample.mHeight = 4;
    // A sample count above 1 selects the multisample 2D type, and the default heap maps to Private
    // storage.
    multisample.mSampleCount = 4;
    multisample.mFlags = TextureFlags::RenderTarget;
    auto samples = device.CreateTexture("Samples", multisample, ResourceHeapType::Default, 0);
    const auto& metalSamples = dynamic_cast<TextureMetal&>(*samples).GetTexture();
    EXPECT_EQ(metalSamples.textureType(), mtl::TextureType::Type2DMultisample);
    EXPECT_EQ(metalSamples.storageMode(), mtl::StorageMode::Private);
}

TEST_F(ResourceTest, SamplerStoresTheConvertedDescription) {
    auto render = Render::Create(GAPI::Default);
    // Fields in order: min, mag and mip filters, max anisotropy, then the address modes for s, t
    // and r.
    const SamplerDescription description{SamplerFilter::Nearest, SamplerFilter::Linear,
                                         SamplerFilter::Linear,  4,
                                         TextureAddressMode::Wrap, TextureAddressMode::Mirror,
                                         TextureAddressMode::Clamp};
    auto sampler = render->GetAnyDevice().CreateSampler("Sampler", description);
    const auto& metal = dynamic_cast<SamplerMetal&>(*sampler).GetSamplerState();
    EXPECT_EQ(metal.descriptor().minFilter, mtl::SamplerMinMagFilter::Nearest);
    EXPECT_EQ(metal.descriptor().magFilter, mtl::SamplerMinMagFilter::Linear);
    EXPECT_EQ(metal.descriptor().mipFilter, mtl::SamplerMipFilter::Linear);
    EXPECT_EQ(metal.descriptor().maxAnisotropy, 4u);
    // Wrap, Mirror and Clamp convert to Repeat, MirrorRepeat and ClampToEdge.
    EXPECT_EQ(metal.descriptor().sAddressMode, mtl::SamplerAddressMode::Repeat);
    EXPECT_EQ(metal.descriptor().tAddressMode, mtl::SamplerAddressMode::MirrorRepeat);
    EXPECT_EQ(metal.descriptor().rAddressMode, mtl::SamplerAddressMode::ClampToEdge);
    // The name passed to CreateSampler does not become the sampler state's label.
    EXPECT_TRUE(metal.label().empty());
    // A mip filter value outside the enumerators, here 2, throws during conversion.
    EXPECT_TQ_FAILURE(render->GetAnyDevice().CreateSampler(
                          "Bad", SamplerDescription{SamplerFilter::Linear, SamplerFilter::Linear,
                                                    static_cast<SamplerFilter>(2)}),
                      "Failed to get the Metal mip filter type for the value of 2");
}

}  // namespace
