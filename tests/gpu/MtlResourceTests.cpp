#include <algorithm>
#include <cstring>

#include "MtlTestSupport.h"

namespace {

using mtl::PixelFormat;
using mtl::ResourceOptions;
using mtl::StorageMode;
using mtl::TextureType;

class ResourceTest : public mtl_test::StandInTest {
protected:
    // Fills in only type, RGBA8Unorm format and size, so each test starts from a 4-byte-per-texel
    // descriptor and changes just the field it checks.
    mtl::TextureDescriptor Descriptor(TextureType type, mtl::UInteger width, mtl::UInteger height) {
        mtl::TextureDescriptor descriptor;
        descriptor.textureType = type;
        descriptor.pixelFormat = PixelFormat::RGBA8Unorm;
        descriptor.width = width;
        descriptor.height = height;
        return descriptor;
    }

    // Reads the first byte through contents(), so the buffer must be CPU-visible. A private buffer
    // would give a null pointer here.
    static std::uint8_t Byte(const mtl::Buffer& buffer) { return *static_cast<const std::uint8_t*>(buffer.contents()); }
};

TEST_F(ResourceTest, BuffersAreZeroedAndFollowTheirStorageMode) {
    struct Case {
        ResourceOptions options;
        StorageMode storage;
        bool cpuVisible;
    };
    // One case per storage mode. The managed case also sets a CPU cache mode, to show that
    // resourceOptions() keeps every bit it was given and not just the storage bits.
    for (const Case& c : {Case{ResourceOptions::StorageModeShared, StorageMode::Shared, true},
                          Case{ResourceOptions::StorageModeManaged | ResourceOptions::CPUCacheModeWriteCombined,
                               StorageMode::Managed, true},
                          Case{ResourceOptions::StorageModePrivate, StorageMode::Private, false}}) {
        auto buffer = mDevice->newBuffer(4096, c.options);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->length(), 4096u);
        EXPECT_EQ(buffer->storageMode(), c.storage);
        EXPECT_EQ(buffer->resourceOptions(), c.options);
        // Only private storage hides the CPU pointer; shared and managed buffers must expose one.
        EXPECT_EQ(buffer->contents() != nullptr, c.cpuVisible);
        // The GPU-side view exists for every storage mode, so zeroing is checked even where
        // contents() is null.
        const std::byte* gpu = buffer->memory().gpu();
        EXPECT_TRUE(std::all_of(gpu, gpu + 4096, [](std::byte b) { return b == std::byte{0}; }));
    }
}

TEST_F(ResourceTest, RefusedRequestsGiveNil) {
    EXPECT_FALSE(mDevice->newBuffer(0, ResourceOptions::StorageModeShared));
    // Casting -1 wraps to the largest UInteger, an oversized request that must not overflow into a
    // small allocation.
    EXPECT_FALSE(mDevice->newBuffer(static_cast<mtl::UInteger>(-1), ResourceOptions::StorageModeShared));
    EXPECT_FALSE(mDevice->newBuffer(mDevice->maxBufferLength() + 1, ResourceOptions::StorageModeShared));
    // Memoryless storage is refused for buffers even at a valid length.
    EXPECT_FALSE(mDevice->newBuffer(16, ResourceOptions::StorageModeMemoryless));

    // 16384 is accepted as a 2D width and one more is refused, pinning the exact limit.
    EXPECT_TRUE(mDevice->newTexture(Descriptor(TextureType::Type2D, 16384, 1)));
    EXPECT_FALSE(mDevice->newTexture(Descriptor(TextureType::Type2D, 16385, 1)));
    EXPECT_FALSE(mDevice->newTexture(Descriptor(TextureType::Type2D, 0, 4)));
    // A 1D texture must have height 1, so height 2 is refused.
    EXPECT_FALSE(mDevice->newTexture(Descriptor(TextureType::Type1D, 4, 2)));
    auto noFormat = Descriptor(TextureType::Type2D, 4, 4);
    noFormat.pixelFormat = PixelFormat::Invalid;
    EXPECT_FALSE(mDevice->newTexture(noFormat));
    auto tooManyLevels = Descriptor(TextureType::Type2D, 4, 4);
    // A 4x4 texture has at most 3 levels (4x4, 2x2, 1x1), so asking for 4 is refused.
    tooManyLevels.mipmapLevelCount = 4;
    EXPECT_FALSE(mDevice->newTexture(tooManyLevels));
    auto samplesWithoutMultisample = Descriptor(TextureType::Type2D, 4, 4);
    // A sample count above 1 needs a multisample texture type.
    samplesWithoutMultisample.sampleCount = 4;
    EXPECT_FALSE(mDevice->newTexture(samplesWithoutMultisample));
}

TEST_F(ResourceTest, TexturesReportTheirDescriptor) {
    auto descriptor = Descriptor(TextureType::Type2DMultisampleArray, 8, 4);
    descriptor.sampleCount = 4;
    descriptor.arrayLength = 3;
    descriptor.usage = mtl::TextureUsage::RenderTarget | mtl::TextureUsage::ShaderRead;
    descriptor.setStorageMode(StorageMode::Private);
    auto texture = mDevice->newTexture(descriptor);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->textureType(), TextureType::Type2DMultisampleArray);
    EXPECT_EQ(texture->sampleCount(), 4u);
    EXPECT_EQ(texture->arrayLength(), 3u);
    EXPECT_EQ(texture->usage(), mtl::TextureUsage::RenderTarget | mtl::TextureUsage::ShaderRead);
    EXPECT_EQ(texture->resourceOptions(), ResourceOptions::StorageModePrivate);
    // 8x4 texels x 4 bytes x 4 samples x 3 slices = 1536 bytes.
    EXPECT_EQ(texture->memory().length(), 8u * 4 * 4 * 4 * 3);

    auto cube = Descriptor(TextureType::TypeCube, 4, 4);
    cube.mipmapLevelCount = 3;
    auto cubeTexture = mDevice->newTexture(cube);
    ASSERT_TRUE(cubeTexture);
    // A cube counts as 6 slices, one per face.
    EXPECT_EQ(cubeTexture->sliceCount(), 6u);
    // Each face holds levels of 4x4, 2x2 and 1x1, which is 16 + 4 + 1 texels at 4 bytes each. Over
    // 6 faces that is 504 bytes.
    EXPECT_EQ(cubeTexture->memory().length(), 6u * 4 * (16 + 4 + 1));
}

// Storage mode and CPU cache mode are views onto the same option bits as resourceOptions. Setting
// one side must show up on the other.
TEST_F(ResourceTest, DescriptorStorageAndOptionsAreOneSetting) {
    mtl::TextureDescriptor descriptor;
    descriptor.setResourceOptions(ResourceOptions::StorageModePrivate);
    EXPECT_EQ(descriptor.storageMode(), StorageMode::Private);
    descriptor.setStorageMode(StorageMode::Managed);
    descriptor.setCpuCacheMode(mtl::CPUCacheMode::WriteCombined);
    EXPECT_EQ(descriptor.resourceOptions(), ResourceOptions::StorageModeManaged | ResourceOptions::CPUCacheModeWriteCombined);
}

// Managed memory: CPU writes reach the GPU at didModifyRange; GPU writes reach the CPU when
// synchronizeResource executes.
TEST_F(ResourceTest, ManagedBuffersAreVisibleOnlyAfterSynchronising) {
    // Both buffers start zeroed, so any 0x11 seen later had to travel through a publish step.
    auto managed = MakeBuffer(16, ResourceOptions::StorageModeManaged, "managed");
    auto shared = MakeBuffer(16, ResourceOptions::StorageModeShared, "shared");
    std::memset(managed->contents(), 0x11, 16);

    RunBlit([&](mtl::BlitCommandEncoder& blit) { blit.copyFromBuffer(managed.get(), 0, shared.get(), 0, 16); });
    // The copy read the GPU side of the managed buffer, which still holds zeros because nothing
    // was published.
    EXPECT_EQ(Byte(*shared), 0) << "the GPU copy has not seen the CPU write";

    // Only bytes 0 to 7 are published, so the copy gives eight 0x11 bytes followed by eight zeros.
    managed->didModifyRange({0, 8});
    RunBlit([&](mtl::BlitCommandEncoder& blit) { blit.copyFromBuffer(managed.get(), 0, shared.get(), 0, 16); });
    EXPECT_EQ(Bytes(*shared), (std::vector<std::uint8_t>{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0, 0, 0, 0, 0, 0, 0, 0}));

    // Shared memory needs no publishing, so the GPU copy sees this write.
    std::memset(shared->contents(), 0x22, 16);
    RunBlit([&](mtl::BlitCommandEncoder& blit) { blit.copyFromBuffer(shared.get(), 0, managed.get(), 0, 16); });
    EXPECT_EQ(Byte(*managed), 0x11) << "the CPU copy has not seen the GPU write";

    // Encoded by hand, because RunBlit would wait, and the point is to read the buffer between
    // commit and completion.
    auto commandBuffer = MakeCommandBuffer("synchronise");
    auto blit = commandBuffer->blitCommandEncoder();
    blit->synchronizeResource(managed.get());
    blit->endEncoding();
    commandBuffer->commit();
    // The test expects commit alone not to run the synchronise command.
    EXPECT_EQ(Byte(*managed), 0x11) << "synchronising happens when the command executes";
    commandBuffer->waitUntilCompleted();
    EXPECT_EQ(Byte(*managed), 0x22);
}

// Frame-sized memory (a mapping of its own, copied on several threads) starts zeroed and keeps
// the managed rules: only the published range reaches the GPU copy, byte for byte.
TEST_F(ResourceTest, LargeManagedBuffersPublishExactlyTheirRange) {
    // 5 MiB, large enough to get a mapping of its own.
    constexpr std::size_t kLength = std::size_t{5} << 20;
    auto managed = MakeBuffer(kLength, ResourceOptions::StorageModeManaged, "managed");
    const std::byte* gpu = managed->memory().gpu();
    EXPECT_TRUE(std::all_of(gpu, gpu + kLength, [](std::byte b) { return b == std::byte{0}; }));
    auto* cpu = static_cast<std::uint8_t*>(managed->contents());
    // The byte pattern i*7+1 differs between neighbours, so a copy shifted by one byte would not
    // match.
    for (std::size_t i = 0; i < kLength; ++i) cpu[i] = std::uint8_t(i * 7 + 1);
    // The range [1 MiB + 3, 4 MiB + 5) has unaligned ends on both sides, to catch any rounding of
    // its edges.
    const std::size_t first = (std::size_t{1} << 20) + 3, last = (std::size_t{4} << 20) + 5;
    managed->didModifyRange({first, last - first});
    // Each end of the buffer, plus one byte either side of both range edges. Only indices inside
    // the range may carry the pattern.
    for (std::size_t i : {std::size_t{0}, first - 1, first, last - 1, last, kLength - 1}) {
        EXPECT_EQ(std::to_integer<std::uint8_t>(gpu[i]), i >= first && i < last ? std::uint8_t(i * 7 + 1) : 0) << i;
    }
    EXPECT_TRUE(std::equal(cpu + first, cpu + last, reinterpret_cast<const std::uint8_t*>(gpu) + first));
}

TEST_F(ResourceTest, SamplersKeepTheirDescriptor) {
    mtl::SamplerDescriptor descriptor;
    descriptor.minFilter = mtl::SamplerMinMagFilter::Linear;
    descriptor.mipFilter = mtl::SamplerMipFilter::Linear;
    descriptor.maxAnisotropy = 4;
    descriptor.tAddressMode = mtl::SamplerAddressMode::MirrorRepeat;
    auto sampler = mDevice->newSamplerState(descriptor);
    ASSERT_TRUE(sampler);
    EXPECT_EQ(sampler->descriptor().minFilter, mtl::SamplerMinMagFilter::Linear);
    EXPECT_EQ(sampler->descriptor().mipFilter, mtl::SamplerMipFilter::Linear);
    EXPECT_EQ(sampler->descriptor().maxAnisotropy, 4u);
    EXPECT_EQ(sampler->descriptor().tAddressMode, mtl::SamplerAddressMode::MirrorRepeat);
    // The sampler refers back to the device that created it, compared by address.
    EXPECT_EQ(&sampler->device(), mDevice.get());
}

}  // namespace
