// Tiled drawing into the host's image through the spy effect, whose Draw uploads a pattern that
// encodes each texel's frame position (tile pivot + texel): tiling, conversion passes, every host
// format and layout, pitches, failures, caching and threads.

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mtl/Testing.h>

#include "PluginBase/Exception.h"
#include "PluginBase/Render/CommandEncoder.h"
#include "PluginBase/Render/Metal/ConstantsMetal.h"
#include "PluginBase/Render/Render.h"
#include "PluginBase/RenderUtils/CopyFromTextureToBuffer.h"
#include "SpyEffect.h"
#include "exec/TexelCodecs.h"
#include "exec/TexelConversions.h"

namespace {

using namespace tq::render;
using tq::ChannelFormat;
using tq::DrawInfo;
using tq::ImageInfo;
using tq::PixelChannels;
using tq::PreMultiplication;
using Bytes = std::vector<uint8_t>;

// Every HostImage byte starts at this value, so a byte that still equals it after a draw was never
// written; Untouched and GuardsIntact compare against it, and WritesOnlyInsideTheWindow expects it
// outside the window.
constexpr uint8_t kPoison = 0xCD;
// Every pattern texel has this alpha, so the unmultiply pass doubles its colour; since Pattern
// keeps each channel below 128/255, doubling stays at most 254/255 and needs no clamping.
constexpr float kAlpha = 0.5f;

// The pattern at frame position (x, y): values k / 255 with k below 128, so that dividing by
// alpha 0.5 stays within [0, 1].
glm::vec4 Pattern(int x, int y) {
    // Worked example: Pattern(130, 5) is (2/255, 5/255, 12/255, 0.5), because 130 % 128 = 2 and
    // (130 + 10) % 128 = 12; the modulo lets pivots such as 300 still give in-range values.
    return {float(x % 128) / 255.0f, float(y % 128) / 255.0f, float((x + 2 * y) % 128) / 255.0f, kAlpha};
}

// The lookup goes through the Metal pixel format for format, and its result is dereferenced
// directly, so a codec must exist for every format passed here.
const mtl::exec::TexelCodec& Codec(Format format) { return *mtl::exec::FindTexelCodec(GetPixelFormatMetal(format)); }

// A value as a texture of the format stores it.
glm::vec4 Stored(Format format, glm::vec4 value) {
    // Sixteen bytes hold the widest texel used here, four 32-bit floats, so any of the formats
    // fits.
    std::byte texel[16];
    // Writing and then reading back gives the value after the format's own rounding and clamping;
    // for R8G8B8A8_UNORM every channel comes back as a multiple of 1/255.
    Codec(format).writeFloat(&value, texel, 1);
    Codec(format).readFloat(texel, &value, 1);
    return value;
}

// Maps the host's channel format to the RGBA format of the output render target. I16 shares the
// 16-bit UNORM format with U16, and F32 or any value not listed falls to 32-bit float.
Format OutputFormat(ChannelFormat format) {
    switch (format) {
    case ChannelFormat::U8:
        return Format::R8G8B8A8_UNORM;
    case ChannelFormat::U16:
    case ChannelFormat::I16:
        return Format::R16G16B16A16_UNORM;
    case ChannelFormat::F16:
        return Format::R16G16B16A16_FLOAT;
    default:
        return Format::R32G32B32A32_FLOAT;
    }
}

// The host's bytes of one channel.
void Quantise(ChannelFormat format, float c, Bytes& out) {
    // fmax returns its other argument when one is NaN, so a NaN channel becomes 0 before fmin caps
    // it at hi.
    auto clamp = [](float v, float hi) { return std::fmin(std::fmax(v, 0.0f), hi); };
    auto append = [&](auto value) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        out.insert(out.end(), bytes, bytes + sizeof value);
    };
    switch (format) {
    case ChannelFormat::U8:
        // Adding 0.5 before the truncating cast rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
        return append(uint8_t(clamp(c * 255.0f + 0.5f, 255.0f)));
    case ChannelFormat::U16:
        return append(uint16_t(clamp(c * 65535.0f + 0.5f, 65535.0f)));
    case ChannelFormat::I16:
        // I16 scales by 32767, so 1.0 stores as 32767, and any negative value clamps to 0.
        return append(uint16_t(clamp(c * 32767.0f + 0.5f, 32767.0f)));
    case ChannelFormat::F16:
        // The half's bits are appended with the size of the type FloatToHalf returns.
        return append(mtl::exec::FloatToHalf(c));
    case ChannelFormat::F32:
        // The float's own bytes are appended in native byte order.
        return append(c);
    }
}

// Describes the host image's pixel layout; the defaults (U8, RGBA, premultiplied) are what the
// tests get when they pass {}.
struct Output {
    ChannelFormat format = ChannelFormat::U8;
    PixelChannels channels = PixelChannels::RGBA;
    PreMultiplication premultiplication = PreMultiplication::PreMultiplied;

    // Only UnPreMultiplied counts here; Opaque is handled like PreMultiplied.
    bool Unmultiplied() const { return premultiplication == PreMultiplication::UnPreMultiplied; }

    // What the host must find for frame position (x, y): the pattern through the effect's target,
    // the conversion pass when one runs, and the host's quantisation, in the host's layout.
    Bytes ExpectedPixel(int x, int y) const {
        // The chain starts in the format the spy picks for the effect's target, which can differ
        // from OutputFormat(format).
        const Format pluginFormat = spy::GetSpy().GetRenderTargetFormat(channels, format);
        glm::vec4 c = Stored(pluginFormat, Pattern(x, y));
        // This mirrors the unmultiply pass: below alpha 0.001 the colour is kept and alpha is
        // zeroed, otherwise colour is divided by alpha. Example: (10, 20, 30)/255 at alpha 0.5
        // becomes (20, 40, 60)/255.
        if (Unmultiplied()) c = c.a < 0.001f ? glm::vec4(c.r, c.g, c.b, 0.0f) : glm::vec4(glm::vec3(c) / c.a, c.a);
        // A second rounding into the output target's format happens only when a conversion pass
        // runs; without one the effect draws straight into the output target.
        if (Unmultiplied() || pluginFormat != OutputFormat(format)) c = Stored(OutputFormat(format), c);
        Bytes bytes;
        // Both tables are indexed by the enum's integer value, which assumes RGBA, RGB, Alpha and
        // ARGB are 0 to 3 in that order. ARGB puts alpha first, and RGB with U8 yields three
        // bytes.
        const float order[4][4] = {{c.r, c.g, c.b, c.a}, {c.r, c.g, c.b}, {c.a}, {c.a, c.r, c.g, c.b}};
        const int count[4] = {4, 3, 1, 4};
        for (int i = 0; i < count[int(channels)]; ++i) Quantise(format, order[int(channels)][i], bytes);
        return bytes;
    }
};

// Host memory for an image, with guard bytes around it, every byte kPoison.
struct HostImage {
    // Memory covers height × |rowBytes| bytes plus kGuard bytes on each side, and all of it is
    // poisoned.
    HostImage(Output output, int width, int height, int rowBytes) {
        const size_t rows = size_t(height) * size_t(std::abs(rowBytes));
        memory.assign(rows + 2 * kGuard, kPoison);
        info.mWidth = width;
        info.mHeight = height;
        info.mRowBytes = rowBytes;
        info.mPixelChannels = output.channels;
        info.mChannelFormat = output.format;
        info.mPreMultiplication = output.premultiplication;
        // With a negative pitch, mData points at the last row in memory, so mData + y × rowBytes
        // walks backwards. Example: height 10 and rowBytes −84 give rows = 840 and mData = memory
        // + 64 + 756, so row 9 lands at memory + 64.
        info.mData = memory.data() + kGuard + (rowBytes < 0 ? rows - size_t(-rowBytes) : 0);
    }

    Bytes Pixel(int x, int y, size_t size) const {
        // The offset is computed in 64 bits so that negative pitches and large images don't
        // overflow int. Pixels are assumed packed at size bytes each.
        const uint8_t* p = info.mData + int64_t(y) * info.mRowBytes + int64_t(x) * int64_t(size);
        return Bytes(p, p + size);
    }
    // Only the two guard areas are checked; padding bytes inside rows are not.
    bool GuardsIntact() const {
        auto poisoned = [](auto first, auto last) { return std::all_of(first, last, [](uint8_t b) { return b == kPoison; }); };
        return poisoned(memory.begin(), memory.begin() + kGuard) && poisoned(memory.end() - kGuard, memory.end());
    }
    // Unlike GuardsIntact, this covers the whole buffer, including row padding, so any write at
    // all fails it.
    bool Untouched() const {
        return std::all_of(memory.begin(), memory.end(), [](uint8_t b) { return b == kPoison; });
    }

    static constexpr size_t kGuard = 64;
    Bytes memory;
    ImageInfo info;
};

class TiledDrawingTest : public ::testing::Test {
protected:
    // Capping textures at 8 texels a side splits the tests' small images into several tiles: 20 ×
    // 10 becomes 3 columns × 2 rows.
    void SetUp() override { UseDevice(8); }
    void TearDown() override {
        // The Draw callback is cleared first because it may capture this fixture. Then the render
        // object is released before the devices are reset.
        spy::GetSpy().mDraw = nullptr;
        mRender.reset();
        mtl::test::ResetDevices();
    }

    // A render object whose device allows textures of at most maxTexture texels a side.
    void UseDevice(std::optional<uint32_t> maxTexture) {
        // The previous render object is released before the new device configuration is installed.
        // std::nullopt leaves the test dimension limit unset.
        mRender.reset();
        auto config = mtl::DefaultDeviceConfig();
        config.testMaxTextureDimension = maxTexture;
        mtl::test::SetDevices({config});
        mRender = Render::Create(GAPI::Default);
        // mDevice does not own the device; it stays valid only while mRender lives.
        mDevice = &mRender->GetAnyDevice();
    }

    // A list that fills target's first width × height texels with texel(x, y), encoded in its format.
    static tq::UniquePtr<CommandList> UploadList(Device& device, Texture& target, int width, int height,
                                                 const std::function<glm::vec4(int, int)>& texel) {
        const Format format = target.GetDescription().mFormat;
        const int texelBytes = GetFormatSizeInBytes(format);
        // Rows are tightly packed: the pitch is width × texelBytes and the total is pitch ×
        // height, all in int.
        const Footprint footprint{width, height, width * texelBytes, width * texelBytes * height};
        // The buffer is held by a shared_ptr so that the finished callback's capture keeps it
        // alive until the list's copy has run; the callback's body is empty.
        auto upload = std::make_shared<tq::UniquePtr<Buffer>>(
            device.CreateBuffer("Texels", footprint.mTotalSize, ResourceHeapType::Upload, 0, BufferFlags::None));
        auto* texels = static_cast<std::byte*>((*upload)->Map(0, 0));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const glm::vec4 value = texel(x, y);
                // Texels are laid out row-major at (y × width + x) × texelBytes.
                Codec(format).writeFloat(&value, texels + (y * width + x) * texelBytes, 1);
            }
        }
        (*upload)->Unmap();
        auto list = device.GetCurrentThreadContext().mCommandQueue->CreateCommandList("Texels");
        auto encoder = list->CreateCopyCommandEncoder();
        encoder->CopyToTextureFromBuffer(target, {}, 0, 0, **upload, footprint, 0);
        encoder->EndEncoding();
        list->AddFinishedCallback([upload] {});
        // The list is returned unsubmitted; whoever receives it executes it.
        return list;
    }

    // Draw uploads the pattern of the tile's frame positions and notes the tile. Rows are placed
    // as the splat projection places them: the pivot row last unless the origin is top-left.
    void DrawPattern() {
        // Draw can be called from several threads at once (see ThreadsDrawAtOnce), so each noted
        // tile is appended under mTilesMutex.
        spy::GetSpy().mDraw = [this](Device& device, const DrawInfo& info, Texture& target) {
            {
                std::lock_guard lock(mTilesMutex);
                mTiles.push_back(info);
            }
            return UploadList(device, target, info.mOutputWidth, info.mOutputHeight,
                              [&](int x, int y) {
                                  // Example: with a bottom-left origin, pivotY 40 and height 8,
                                  // texel row 0 holds frame row 47 and texel row 7 holds frame row
                                  // 40.
                                  const int row = info.mNativeOrigin == tq::NativeOrigin::TopLeft
                                                      ? info.mPivotY + y
                                                      : info.mPivotY + info.mOutputHeight - 1 - y;
                                  return Pattern(info.mPivotX + x, row);
                              });
        };
    }

    // Only size, pivot and origin are set; every other DrawInfo field keeps its default.
    static DrawInfo Info(int width, int height, int pivotX, int pivotY, tq::NativeOrigin origin) {
        DrawInfo info;
        info.mOutputWidth = width;
        info.mOutputHeight = height;
        info.mPivotX = pivotX;
        info.mPivotY = pivotY;
        info.mNativeOrigin = origin;
        return info;
    }

    // The device's cache holds the output and effect render targets and the converter pipelines,
    // which the tests inspect after a draw.
    PluginBaseCache& Cache() { return mDevice->GetPluginBaseCache(); }

    tq::UniquePtr<Render> mRender;
    Device* mDevice = nullptr;
    std::mutex mTilesMutex;
    std::vector<DrawInfo> mTiles;
};

// Host pixel (x, y), y counted from the first row in memory, holds column pivotX + x and row
// pivotY + y below a top-left origin, pivotY + H - 1 - y otherwise.
void ExpectPattern(const HostImage& image, const Output& output, int pivotX, int pivotY,
                   tq::NativeOrigin origin = tq::NativeOrigin::TopLeft) {
    // The bytes per pixel of the host's layout serve as the stride between packed pixels in a row.
    const size_t pixelBytes = size_t(tq::GetBytesPerPixel(output.channels, output.format));
    const int height = image.info.mHeight;
    for (int y = 0; y < height; ++y) {
        // Example: with a bottom-left origin, pivotY 40 and height 10, memory row 0 holds frame
        // row 49 and row 9 holds frame row 40.
        const int row = origin == tq::NativeOrigin::TopLeft ? pivotY + y : pivotY + height - 1 - y;
        for (int x = 0; x < image.info.mWidth; ++x) {
            // ASSERT_EQ leaves this function at the first wrong pixel, so one bad draw reports a
            // single pixel instead of flooding the log.
            ASSERT_EQ(image.Pixel(x, y, pixelBytes), output.ExpectedPixel(pivotX + x, row)) << x << ", " << y;
        }
    }
    EXPECT_TRUE(image.GuardsIntact());
}

TEST_F(TiledDrawingTest, TilesColumnByColumnWithShiftedPivots) {
    // The default 8-texel cap applies, so a 20 × 10 image is drawn as columns 8, 8 and 4 wide,
    // each split into rows 8 and 2 high.
    DrawPattern();
    // 80 bytes is 20 pixels × 4 bytes, a packed U8 RGBA row.
    HostImage image({}, 20, 10, 80);
    spy::GetSpy().DrawTiledToOutput(*mDevice, Info(20, 10, 3, 40, tq::NativeOrigin::BottomLeft), image.info);
    // Below a bottom-left origin a tile's pivot moves by the rows beyond it: 10 - 0 - 8, 10 - 8 - 2.
    const int expected[6][4] = {{0, 2, 8, 8}, {0, 0, 8, 2}, {8, 2, 8, 8}, {8, 0, 8, 2}, {16, 2, 4, 8}, {16, 0, 4, 2}};
    ASSERT_EQ(mTiles.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(mTiles[i].mPivotX, 3 + expected[i][0]) << i;
        EXPECT_EQ(mTiles[i].mPivotY, 40 + expected[i][1]) << i;
        EXPECT_EQ(mTiles[i].mOutputWidth, expected[i][2]) << i;
        EXPECT_EQ(mTiles[i].mOutputHeight, expected[i][3]) << i;
    }
    ExpectPattern(image, {}, 3, 40, tq::NativeOrigin::BottomLeft);
    // The cached output target is only as wide as the largest tile (8), not the image (20).
    EXPECT_EQ(Cache().mOutputRenderTargets.at(Format::R8G8B8A8_UNORM)->GetDescription().mWidth, 8);
}

// Every channel format × layout × premultiplication, with padded, odd and negative pitches, on
// both origins with several base pivots: host pixel (x, y) holds frame position pivot + (x, y).
TEST_F(TiledDrawingTest, FillsEveryHostFormatAndLayout) {
    DrawPattern();
    const ChannelFormat formats[] = {ChannelFormat::U8, ChannelFormat::U16, ChannelFormat::I16, ChannelFormat::F16,
                                     ChannelFormat::F32};
    const PixelChannels layouts[] = {PixelChannels::RGBA, PixelChannels::RGB, PixelChannels::Alpha, PixelChannels::ARGB};
    // For U8 RGBA, whose row is 80 bytes, the three pitches are 88, 83 and −84.
    const int pitchExtras[] = {8, 3, -4};  // padded, not a multiple of 4, negative
    const tq::NativeOrigin origins[] = {tq::NativeOrigin::BottomLeft, tq::NativeOrigin::TopLeft};
    const int pivots[][2] = {{0, 0}, {37, 11}, {130, 300}};
    int caseIndex = 0;
    for (const ChannelFormat format : formats) {
        for (const PixelChannels channels : layouts) {
            for (const auto premultiplication : {PreMultiplication::PreMultiplied, PreMultiplication::UnPreMultiplied}) {
                for (const int extra : pitchExtras) {
                    const Output output{format, channels, premultiplication};
                    const int rowSize = int(tq::GetBytesPerPixel(channels, format)) * 20;
                    // A negative extra subtracts from the negated size, so −4 gives −(rowSize +
                    // 4): the rows are padded and stored bottom-up.
                    const int rowBytes = extra < 0 ? -(rowSize - extra) : rowSize + extra;
                    // caseIndex cycles pivots by three and origins by two, so across the 5 × 4 × 2
                    // × 3 = 120 cases the pivot, origin and pitch combinations vary without adding
                    // more loops.
                    const auto& pivot = pivots[caseIndex % 3];
                    const tq::NativeOrigin origin = origins[caseIndex++ % 2];
                    SCOPED_TRACE(::testing::Message() << "format " << int(format) << ", channels " << int(channels)
                                                      << ", premultiplication " << int(premultiplication)
                                                      << ", row bytes " << rowBytes);
                    HostImage image(output, 20, 10, rowBytes);
                    spy::GetSpy().DrawTiledToOutput(*mDevice, Info(20, 10, pivot[0], pivot[1], origin), image.info);
                    ExpectPattern(image, output, pivot[0], pivot[1], origin);
                }
            }
        }
    }
}

// A render window in the image's bounds coordinates: only the tiles it touches are drawn, only
// its pixels are written (in the host's layout, whatever the pitch), the rest keeps the host's
// bytes. Windows reaching past the image are clipped to it; one outside or empty draws nothing.
TEST_F(TiledDrawingTest, WritesOnlyInsideTheWindow) {
    DrawPattern();
    const Output outputs[] = {{ChannelFormat::U8, PixelChannels::RGBA, PreMultiplication::PreMultiplied},
                              {ChannelFormat::F32, PixelChannels::RGB, PreMultiplication::PreMultiplied},
                              {ChannelFormat::U16, PixelChannels::Alpha, PreMultiplication::UnPreMultiplied}};
    const int pitchExtras[] = {0, 3, -4};
    struct Case {
        // Windows use exclusive upper bounds: x2 and y2 are one past the last pixel.
        tq::RenderWindow mWindow;  // the image's bounds run from (5, 7) to (25, 17)
        int mX0, mY0, mX1, mY1;    // the pixels written, from the image's first pixel
        size_t mTiles;             // of 3 × 2 tiles of at most 8 × 8
    };
    // First case: window (8, 9)–(16, 16) minus the offset (5, 7) gives pixels x 3–10 and y 2–8.
    // That touches tile columns 0 and 1 and both tile rows, so 4 tiles are drawn.
    const Case cases[] = {
        {{8, 9, 16, 16}, 3, 2, 11, 9, 4},
        {{-2147483647 - 1, 10, 2147483647, 11}, 0, 3, 20, 4, 3},
        {{20, -5, 60, 8}, 15, 0, 20, 1, 2},
        {{25, 7, 30, 17}, 0, 0, 0, 0, 0},  // right of the image
        {{10, 12, 10, 15}, 0, 0, 0, 0, 0},  // empty
        {{12, 12, 10, 15}, 0, 0, 0, 0, 0},  // inverted
    };
    for (size_t o = 0; o < std::size(outputs); ++o) {
        const Output& output = outputs[o];
        const int pixelBytes = int(tq::GetBytesPerPixel(output.channels, output.format));
        // Each output uses the pitch with the same index: U8 RGBA gets 80, F32 RGB gets 240 + 3 =
        // 243, and U16 Alpha gets −(40 + 4) = −44.
        const int rowBytes = pitchExtras[o] < 0 ? -(20 * pixelBytes - pitchExtras[o]) : 20 * pixelBytes + pitchExtras[o];
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "output " << o << ", window " << c.mWindow.x1 << ", " << c.mWindow.y1
                                              << " to " << c.mWindow.x2 << ", " << c.mWindow.y2);
            HostImage image(output, 20, 10, rowBytes);
            // The image's offset (5, 7) matches the pivot in Info, so image pixel (x, y) is frame
            // position (5 + x, 7 + y), as checked below.
            image.info.mOffsetX = 5;
            image.info.mOffsetY = 7;
            // mTiles is cleared for each case because c.mTiles counts the tiles of one draw only.
            mTiles.clear();
            spy::GetSpy().DrawTiledToOutput(*mDevice, Info(20, 10, 5, 7, tq::NativeOrigin::TopLeft), image.info,
                                            c.mWindow);
            EXPECT_EQ(mTiles.size(), c.mTiles);
            // Any pixel outside the window must still hold the host's original bytes, all kPoison
            // here.
            const Bytes poison(size_t(pixelBytes), kPoison);
            for (int y = 0; y < 10; ++y) {
                for (int x = 0; x < 20; ++x) {
                    const bool inside = x >= c.mX0 && x < c.mX1 && y >= c.mY0 && y < c.mY1;
                    ASSERT_EQ(image.Pixel(x, y, size_t(pixelBytes)), inside ? output.ExpectedPixel(5 + x, 7 + y) : poison)
                        << x << ", " << y;
                }
            }
            EXPECT_TRUE(image.GuardsIntact());
        }
    }
}

// Which pass runs: none when the effect draws in the output's format, "None" when the formats
// differ, "Unmultiply" whenever the host wants unpremultiplied colour.
TEST_F(TiledDrawingTest, ConvertsOnlyWhenNeeded) {
    struct Case {
        ChannelFormat format;
        PreMultiplication premultiplication;
        bool none;
        bool unmultiply;
    };
    const Case cases[] = {
        {ChannelFormat::U16, PreMultiplication::PreMultiplied, false, false},
        {ChannelFormat::F16, PreMultiplication::PreMultiplied, false, false},
        {ChannelFormat::F32, PreMultiplication::Opaque, false, false},
        {ChannelFormat::U8, PreMultiplication::PreMultiplied, true, false},
        {ChannelFormat::I16, PreMultiplication::PreMultiplied, true, false},
        {ChannelFormat::U16, PreMultiplication::UnPreMultiplied, false, true},
        {ChannelFormat::F32, PreMultiplication::UnPreMultiplied, false, true},
    };
    for (const Case& c : cases) {
        // A fresh device for each case gives an empty cache, so the converter pipelines and effect
        // targets seen afterwards come from this one draw.
        UseDevice(std::nullopt);
        // A 4 × 4 image with a 64-byte pitch fits the widest pixel used, 16 bytes of float RGBA.
        HostImage image({c.format, PixelChannels::RGBA, c.premultiplication}, 4, 4, 64);
        spy::GetSpy().DrawTiledToOutput(*mDevice, Info(4, 4, 0, 0, tq::NativeOrigin::TopLeft), image.info);
        // mConverters[0] is checked against the "None" expectation and mConverters[1] against
        // "Unmultiply". U8 and I16 expect "None", so the effect's format for them differs from
        // OutputFormat's.
        EXPECT_EQ(bool(Cache().mConverters[0].mPipelineState), c.none) << int(c.format);
        EXPECT_EQ(bool(Cache().mConverters[1].mPipelineState), c.unmultiply) << int(c.format);
        // A separate effect target is expected exactly when some pass runs; otherwise the effect
        // draws into the output target itself.
        EXPECT_EQ(Cache().mPluginRenderTargets.empty(), !c.none && !c.unmultiply) << int(c.format);
    }
}

// The passes write every pixel of the target over its don't-care contents: "None" as the texel
// is, "Unmultiply" with colour divided by alpha (colour kept and alpha 0 below 0.001).
TEST_F(TiledDrawingTest, ConversionPassesCoverTheTarget) {
    UseDevice(std::nullopt);
    // The three kinds are a half-transparent texel, an alpha below the 0.001 threshold and an
    // opaque texel. The green offset added below makes each texel distinct.
    const glm::vec4 kinds[] = {{0.2f, 0.1f, 0.05f, 0.5f}, {0.2f, 0.1f, 0.05f, 0.0005f}, {1, 0, 1, 1}};
    // Green gains (x + 7y)/64, at most (6 + 28)/64 for the 7 × 5 target.
    auto texel = [&](int x, int y) { return kinds[(x + y) % 3] + glm::vec4(0.0f, float(x + 7 * y) / 64, 0.0f, 0.0f); };
    spy::GetSpy().mDraw = [&](Device& device, const DrawInfo& info, Texture& target) {
        return UploadList(device, target, info.mOutputWidth, info.mOutputHeight, texel);
    };
    TextureDescription description;
    description.mFormat = Format::R32G32B32A32_FLOAT;
    // An odd 7 × 5 size checks that the passes reach every texel, including the last row and
    // column.
    description.mWidth = 7;
    description.mHeight = 5;
    description.mFlags = TextureFlags::RenderTargetShaderResource;
    auto target = mDevice->CreateTexture("Target", description, ResourceHeapType::Default, 4);
    // 7 × 5 × 16 bytes holds 35 tightly packed float4 texels, so the mapped buffer reads directly
    // as an array of glm::vec4.
    auto readback = mDevice->CreateBuffer("Readback", 7 * 5 * 16, ResourceHeapType::Readback, 1, BufferFlags::None);
    auto& queue = *mDevice->GetCurrentThreadContext().mCommandQueue;
    for (const bool unmultiply : {false, true}) {
        // "None" runs because the effect draws in half floats; "Unmultiply" runs whatever the format.
        const Format pluginFormat = unmultiply ? Format::R32G32B32A32_FLOAT : Format::R16G16B16A16_FLOAT;
        auto list = spy::GetSpy().DrawToRenderTarget(*mDevice, Info(7, 5, 0, 0, tq::NativeOrigin::TopLeft), *target,
                                                     pluginFormat, unmultiply);
        auto encoder = list->CreateCopyCommandEncoder();
        encoder->CopyToBufferFromTexture(*readback, 0, *target, {});
        encoder->EndEncoding();
        queue.ExecuteAndWait(*list);
        const auto* out = static_cast<const glm::vec4*>(readback->Map(0, 0));
        for (int i = 0; i < 35; ++i) {
            // The expected value first takes the effect format's rounding (half floats for
            // "None"), then the same division as the pass. ASSERT_EQ compares floats exactly, so
            // the pass must produce identical bits.
            glm::vec4 expected = Stored(pluginFormat, texel(i % 7, i / 7));
            if (unmultiply) {
                expected = expected.a < 0.001f ? glm::vec4(glm::vec3(expected), 0.0f)
                                               : glm::vec4(glm::vec3(expected) / expected.a, expected.a);
            }
            ASSERT_EQ(out[i], expected) << i << (unmultiply ? " unmultiplied" : "");
        }
        readback->Unmap();
    }
}

TEST_F(TiledDrawingTest, NullDrawGivesTransparentBlackInEveryFormat) {
    for (const ChannelFormat format : {ChannelFormat::U8, ChannelFormat::U16, ChannelFormat::I16, ChannelFormat::F16,
                                       ChannelFormat::F32}) {
        // Unpremultiplied ARGB is used so that even the unmultiply pass and the channel reordering
        // are expected to leave every byte zero.
        const Output output{format, PixelChannels::ARGB, PreMultiplication::UnPreMultiplied};
        const int pixelBytes = int(tq::GetBytesPerPixel(output.channels, format));
        // A packed pitch makes the all_of range below cover exactly the pixel bytes.
        HostImage image(output, 11, 9, 11 * pixelBytes);
        // mDraw is not set in this test, so the spy has no drawing function.
        spy::GetSpy().DrawTiledToOutput(*mDevice, Info(11, 9, 0, 0, tq::NativeOrigin::BottomLeft), image.info);
        EXPECT_TRUE(std::all_of(image.info.mData, image.info.mData + 9 * 11 * pixelBytes, [](uint8_t b) { return b == 0; }))
            << int(format);
        EXPECT_TRUE(image.GuardsIntact());
    }
}

// Images large enough that clearing a target and both read-back copies (whole block and row by
// row) are split between threads: every byte still lands in its place.
TEST_F(TiledDrawingTest, LargeImagesArriveWhole) {
    // A 256-texel cap splits the 300 × 150 images into two columns (256 and 44 wide) and one row.
    UseDevice(256);
    DrawPattern();
    for (const PixelChannels channels : {PixelChannels::RGBA, PixelChannels::RGB}) {
        const Output output{ChannelFormat::F32, channels};
        const int rowSize = int(tq::GetBytesPerPixel(channels, ChannelFormat::F32)) * 300;
        // RGB rows get 4 bytes of padding, so the row-by-row read-back path is used; packed RGBA
        // can be copied as one block.
        HostImage image(output, 300, 150, rowSize + (channels == PixelChannels::RGB ? 4 : 0));
        spy::GetSpy().DrawTiledToOutput(*mDevice, Info(300, 150, 5, 7, tq::NativeOrigin::TopLeft), image.info);
        ExpectPattern(image, output, 5, 7);
    }
    // The second half draws with no callback and unpremultiplied float, expecting all 720000 pixel
    // bytes to be zero.
    spy::GetSpy().mDraw = nullptr;
    const Output output{ChannelFormat::F32, PixelChannels::RGBA, PreMultiplication::UnPreMultiplied};
    HostImage image(output, 300, 150, 300 * 16);
    spy::GetSpy().DrawTiledToOutput(*mDevice, Info(300, 150, 0, 0, tq::NativeOrigin::TopLeft), image.info);
    EXPECT_TRUE(std::all_of(image.info.mData, image.info.mData + 150 * 300 * 16, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(image.GuardsIntact());
}

TEST_F(TiledDrawingTest, ReusesLargerTargetsAndReplacesSmallerOnes) {
    UseDevice(std::nullopt);
    auto render = [&](int width, int height) {
        HostImage image({}, width, height, width * 4);
        spy::GetSpy().DrawTiledToOutput(*mDevice, Info(width, height, 0, 0, tq::NativeOrigin::TopLeft), image.info);
        // A raw pointer to the cached target lets later renders be compared against it by
        // identity.
        return Cache().mOutputRenderTargets.at(Format::R8G8B8A8_UNORM).get();
    };
    Texture* first = render(50, 30);
    // 20 × 10 fits inside 50 × 30, so the same texture is expected to be reused.
    EXPECT_EQ(render(20, 10), first);
    // 60 is wider than 50, so the target is replaced, and the replacement is sized to the new
    // image alone: 60 × 12, not 60 × 30.
    Texture* larger = render(60, 12);
    EXPECT_EQ(larger->GetDescription().mWidth, 60);
    EXPECT_EQ(larger->GetDescription().mHeight, 12);
}

// Passes only for a tq::Exception with code 1 whose text contains both the message and the
// throwing function's name. Returning normally adds a failure, and any other exception type
// escapes and fails the test.
void ExpectFailure(const std::function<void()>& statement, const std::string& message, const std::string& function) {
    try {
        statement();
        ADD_FAILURE() << "no exception for " << message;
    } catch (const tq::Exception& exception) {
        EXPECT_EQ(exception.GetCode(), 1);
        EXPECT_THAT(exception.what(), ::testing::HasSubstr("with message \"" + message + "\""));
        EXPECT_THAT(exception.what(), ::testing::HasSubstr("Throw in function " + function + "()"));
    }
}

TEST_F(TiledDrawingTest, RefusesBadImagesBeforeDrawing) {
    DrawPattern();
    auto draw = [&](ImageInfo image, int width, int height) {
        // Each closure captures its own copy of the altered ImageInfo, so later edits to info do
        // not change draws already built.
        return [&, image, width, height] {
            spy::GetSpy().DrawTiledToOutput(*mDevice, Info(width, height, 0, 0, tq::NativeOrigin::TopLeft), image);
        };
    };
    HostImage image({}, 4, 4, 16);
    ImageInfo info = image.info;
    // 7 is not one of the channel formats the switch statements above handle.
    info.mChannelFormat = ChannelFormat(7);
    ExpectFailure(draw(info, 4, 4), "Failed to get a render format for the channel format of 7", "GetRGBARenderFormat");
    info = image.info;
    // 4 is one past the four layouts that ExpectedPixel indexes.
    info.mPixelChannels = PixelChannels(4);
    ExpectFailure(draw(info, 4, 4), "Unsupported output format", "operator()");
    info = image.info;
    info.mData = nullptr;
    ExpectFailure(draw(info, 4, 4), "The output image has no pixel data", "CheckImageDescription");
    info = image.info;
    // 15 bytes cannot hold 4 pixels × 4 bytes = 16 bytes, and the message reports the signed
    // pitch.
    info.mRowBytes = -15;
    ExpectFailure(draw(info, 4, 4), "The output image's rows of -15 bytes cannot hold 4 pixels of 4 bytes",
                  "CheckImageDescription");
    info = image.info;
    info.mWidth = -1;
    ExpectFailure(draw(info, -1, 4), "The output image size -1 x 4 is not valid", "CheckImageDescription");
    // Float RGBA of 16384 × 32768 pixels: 8 GiB of staging, refused before anything is made.
    info = image.info;
    info.mChannelFormat = ChannelFormat::F32;
    info.mWidth = 16384;
    info.mHeight = 32768;
    info.mRowBytes = 16384 * 16;
    // 16384 × 32768 × 16 = 2^33 = 8589934592 bytes, above the int32 maximum named in the message.
    ExpectFailure(draw(info, 16384, 32768),
                  "The output image of 16384 x 32768 pixels needs 8589934592 bytes of staging, more than the "
                  "2147483647 bytes a copy can address",
                  "CheckImageDescription");
    // The image itself is valid here; only the drawing size of 4 × 5 disagrees with it.
    ExpectFailure(draw(image.info, 4, 5), "The drawing size 4 x 5 differs from the output image size 4 x 4",
                  "DrawTiledToOutput");
    // None of the refused draws reached the effect or wrote to the host memory, including padding
    // and guards.
    EXPECT_TRUE(mTiles.empty());
    EXPECT_TRUE(image.Untouched());

    // An empty image draws nothing and writes nothing.
    info = image.info;
    // Height 0 is accepted without an exception, unlike width −1; it only skips all work, so no
    // output target is cached.
    info.mHeight = 0;
    spy::GetSpy().DrawTiledToOutput(*mDevice, Info(4, 0, 0, 0, tq::NativeOrigin::TopLeft), info);
    EXPECT_TRUE(mTiles.empty());
    EXPECT_TRUE(Cache().mOutputRenderTargets.empty());
}

// FNV-1a of the pixel bytes of every row (padding left out).
uint64_t PixelDigest(const HostImage& image) {
    // Only width × bytes-per-pixel bytes per row are hashed, so padding never affects the digest.
    const size_t rowSize = size_t(tq::GetBytesPerPixel(image.info.mPixelChannels, image.info.mChannelFormat)) *
                           size_t(image.info.mWidth);
    uint64_t digest = 0xCBF29CE484222325ull;
    for (int y = 0; y < image.info.mHeight; ++y) {
        // Rows are found through mData and the signed pitch, so a negative pitch is also hashed
        // from the first row to the last.
        const uint8_t* row = image.info.mData + int64_t(y) * image.info.mRowBytes;
        for (size_t i = 0; i < rowSize; ++i) digest = (digest ^ row[i]) * 0x100000001B3ull;
    }
    return digest;
}

// A deterministic 32-bit scramble made of xor-shifts and wrapping unsigned multiplies, so the edge
// values, and the digests taken from them, are the same on every run.
uint32_t Mix(uint32_t value) {
    value ^= value >> 16;
    value *= 0x7FEB352Du;
    value ^= value >> 15;
    value *= 0x846CA68Bu;
    return value ^ (value >> 16);
}

// A channel value that tries the conversions' edges: steps of the integer formats and halfway
// between them, values outside [0, 1], alphas about the unmultiply threshold, signed zeros,
// infinities and NaN, and plain noise.
float EdgeValue(uint32_t hash) {
    static const float kSpecial[] = {0.0f, -0.0f, 1.0f, 0.001f, 0.0009999f, 0.00100001f, 1e-30f, -1e-30f,
                                     1.0000001f, 0.99999994f, 2.0f, -0.5f, 65504.0f, 1e9f,
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN()};
    // The low 3 bits choose among 8 branches; picks 5 to 7 all reach the noise return, so noise is
    // about 3/8 of the values.
    const uint32_t pick = hash & 7;
    const uint32_t rest = hash >> 3;
    if (pick == 0) return kSpecial[rest % std::size(kSpecial)];
    if (pick == 1) return float(rest % 256) / 255.0f;
    // Values exactly halfway between two 8-bit steps test which way the conversions round.
    if (pick == 2) return (float(rest % 256) + 0.5f) / 255.0f;
    if (pick == 3) return (float(rest % 65536) + 0.5f) / 65535.0f;
    // Arbitrary float bit patterns: the shifted 29 bits fill the word, so any sign, exponent or
    // mantissa can appear, including NaNs, infinities and subnormals.
    if (pick == 4) return std::bit_cast<float>(rest << 3 | (rest & 7));
    // Noise lies between −0.1 and 1000002/800000 − 0.1 ≈ 1.15, so it reaches slightly past both
    // ends of [0, 1].
    return float(rest % 1000003) / 800000.0f - 0.1f;
}

// Draw fills the effect's target with edge values, the same for a frame position whatever the tile.
void DrawEdgeValues() {
    spy::GetSpy().mDraw = [](Device& device, const DrawInfo& info, Texture& target) {
        const Format format = target.GetDescription().mFormat;
        const int texelBytes = GetFormatSizeInBytes(format);
        const int width = info.mOutputWidth;
        const int height = info.mOutputHeight;
        const Footprint footprint{width, height, width * texelBytes, width * texelBytes * height};
        auto upload = std::make_shared<tq::UniquePtr<Buffer>>(
            device.CreateBuffer("Texels", footprint.mTotalSize, ResourceHeapType::Upload, 0, BufferFlags::None));
        auto* texels = static_cast<std::byte*>((*upload)->Map(0, 0));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                std::byte* texel = texels + (int64_t(y) * width + x) * texelBytes;
                // The seed comes from the frame position (pivot + texel), not the texel within the
                // tile, so neighbouring tiles agree wherever they meet.
                const uint32_t position = uint32_t(info.mPivotX + x) * 7919u + uint32_t(info.mPivotY + y) * 104729u;
                glm::vec4 value;
                // Each channel is hashed from position × 4 + c, so the four channels of a texel
                // differ.
                for (int c = 0; c < 4; ++c) value[c] = EdgeValue(Mix(position * 4u + uint32_t(c)));
                Codec(format).writeFloat(&value, texel, 1);
                // For positions whose hash is a multiple of 5, and only when the format is not
                // 32-bit float, 8 bytes of hashed raw bits are written over the start of the
                // encoded texel.
                if (Mix(position) % 5 == 0 && format != Format::R32G32B32A32_FLOAT) {
                    const uint64_t raw = uint64_t(Mix(position + 1)) << 32 | Mix(position + 2);
                    std::memcpy(texel, &raw, 8);  // any bits: NaN payloads, subnormals
                }
            }
        }
        (*upload)->Unmap();
        auto list = device.GetCurrentThreadContext().mCommandQueue->CreateCommandList("Texels");
        auto encoder = list->CreateCopyCommandEncoder();
        encoder->CopyToTextureFromBuffer(target, {}, 0, 0, **upload, footprint, 0);
        encoder->EndEncoding();
        list->AddFinishedCallback([upload] {});
        return list;
    };
}

// The host bytes of edge values in every channel format, layout, premultiplication and colour
// space, drawn in uneven tiles, are exactly the bytes these digests were taken from.
TEST_F(TiledDrawingTest, HostBytesOfEdgeValuesStayTheSame) {
    // A 16-texel cap splits 37 × 21 into columns 16, 16 and 5 wide and rows 16 and 5 high, so the
    // tiles are uneven.
    UseDevice(16);
    DrawEdgeValues();
    const ChannelFormat formats[] = {ChannelFormat::U8, ChannelFormat::U16, ChannelFormat::I16, ChannelFormat::F16,
                                     ChannelFormat::F32};
    const PixelChannels layouts[] = {PixelChannels::RGBA, PixelChannels::RGB, PixelChannels::Alpha, PixelChannels::ARGB};
    // 5 formats × 4 layouts × 2 premultiplications × 2 colour spaces give 80 digests, read in the
    // nesting order of the loops below.
    const std::vector<uint64_t> expected = {
        // format, then layout, then premultiplied and not, then linear and sRGB
        0xA59BB9A44A504D2Full, 0x1F25544AC7271B73ull, 0x425272B06FBB4835ull, 0xC6D264847074E06Full,
        0x70B23682DBAB9442ull, 0x189EC86E777F9ECEull, 0xFDC6F219965CA878ull, 0xE56B19F8CE6BB604ull,
        0x633643EE566A97C4ull, 0x633643EE566A97C4ull, 0x633643EE566A97C4ull, 0x633643EE566A97C4ull,
        0x4519D240F773C6D7ull, 0x217BB743F6713FDBull, 0x973AD0F242352855ull, 0x84F659DB5F9CCE6Bull,
        0x8FC5610274B1DE30ull, 0xF76DB92BA51D8662ull, 0x936560E1EC3F6F40ull, 0x7A494848A24E3EEAull,
        0x85B685C53E17146Aull, 0x913E02185D9C3530ull, 0x395865BC6DAEC3BEull, 0x8BAE032B591B29CCull,
        0x6AD8041AF61F7BE3ull, 0x6AD8041AF61F7BE3ull, 0x6AD8041AF61F7BE3ull, 0x6AD8041AF61F7BE3ull,
        0xC97C057DED8AECC0ull, 0x979DB8A2BC88B1AEull, 0x6CFB15D69DC0EFACull, 0x18063C287A4ABC0Aull,
        0x0CEF8E51B303D4B2ull, 0x5ACC48A6E4F44E48ull, 0xE0BB24A6E4DD34ABull, 0x343FF6A586539990ull,
        0xBE099338D5C8E30Cull, 0x90D5EB42C248443Eull, 0x883C0175358FB253ull, 0xFCBBE0E964E4C460ull,
        0xBF012B05D820F4DFull, 0xBF012B05D820F4DFull, 0xBE06A70C4225DF0Dull, 0xBE06A70C4225DF0Dull,
        0xD718095D24091336ull, 0xC461D8BF7325C94Cull, 0xAF576F1B96E28273ull, 0xE65C0DE18DAEEDC4ull,
        0xA64E730331465BAEull, 0x9ADDDBF6C00CA5C5ull, 0xB0E722E7EA5F8BBFull, 0x030AE64F5CFA3FBAull,
        0xA56DC34996A74A61ull, 0x662EA88915D371BAull, 0xF7FE8F0536CF8956ull, 0x3DA2CC8F87DCAC67ull,
        0xA71C414A473A5EBEull, 0xA71C414A473A5EBEull, 0x391040747445135Cull, 0x391040747445135Cull,
        0x14A5303F1C36EF02ull, 0x575ACA15BF39E895ull, 0x473FE341CD03CF17ull, 0xC1B59419162A1756ull,
        0x5B3F5E1B515CC9DBull, 0xE73C7AC3ADBA871Aull, 0x2DF83056EDEA52C4ull, 0xB09E07CE5605160Full,
        0xA6B9EABB9413DA44ull, 0xE92FE16FABC4E3BDull, 0xA7D39826A309603Aull, 0xA96439F2C182F469ull,
        0x57926BC1D85E3146ull, 0x57926BC1D85E3146ull, 0xFEEB179B57CAF26Bull, 0xFEEB179B57CAF26Bull,
        0x81DB254F40EF915Bull, 0x6EB54A5E63C5CDAAull, 0x3252F4C730B116BCull, 0x47C81747E17B749Full,
    };
    size_t index = 0;
    for (const ChannelFormat format : formats) {
        for (const PixelChannels channels : layouts) {
            for (const auto premultiplication : {PreMultiplication::PreMultiplied, PreMultiplication::UnPreMultiplied}) {
                for (const auto colorSpace : {tq::ColorSpace::Linear, tq::ColorSpace::SRGB}) {
                    const Output output{format, channels, premultiplication};
                    const int rowSize = int(tq::GetBytesPerPixel(channels, format)) * 37;
                    // The pitch rounds rowSize + 7 down to a multiple of 4. Example: U8 RGBA has
                    // rowSize 148 and pitch 152; U8 Alpha has rowSize 37 and pitch 44.
                    HostImage image(output, 37, 21, (rowSize + 7) / 4 * 4);
                    image.info.mColorSpace = colorSpace;
                    spy::GetSpy().DrawTiledToOutput(*mDevice, Info(37, 21, 3, 5, tq::NativeOrigin::TopLeft),
                                                    image.info);
                    EXPECT_TRUE(image.GuardsIntact());
                    EXPECT_EQ(PixelDigest(image), expected[index++])
                        << "format " << int(format) << ", channels " << int(channels) << ", premultiplication "
                        << int(premultiplication) << ", colour space " << int(colorSpace);
                }
            }
        }
    }
}

TEST_F(TiledDrawingTest, AFailingTileLeavesTheImageAndTheThreadUsable) {
    DrawPattern();
    // The pattern callback is copied so the wrapper below can pass every call except the second on
    // to it.
    auto pattern = spy::GetSpy().mDraw;
    int calls = 0;
    spy::GetSpy().mDraw = [&](Device& device, const DrawInfo& info, Texture& target) {
        // The second tile throws a std::runtime_error, and the test expects it to reach the caller
        // unchanged rather than as a tq::Exception.
        if (++calls == 2) throw std::runtime_error("second tile");
        return pattern(device, info, target);
    };
    HostImage image({}, 20, 10, 80);
    EXPECT_THROW(
        spy::GetSpy().DrawTiledToOutput(*mDevice, Info(20, 10, 0, 0, tq::NativeOrigin::TopLeft), image.info),
        std::runtime_error);
    // No host byte changed, so nothing is written to the host until every tile has been drawn.
    EXPECT_TRUE(image.Untouched());
    // calls is already past 2, so this draw on the same thread and device succeeds, and the full
    // pattern is expected.
    spy::GetSpy().DrawTiledToOutput(*mDevice, Info(20, 10, 0, 0, tq::NativeOrigin::TopLeft), image.info);
    ExpectPattern(image, {}, 0, 0);
}

TEST_F(TiledDrawingTest, ThreadsDrawAtOnce) {
    DrawPattern();
    // One output per thread, differing in format, layout and premultiplication, so the two draws
    // need different passes and targets.
    const Output outputs[] = {{ChannelFormat::U8, PixelChannels::RGBA, PreMultiplication::UnPreMultiplied},
                              {ChannelFormat::F32, PixelChannels::RGB, PreMultiplication::PreMultiplied}};
    std::vector<std::unique_ptr<HostImage>> images;
    for (const Output& output : outputs) {
        images.push_back(std::make_unique<HostImage>(output, 21, 13, int(tq::GetBytesPerPixel(output.channels, output.format)) * 21));
    }
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 2; ++t) {
        // Both threads share the device, its cache and the global spy, but each writes only its
        // own image, with x pivots 0 and 50. Three rounds each raise the chance that the draws
        // overlap.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                spy::GetSpy().DrawTiledToOutput(*mDevice, Info(21, 13, int(t) * 50, 7, tq::NativeOrigin::TopLeft),
                                                images[t]->info);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // The checks run only after both threads have joined, so the images are no longer being
    // written.
    for (size_t t = 0; t < 2; ++t) ExpectPattern(*images[t], outputs[t], int(t) * 50, 7);
}

}  // namespace
