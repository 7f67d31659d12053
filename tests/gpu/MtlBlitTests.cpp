/*
 * Runs blit copies on the test Metal device: buffer to buffer, buffer to and from texture
 * subresources, 3D copies through bytes per image, and a large copy chain. Results are read back
 * through buffers. Each test encodes its commands through RunBlit and checks the returned command
 * buffer's status before comparing bytes. The parameterised bounds suite encodes one bad command
 * per case. It expects the command buffer to end in Error with a given message and every
 * destination to keep its old contents.
 */
#include <algorithm>
#include <functional>
#include <numeric>

#include "MtlTestSupport.h"

namespace {

using mtl::CommandBufferStatus;
using mtl::Origin;
using mtl::PixelFormat;
using mtl::Size;
using ::testing::HasSubstr;

class BlitTest : public mtl_test::StandInTest {
protected:
    // Textures use private storage, so their contents are only seen by blitting them into a
    // buffer.
    mtl::Ref<mtl::Texture> MakeTexture(mtl::TextureType type, PixelFormat format, Size size, mtl::UInteger levels,
                                       mtl::UInteger arrayLength, const char* label = "texture") {
        mtl::TextureDescriptor descriptor;
        descriptor.textureType = type;
        descriptor.pixelFormat = format;
        descriptor.width = size.width;
        descriptor.height = size.height;
        descriptor.depth = size.depth;
        descriptor.mipmapLevelCount = levels;
        descriptor.arrayLength = arrayLength;
        descriptor.setStorageMode(mtl::StorageMode::Private);
        mtl::Ref<mtl::Texture> texture = mDevice->newTexture(descriptor);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(texture);
        if (texture) texture->setLabel(label);
        return texture;
    }

    static std::vector<std::uint8_t> Pattern(std::size_t length, std::uint8_t seed) {
        std::vector<std::uint8_t> bytes(length);
        // Each byte is seed + 7i + i/251, cut to 8 bits; the i/251 term keeps the sequence from
        // repeating every 256 bytes. For seed 1, bytes 0 to 2 are 1, 8 and 15.
        for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
        return bytes;
    }
};

TEST_F(BlitTest, BufferToBufferCopiesTheRange) {
    auto source = MakeBuffer(Pattern(64, 1), "source");
    auto destination = MakeBuffer(std::vector<std::uint8_t>(64, 0xEE), "destination");
    // Copies 32 bytes from source offset 8 to destination offset 16, so bytes 16 to 47 get pattern
    // bytes 8 to 39 and the rest stay 0xEE.
    auto done = RunBlit([&](mtl::BlitCommandEncoder& blit) { blit.copyFromBuffer(source.get(), 8, destination.get(), 16, 32); });
    EXPECT_EQ(done->status(), CommandBufferStatus::Completed);
    std::vector<std::uint8_t> expected(64, 0xEE);
    std::copy_n(Pattern(64, 1).begin() + 8, 32, expected.begin() + 16);
    EXPECT_EQ(Bytes(*destination), expected);
}

// Into slice 1, level 1 at (3, 2) from a padded pitch, and back out into a buffer with guard
// bytes around each row: every texel arrives, nothing else is written.
TEST_F(BlitTest, RoundTripThroughASubresourceKeepsTexelsAndGuards) {
    // The pitch is 16 bytes of texels plus 12 padding bytes, 28 in all, so each buffer row has
    // bytes the copy must skip.
    constexpr std::size_t kTexel = 4, kWidth = 4, kHeight = 3, kPitch = kWidth * kTexel + 12, kOffset = 8;
    // 16x12 with 3 levels and 2 slices: level 1 is 8x6, which the whole-level read-back below
    // relies on.
    auto texture = MakeTexture(mtl::TextureType::Type2DArray, PixelFormat::RGBA8Unorm, {16, 12, 1}, 3, 2);
    const std::vector<std::uint8_t> upload = Pattern(kOffset + kPitch * kHeight, 3);
    auto source = MakeBuffer(upload, "upload");
    // Five extra bytes past the last row, all 0xCD, guard the end of the read-back buffer.
    auto readBack = MakeBuffer(std::vector<std::uint8_t>(kOffset + kPitch * kHeight + 5, 0xCD), "read-back");
    auto wholeLevel = MakeBuffer(8 * 6 * kTexel, mtl::ResourceOptions::StorageModeShared, "level");

    auto done = RunBlit([&](mtl::BlitCommandEncoder& blit) {
        blit.copyFromBuffer(source.get(), kOffset, kPitch, 0, Size{kWidth, kHeight, 1}, texture.get(), 1, 1, Origin{3, 2, 0});
        blit.copyFromTexture(texture.get(), 1, 1, Origin{3, 2, 0}, Size{kWidth, kHeight, 1}, readBack.get(), kOffset, kPitch, 0);
        // Reads all of level 1, slice 1, packed at 8 texels of 4 bytes per row, to show that
        // nothing outside the 4x3 region at (3, 2) was written.
        blit.copyFromTexture(texture.get(), 1, 1, Origin{0, 0, 0}, Size{8, 6, 1}, wholeLevel.get(), 0, 8 * kTexel, 0);
    });
    ASSERT_EQ(done->status(), CommandBufferStatus::Completed) << ErrorText(*done);

    const std::vector<std::uint8_t> back = Bytes(*readBack);
    for (std::size_t i = 0; i < back.size(); ++i) {
        // A byte is texel data if it lies past the offset, within the first 16 bytes of its
        // 28-byte row, and before the end of row 3. For example, byte 8+28+15=51 is texel data and
        // byte 52 is padding.
        const bool inRow = i >= kOffset && (i - kOffset) % kPitch < kWidth * kTexel && i < kOffset + kPitch * kHeight;
        ASSERT_EQ(back[i], inRow ? upload[i] : 0xCD) << "byte " << i;
    }
    const std::vector<std::uint8_t> level = Bytes(*wholeLevel);
    for (std::size_t y = 0; y < 6; ++y) {
        for (std::size_t x = 0; x < 8; ++x) {
            const bool written = x >= 3 && x < 3 + kWidth && y >= 2 && y < 2 + kHeight;
            // Texel (x, y) of the level came from upload row y-2, column x-3; only the first byte
            // of each texel is compared, and texels outside the region are expected to read 0.
            const std::uint8_t expected = written ? upload[kOffset + (y - 2) * kPitch + (x - 3) * kTexel] : 0;
            ASSERT_EQ(level[(y * 8 + x) * kTexel], expected) << x << ", " << y;
        }
    }
}

TEST_F(BlitTest, ThreeDimensionalCopiesUseBytesPerImage) {
    auto texture = MakeTexture(mtl::TextureType::Type3D, PixelFormat::R16Uint, {4, 3, 5}, 1, 1);
    // Rows are 8 bytes (4 texels of 2 bytes) with no padding, but each image is 3 rows plus 4
    // padding bytes, 28 in all.
    const std::size_t pitch = 8, image = pitch * 3 + 4;
    const std::vector<std::uint8_t> upload = Pattern(image * 5, 11);
    auto source = MakeBuffer(upload, "volume");
    auto copy = MakeTexture(mtl::TextureType::Type3D, PixelFormat::R16Uint, {4, 3, 5}, 1, 1, "copy");
    auto readBack = MakeBuffer(std::vector<std::uint8_t>(image * 5, 0), "read-back");
    auto done = RunBlit([&](mtl::BlitCommandEncoder& blit) {
        blit.copyFromBuffer(source.get(), 0, pitch, image, Size{4, 3, 5}, texture.get(), 0, 0, Origin{});
        // The texture-to-texture step in the middle shows that a 3D copy keeps all five depth
        // slices.
        blit.copyFromTexture(texture.get(), 0, 0, Origin{}, Size{4, 3, 5}, copy.get(), 0, 0, Origin{});
        blit.copyFromTexture(copy.get(), 0, 0, Origin{}, Size{4, 3, 5}, readBack.get(), 0, pitch, image);
    });
    ASSERT_EQ(done->status(), CommandBufferStatus::Completed) << ErrorText(*done);
    const std::vector<std::uint8_t> back = Bytes(*readBack);
    for (std::size_t i = 0; i < back.size(); ++i) {
        // Within each 28-byte image the first 24 bytes are texels and the last 4 are padding that
        // must stay 0.
        ASSERT_EQ(back[i], i % image < 3 * pitch ? upload[i] : 0) << i;
    }
}

TEST_F(BlitTest, LargeCopiesSplitAcrossCoresArriveWhole) {
    // 1024x1024 texels of 4 bytes, 4 MiB, far larger than the other tests' copies.
    constexpr std::size_t kSide = 1024;
    const std::vector<std::uint8_t> pattern = Pattern(kSide * kSide * 4, 5);
    auto source = MakeBuffer(pattern, "large");
    auto middle = MakeBuffer(pattern.size(), mtl::ResourceOptions::StorageModePrivate, "private");
    auto texture = MakeTexture(mtl::TextureType::Type2D, PixelFormat::BGRA8Unorm, {kSide, kSide, 1}, 1, 1);
    auto destination = MakeBuffer(pattern.size(), mtl::ResourceOptions::StorageModeShared, "destination");
    auto done = RunBlit([&](mtl::BlitCommandEncoder& blit) {
        // The data passes through a private buffer and then a texture, so three different kinds of
        // copy must each move every byte.
        blit.copyFromBuffer(source.get(), 0, middle.get(), 0, pattern.size());
        blit.copyFromBuffer(middle.get(), 0, kSide * 4, 0, Size{kSide, kSide, 1}, texture.get(), 0, 0, Origin{});
        blit.copyFromTexture(texture.get(), 0, 0, Origin{}, Size{kSide, kSide, 1}, destination.get(), 0, kSide * 4, 0);
    });
    ASSERT_EQ(done->status(), CommandBufferStatus::Completed) << ErrorText(*done);
    // EXPECT_TRUE on == avoids printing two 4 MiB vectors if they differ.
    EXPECT_TRUE(Bytes(*destination) == pattern);
}

struct OutOfBoundsCase {
    const char* name;
    const char* message;
    // Receives the source buffer, target texture, other texture and destination buffer, in that
    // order.
    std::function<void(mtl::BlitCommandEncoder&, mtl::Buffer&, mtl::Texture&, mtl::Texture&, mtl::Buffer&)> encode;
};

class BlitBoundsTest : public BlitTest, public ::testing::WithParamInterface<OutOfBoundsCase> {};

// Each failed check fails the buffer with a message and leaves every destination as it was.
TEST_P(BlitBoundsTest, FailsAndWritesNothing) {
    const OutOfBoundsCase& c = GetParam();
    auto source = MakeBuffer(Pattern(1024, 9), "source");
    // Target is 8x8 with 2 levels and 2 slices, so level 2 and slice 2 do not exist; other has a
    // different pixel format, for the format-mismatch case.
    auto texture = MakeTexture(mtl::TextureType::Type2DArray, PixelFormat::RGBA8Unorm, {8, 8, 1}, 2, 2, "target");
    auto other = MakeTexture(mtl::TextureType::Type2D, PixelFormat::RGBA16Float, {8, 8, 1}, 1, 1, "other");
    auto destination = MakeBuffer(std::vector<std::uint8_t>(1024, 0xCD), "destination");
    auto done = RunBlit([&](mtl::BlitCommandEncoder& blit) { c.encode(blit, *source, *texture, *other, *destination); });
    EXPECT_EQ(done->status(), CommandBufferStatus::Error);
    EXPECT_THAT(ErrorText(*done), HasSubstr(c.message));
    // The destination must be untouched byte for byte, even where a failing copy would have
    // written part of it.
    EXPECT_EQ(Bytes(*destination), std::vector<std::uint8_t>(1024, 0xCD));

    // Each slice at level 0 is 8x8x4 = 256 bytes, hence the slice * 256 offsets and 32-byte rows.
    auto slices = MakeBuffer(std::vector<std::uint8_t>(2 * 8 * 8 * 4, 0xCD), "slices");
    auto check = RunBlit([&](mtl::BlitCommandEncoder& blit) {
        for (mtl::UInteger slice = 0; slice < 2; ++slice) {
            blit.copyFromTexture(texture.get(), slice, 0, Origin{}, Size{8, 8, 1}, slices.get(), slice * 256, 32, 0);
        }
    });
    ASSERT_EQ(check->status(), CommandBufferStatus::Completed) << ErrorText(*check);
    // All zeros at level 0 of both slices shows that no failing command wrote into the texture
    // there.
    EXPECT_EQ(Bytes(*slices), std::vector<std::uint8_t>(2 * 8 * 8 * 4, 0)) << "the texture stayed untouched";
}

INSTANTIATE_TEST_SUITE_P(
    Checks, BlitBoundsTest,
    ::testing::Values(
        OutOfBoundsCase{"BufferRangePastTheEnd", "lie outside the destination buffer \"destination\"",
                        [](auto& blit, auto& src, auto&, auto&, auto& dst) { blit.copyFromBuffer(&src, 0, &dst, 1000, 25); }},
        OutOfBoundsCase{"OverlappingRanges", "overlap",
                        [](auto& blit, auto&, auto&, auto&, auto& dst) { blit.copyFromBuffer(&dst, 0, &dst, 8, 16); }},
        OutOfBoundsCase{"RegionPastTheWidth", "lies outside level 1",
                        [](auto& blit, auto& src, auto& tex, auto&, auto&) {
                            // 4 texels from x=1 need x up to 5, but level 1 of an 8-wide texture
                            // is only 4 wide.
                            blit.copyFromBuffer(&src, 0, 16, 0, Size{4, 1, 1}, &tex, 0, 1, Origin{1, 0, 0});
                        }},
        OutOfBoundsCase{"MissingSlice", "slice 2 of the destination texture \"target\" does not exist",
                        [](auto& blit, auto& src, auto& tex, auto&, auto&) {
                            // The slices are 0 and 1, so slice 2 is out of range.
                            blit.copyFromBuffer(&src, 0, 32, 0, Size{8, 8, 1}, &tex, 2, 0, Origin{});
                        }},
        OutOfBoundsCase{"MissingLevel", "level 2 of the source texture \"target\" does not exist",
                        [](auto& blit, auto&, auto& tex, auto&, auto& dst) {
                            // The levels are 0 and 1, so level 2 is out of range.
                            blit.copyFromTexture(&tex, 0, 2, Origin{}, Size{1, 1, 1}, &dst, 0, 4, 0);
                        }},
        OutOfBoundsCase{"BufferEnd", "reaches byte 1028 of the source buffer",
                        [](auto& blit, auto& src, auto& tex, auto&, auto&) {
                            // 8 rows of 32 bytes from offset 772 end at 772 + 256 = 1028, past the
                            // 1024-byte source.
                            blit.copyFromBuffer(&src, 772, 32, 0, Size{8, 8, 1}, &tex, 0, 0, Origin{});
                        }},
        OutOfBoundsCase{"BytesPerRowTooSmall", "hold less than a row of 32 bytes",
                        [](auto& blit, auto&, auto& tex, auto&, auto& dst) {
                            // 8 texels of 4 bytes need 32 bytes per row; 31 is one short.
                            blit.copyFromTexture(&tex, 0, 0, Origin{}, Size{8, 2, 1}, &dst, 0, 31, 0);
                        }},
        OutOfBoundsCase{"DifferentFormats", "the pixel formats differ (115 and 70)",
                        [](auto& blit, auto&, auto& tex, auto& other, auto&) {
                            // Other and target have different pixel formats, and the message
                            // carries both raw numbers.
                            blit.copyFromTexture(&other, 0, 0, Origin{}, Size{8, 8, 1}, &tex, 0, 0, Origin{});
                        }},
        OutOfBoundsCase{"LaterCommandsAreSkipped", "lie outside the source buffer",
                        [](auto& blit, auto& src, auto&, auto&, auto& dst) {
                            // 1020 + 8 runs past the end of the source, so this command fails.
                            blit.copyFromBuffer(&src, 1020, &dst, 0, 8);
                            // Valid on its own, yet skipped because it follows the failure, so the
                            // destination stays 0xCD.
                            blit.copyFromBuffer(&src, 0, &dst, 0, 8);
                        }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
