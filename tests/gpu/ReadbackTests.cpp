// Read-back with pixel conversion end to end (texture → copy kernel → staging → read-back buffer →
// host bytes) on unified and discrete devices, the kernel cache, the failures, and the SIMD probe.

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <mtl/Object.h>

#include "DeviceTestSupport.h"
#include "PluginBase/Render/CommandEncoder.h"
#include "PluginBase/RenderUtils/CopyFromTextureToBuffer.h"
#include "PluginBase/RenderUtils/WaveGetLaneCount.h"

namespace gpu_test {
namespace {

using namespace tq::render;
using tq::ChannelFormat;
using tq::ColorSpace;
using tq::PixelChannels;
using Bytes = std::vector<uint8_t>;

// Fill for staging bytes the copy must leave alone. Any byte still equal to it was not written.
constexpr uint8_t kPoison = 0xCD;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Writes the floats in host byte order, as the F32 read-back produces them.
Bytes FloatBytes(std::initializer_list<float> values) {
    Bytes bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

// A discrete device reads back through a managed buffer that must be synchronised.
mtl::DeviceConfig DeviceOfKind(bool unified) {
    auto config = mtl::DefaultDeviceConfig();
    config.unifiedMemory = unified ? mtl::UnifiedMemory::Present : mtl::UnifiedMemory::Absent;
    return config;
}

// Parametrised on unified memory: true runs a unified device, false a discrete one.
class ReadbackTest : public DeviceTest, public ::testing::WithParamInterface<bool> {
protected:
    // `DeviceTest::SetUp` runs first. Then the render is replaced by one holding a single device
    // of the chosen kind. The copy utility is built on that device.
    void SetUp() override {
        DeviceTest::SetUp();
        mRender = MakeRender({DeviceOfKind(GetParam())});
        mDevice = &mRender->GetAnyDevice();
        mQueue = mDevice->GetCurrentThreadContext().mCommandQueue.get();
        mCopy = std::make_unique<tq::CopyFromTextureToBuffer>(*mDevice, "CopyUtil");
    }

    // An RGBA32F texture of width × height texels, texel(x, y) each, filled through an upload.
    template <typename Texel>
    tq::UniquePtr<Texture> Source(int width, int height, Texel&& texel) {
        TextureDescription description;
        description.mFormat = Format::R32G32B32A32_FLOAT;
        description.mWidth = width;
        description.mHeight = height;
        description.mFlags = TextureFlags::RenderTargetShaderResource;
        auto texture = mDevice->CreateTexture("Source", description, ResourceHeapType::Default, 4);
        // 16 bytes per texel (four floats) in tightly packed rows, matching the `texels[y * width
        // + x]` indexing below.
        auto upload = mDevice->CreateBuffer("Texels", width * height * 16, ResourceHeapType::Upload, 0, BufferFlags::None);
        auto* texels = static_cast<glm::vec4*>(upload->Map(0, 0));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) texels[y * width + x] = texel(x, y);
        }
        upload->Unmap();
        auto list = mQueue->CreateCommandList("Upload");
        auto encoder = list->CreateCopyCommandEncoder();
        encoder->CopyToTextureFromBuffer(*texture, {}, *upload, 0);
        encoder->EndEncoding();
        // The wait ensures the texture holds the texels before it is returned.
        mQueue->ExecuteAndWait(*list);
        return texture;
    }

    // A texture of the format holding these stored bytes, row after row.
    tq::UniquePtr<Texture> RawSource(Format format, int width, int height, const Bytes& bytes) {
        TextureDescription description;
        description.mFormat = format;
        description.mWidth = width;
        description.mHeight = height;
        description.mFlags = TextureFlags::RenderTargetShaderResource;
        auto texture = mDevice->CreateTexture("Source", description, ResourceHeapType::Default, 4);
        // The bytes must be the texture's full contents, tightly packed, since the whole texture
        // is copied from them.
        auto upload = mDevice->CreateBuffer("Texels", int(bytes.size()), ResourceHeapType::Upload, 0, BufferFlags::None);
        std::memcpy(upload->Map(0, 0), bytes.data(), bytes.size());
        upload->Unmap();
        auto list = mQueue->CreateCommandList("Upload");
        auto encoder = list->CreateCopyCommandEncoder();
        encoder->CopyToTextureFromBuffer(*texture, {}, *upload, 0);
        encoder->EndEncoding();
        mQueue->ExecuteAndWait(*list);
        return texture;
    }

    // Staging of rows × pitch bytes (pitch a multiple of 16), every byte kPoison: an F32 RGBA copy
    // of texels whose bits are all 0xCD.
    Footprint PoisonedStaging(int pitch, int rows) {
        // The width is pitch / 16 RGBA32F texels. For example, a pitch of 96 with 4 rows gives 6
        // texels per row and 384 bytes in total.
        const Footprint footprint{pitch / 16, rows, pitch, pitch * rows};
        mCopy->CreateTmpBufferIfRequired(footprint);
        float poison;
        std::memset(&poison, kPoison, 4);
        auto texture = Source(pitch / 16, rows, [&](int, int) { return glm::vec4(poison); });
        // An F32 RGBA copy keeps float bits unchanged (see the matching-formats test). Copying
        // texels whose bytes are all 0xCD over the whole staging area therefore sets every byte to
        // `kPoison`.
        Copy(footprint, PixelChannels::RGBA, ChannelFormat::F32, ColorSpace::Linear, 0, 0, *texture, 0, 0,
             pitch / 16, rows);
        return footprint;
    }

    void Copy(const Footprint& footprint, PixelChannels channels, ChannelFormat format, ColorSpace colorSpace,
              int dstX, int dstY, Texture& source, int srcX, int srcY, int width, int height) {
        // Each copy is recorded into its own list, and the call waits for it to finish.
        auto list = mQueue->CreateCommandList("Copy");
        mCopy->CopyFromTexture(*list, footprint, channels, format, colorSpace, dstX, dstY, source, srcX, srcY,
                               width, height, true, 4);
        mQueue->ExecuteAndWait(*list);
    }

    Bytes ReadBack(const Footprint& footprint) {
        auto list = mQueue->CreateCommandList("ReadbackPixels");
        // `PrepareToReadback` must run on the queue and complete before `ReadbackToPtr` reads the
        // staging bytes. On a discrete device this is where the read-back buffer is synchronised.
        mCopy->PrepareToReadback(*list);
        mQueue->ExecuteAndWait(*list);
        Bytes bytes(size_t(footprint.mTotalSize));
        mCopy->ReadbackToPtr(footprint, bytes.data());
        return bytes;
    }

    tq::UniquePtr<Render> mRender;
    Device* mDevice = nullptr;
    CommandQueue* mQueue = nullptr;
    std::unique_ptr<tq::CopyFromTextureToBuffer> mCopy;
};

// One read-back conversion: the source texel and the exact bytes expected for one converted pixel.
struct ConversionCase {
    ChannelFormat format;
    PixelChannels channels;
    ColorSpace colorSpace;
    glm::vec4 texel;
    Bytes pixel;  // the bytes of one converted pixel
};

// Every source texel is the case's; the 5 × 3 region lands on rows 1 to 3 of a 96-byte pitch.
TEST_P(ReadbackTest, ConvertsEveryFormatAndLayout) {
    using F = ChannelFormat;
    using C = PixelChannels;
    const ColorSpace L = ColorSpace::Linear, S = ColorSpace::SRGB;
    const glm::vec4 texel(1.0f, 0.5f, 0.0f, 0.25f);
    // U8 scales by 255 and rounds: 0.5 becomes 128 and 0.25 becomes 64. NaN and negatives give 0,
    // and values above 1 give 255. sRGB turns 0.5 into 55 but leaves alpha at 128. ARGB puts alpha
    // first. U16 is little-endian with 0.5 → 0x8000. I16 maps 1.0 to 0x7FFF, 0.5 to 0x4000, and
    // −1.0 and NaN to 0. F16 rounds 1 + 1/2048 to even (0x3C00), overflows 65520 to infinity
    // (0x7C00) and gives NaN as 0x7E00. F32 keeps −0 and 1e-30 bit for bit.
    const ConversionCase cases[] = {
        {F::U8, C::RGBA, L, texel, {255, 128, 0, 64}},
        {F::U8, C::ARGB, L, texel, {64, 255, 128, 0}},
        {F::U8, C::RGB, L, texel, {255, 128, 0}},
        {F::U8, C::Alpha, L, texel, {64}},
        {F::U8, C::RGBA, L, {kNaN, -1.0f, 2.0f, 0.5f}, {0, 0, 255, 128}},
        {F::U8, C::RGBA, S, glm::vec4(0.5f), {55, 55, 55, 128}},
        {F::U8, C::ARGB, S, glm::vec4(0.5f), {128, 55, 55, 55}},
        {F::U8, C::RGB, S, glm::vec4(0.5f), {55, 55, 55}},
        {F::U8, C::Alpha, S, glm::vec4(0.5f), {128}},
        {F::U16, C::RGBA, L, {1.0f, 2.0f, -0.5f, 0.5f}, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x00, 0x80}},
        {F::U16, C::RGB, L, {1.0f, 2.0f, -0.5f, 0.5f}, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
        {F::U16, C::Alpha, L, {0, 0, 0, kNaN}, {0, 0}},
        {F::I16, C::RGBA, L, {1.0f, -1.0f, 0.5f, kNaN}, {0xFF, 0x7F, 0, 0, 0x00, 0x40, 0, 0}},
        {F::I16, C::ARGB, L, {1.0f, -1.0f, 0.5f, 3.0f}, {0xFF, 0x7F, 0xFF, 0x7F, 0, 0, 0x00, 0x40}},
        {F::F16, C::RGBA, L, {0.5f, 1.0f, -2.0f, 0.25f}, {0x00, 0x38, 0x00, 0x3C, 0x00, 0xC0, 0x00, 0x34}},
        {F::F16, C::Alpha, L, {0, 0, 0, 0.5f}, {0x00, 0x38}},
        {F::F16, C::RGB, L, {1.0f + 1.0f / 2048, 65520.0f, kNaN, 0}, {0x00, 0x3C, 0x00, 0x7C, 0x00, 0x7E}},
        {F::F32, C::RGBA, L, {1.0f, 0.5f, -0.0f, 1e-30f}, FloatBytes({1.0f, 0.5f, -0.0f, 1e-30f})},
        {F::F32, C::ARGB, L, {1.0f, 0.5f, -3.0f, 0.25f}, FloatBytes({0.25f, 1.0f, 0.5f, -3.0f})},
        {F::F32, C::RGB, L, {1.0f, 0.5f, -3.0f, 0.25f}, FloatBytes({1.0f, 0.5f, -3.0f})},
        {F::F32, C::Alpha, S, {1.0f, 0.5f, -3.0f, 0.25f}, FloatBytes({0.25f})},
    };
    const int pitch = 96;
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << int(c.format) << ", channels " << int(c.channels)
                                          << ", colour space " << int(c.colorSpace));
        // Each case gets fresh poisoned staging, so bytes written by an earlier case cannot
        // satisfy this one.
        const Footprint footprint = PoisonedStaging(pitch, 4);
        auto source = Source(5, 3, [&](int, int) { return c.texel; });
        // The destination starts at row 1, so row 0 must stay poisoned.
        Copy(footprint, c.channels, c.format, c.colorSpace, 0, 1, *source, 0, 0, 5, 3);
        const Bytes bytes = ReadBack(footprint);
        // For example, U8 RGB writes 5 × 3 = 15 bytes per row. Rounding up to whole 4-byte words
        // gives 16, so byte 15 must be 0 and bytes from 16 on keep the poison.
        const size_t used = 5 * c.pixel.size();
        const size_t wordEnd = (used + 3) / 4 * 4;
        for (size_t row = 0; row < 4; ++row) {
            for (size_t i = 0; i < size_t(pitch); ++i) {
                // Inside the used bytes, the pixel pattern repeats every `pixel.size()` bytes
                // because all five pixels are identical.
                const uint8_t expected = row == 0 || i >= wordEnd ? kPoison : (i < used ? c.pixel[i % c.pixel.size()] : 0);
                ASSERT_EQ(bytes[row * pitch + i], expected) << "row " << row << ", byte " << i;
            }
        }
    }
}

// A 3 × 2 region from texel (1, 1) lands at pixel (4, 2) of a 64-byte pitch; nothing else changes.
// Where the host's format stores texels as the texture does (RGBA8Unorm to U8, RGBA16Unorm to
// U16, RGBA32Float to F32, linear RGBA), every stored value arrives unchanged: all 256 bytes, all
// 65,536 16-bit values, and floats with NaN payloads, infinities and subnormals.
TEST_P(ReadbackTest, MatchingFormatsKeepEveryStoredValue) {
    struct Case {
        Format format;
        ChannelFormat host;
        int pixelBytes;
        Bytes stored;
    };
    // `bytes` holds 256 RGBA8 texels. Each 256-byte block contains every byte value once, because
    // multiplying by the odd number 5 permutes the values modulo 256.
    Bytes bytes(1024), shorts(65536 * 2), floats;
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 5 + i / 256);
    // 40503 is odd, so `v * 40503 % 65536` permutes the slots. Every 16-bit value is stored
    // exactly once, in scrambled order.
    for (uint32_t v = 0; v < 65536; ++v) std::memcpy(&shorts[2 * ((v * 40503u) % 65536)], &v, 2);
    for (uint32_t bits : {0x7FC00001u, 0xFFA00000u, 0x7F800000u, 0x00000001u, 0x80000000u, 0x3F800000u, 0x477FE000u,
                          0x3B808081u, 0xBF000000u, 0x7F7FFFFFu, 0x00800000u, 0x3EFFFFFFu}) {
        const Bytes word(reinterpret_cast<const uint8_t*>(&bits), reinterpret_cast<const uint8_t*>(&bits) + 4);
        floats.insert(floats.end(), word.begin(), word.end());
    }
    const Case cases[] = {{Format::R8G8B8A8_UNORM, ChannelFormat::U8, 4, bytes},
                          {Format::R16G16B16A16_UNORM, ChannelFormat::U16, 8, shorts},
                          {Format::R32G32B32A32_FLOAT, ChannelFormat::F32, 16, floats}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        const int texels = int(c.stored.size()) / c.pixelBytes;
        // Texel counts that are multiples of 16 make textures 16 wide: 256 texels give 16 × 16,
        // and 16384 give 16 × 1024. The 3 float texels give a width of 3 / 3 = 1 and a height of
        // 3.
        const int width = texels % 16 == 0 ? 16 : texels / 3;
        const int height = texels / width;
        auto texture = RawSource(c.format, width, height, c.stored);
        // The pitch is exactly one row of stored texels, so the read-back bytes line up one to one
        // with `stored`.
        const Footprint footprint{width, height, width * c.pixelBytes, int(c.stored.size())};
        mCopy->CreateTmpBufferIfRequired(footprint);
        Copy(footprint, PixelChannels::RGBA, c.host, ColorSpace::Linear, 0, 0, *texture, 0, 0, width, height);
        EXPECT_EQ(ReadBack(footprint), c.stored);
    }
}

TEST_P(ReadbackTest, CopiesARegionToItsPlace) {
    // Taken before the copy, so only this test's read-back is counted.
    const std::size_t syncsBefore = mtl::test::SynchronizeResourceCount();
    // A 64-byte pitch holds 16 RGBA8 pixels per row, and 5 rows cover the destination.
    const Footprint footprint = PoisonedStaging(64, 5);
    // Dividing by 255 makes U8 conversion return the integers x and y exactly.
    auto source = Source(5, 3, [](int x, int y) { return glm::vec4(float(x) / 255, float(y) / 255, 1.0f, 0.0f); });
    Copy(footprint, PixelChannels::RGBA, ChannelFormat::U8, ColorSpace::Linear, 4, 2, *source, 1, 1, 3, 2);
    const Bytes bytes = ReadBack(footprint);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 4 && x < 7 && y >= 2 && y < 4;
            // Destination pixel (x, y) reads source texel (x − 4 + 1, y − 2 + 1), so its first two
            // bytes are x − 3 and y − 1.
            const Bytes expected = inside ? Bytes{uint8_t(x - 3), uint8_t(y - 1), 255, 0} : Bytes(4, kPoison);
            EXPECT_EQ(Bytes(bytes.begin() + y * 64 + x * 4, bytes.begin() + y * 64 + x * 4 + 4), expected)
                << x << ", " << y;
        }
    }
    // One read-back on a discrete device synchronises the read-back buffer once.
    EXPECT_EQ(mtl::test::SynchronizeResourceCount() - syncsBefore, GetParam() ? 0u : 1u);
}

// Rows that end inside a thread's pixels: the last word's bytes after the row are zero.
TEST_P(ReadbackTest, PackedRowsZeroOnlyTheirLastWord) {
    struct Case {
        ChannelFormat format;
        PixelChannels channels;
        int width;
        int pixelBytes;
    };
    // For example, U8 RGB at width 5 uses 15 bytes, so byte 15 is zero. U16 Alpha at width 1 uses
    // 2 bytes, so bytes 2 and 3 are zero. Bytes from the next word boundary on keep the poison.
    const Case cases[] = {{ChannelFormat::U8, PixelChannels::RGB, 5, 3}, {ChannelFormat::U8, PixelChannels::Alpha, 7, 1},
                          {ChannelFormat::U16, PixelChannels::RGB, 3, 6}, {ChannelFormat::U16, PixelChannels::Alpha, 1, 2},
                          {ChannelFormat::U8, PixelChannels::RGB, 9, 3}};
    for (const Case& c : cases) {
        const Footprint footprint = PoisonedStaging(48, 2);
        // Texels of 1.0 make every written channel byte 0xFF in both U8 and U16.
        auto source = Source(c.width, 2, [](int, int) { return glm::vec4(1.0f); });
        Copy(footprint, c.channels, c.format, ColorSpace::Linear, 0, 0, *source, 0, 0, c.width, 2);
        const Bytes bytes = ReadBack(footprint);
        const int used = c.width * c.pixelBytes;
        for (int row = 0; row < 2; ++row) {
            for (int i = 0; i < 48; ++i) {
                const uint8_t expected = i < used ? 0xFF : (i < (used + 3) / 4 * 4 ? 0 : kPoison);
                ASSERT_EQ(bytes[row * 48 + i], expected) << c.width << " pixels, row " << row << ", byte " << i;
            }
        }
    }
}

// `GetShader` keeps one kernel per channels, format and colour space. Asking again returns the
// same object and creates no new Metal library.
TEST_P(ReadbackTest, KeepsEachKernel) {
    const auto& first = mCopy->GetShader(PixelChannels::RGB, ChannelFormat::U16, ColorSpace::SRGB);
    const std::size_t libraries = mtl::test::LiveObjectCount(mtl::ObjectKind::Library);
    const auto& second = mCopy->GetShader(PixelChannels::RGB, ChannelFormat::U16, ColorSpace::SRGB);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(mtl::test::LiveObjectCount(mtl::ObjectKind::Library), libraries);
    EXPECT_EQ(first.mShaderLibrary->GetName(), "CopyU16SRGB");
    // Alpha has no sRGB variant.
    EXPECT_EQ(mCopy->GetShader(PixelChannels::Alpha, ChannelFormat::U8, ColorSpace::SRGB).mShaderLibrary->GetName(),
              "CopyU8Alpha");
}

TEST_P(ReadbackTest, RefusesUnknownFormatsAndMisalignedDestinations) {
    auto expectFailure = [](auto&& statement, const std::string& message, const std::string& function) {
        try {
            statement();
            ADD_FAILURE() << "no exception for " << message;
        } catch (const tq::Exception& exception) {
            // The failure code 1, the message and the throwing function's name are all checked.
            EXPECT_EQ(exception.GetCode(), 1);
            EXPECT_THAT(exception.what(), ::testing::HasSubstr(FailureText(message)));
            EXPECT_THAT(exception.what(), ::testing::HasSubstr("Throw in function " + function + "()"));
        }
    };
    expectFailure([&] { mCopy->GetShader(PixelChannels::RGBA, ChannelFormat(5), ColorSpace::Linear); },
                  "Unknown ChannelFormat of 5", "GetDstFormatShaderName");
    expectFailure([&] { mCopy->GetShader(PixelChannels(4), ChannelFormat::U8, ColorSpace::Linear); },
                  "Unknown PixelChannels of 4", "GetDstFormatShaderName");

    auto source = Source(4, 4, [](int, int) { return glm::vec4(1.0f); });
    // This staging is a valid buffer. The failing copies pass their own footprints, whose pitches
    // break word alignment.
    mCopy->CreateTmpBufferIfRequired({4, 4, 64, 256});
    auto list = mQueue->CreateCommandList("Misaligned");
    // The returned lambda copies `footprint` and `dstX`, because it runs after this call's
    // parameters are gone. Everything else it uses outlives it and is captured by reference.
    const auto copy = [&](Footprint footprint, int dstX) {
        return [&, footprint, dstX] {
            mCopy->CopyFromTexture(*list, footprint, PixelChannels::RGB, ChannelFormat::U8, ColorSpace::Linear, dstX,
                                   0, *source, 0, 0, 2, 2, true, 4);
        };
    };
    // The row pitch must be a multiple of 4 bytes; 18 is not.
    expectFailure(copy({4, 4, 18, 72}, 0),
                  "Failed to copy into a destination that is not word aligned: row pitch 18 bytes, column 0 at byte 0",
                  "CheckWordAligned");
    // The destination column's byte offset must also be a multiple of 4. Column 1 of 3-byte RGB U8
    // pixels starts at byte 3.
    expectFailure(copy({4, 4, 20, 80}, 1),
                  "Failed to copy into a destination that is not word aligned: row pitch 20 bytes, column 1 at byte 3",
                  "CheckWordAligned");
}

// Names each run by its parameter: true is "Unified" and false is "Discrete".
INSTANTIATE_TEST_SUITE_P(Devices, ReadbackTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unified" : "Discrete"; });

TEST_F(DeviceTest, WaveGetLaneCountAsksTheDevice) {
    for (const bool unified : {true, false}) {
        // Each width gets its own render, and the lane count must equal the configured `simdWidth`
        // on both kinds of device.
        for (const uint32_t width : {8u, 16u, 32u, 64u}) {
            auto config = DeviceOfKind(unified);
            config.simdWidth = width;
            auto render = MakeRender({config});
            EXPECT_EQ(tq::WaveGetLaneCount(render->GetAnyDevice()), int32_t(width)) << unified;
        }
    }
}

}  // namespace
}  // namespace gpu_test
