// The splat draw passes on records written directly: the Gaussian falloff and its cut-offs,
// blending behind, culled splats, viewport and scissor, depth clipping, the boxes variant and
// the Z-depth composite.

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceTestSupport.h"
#include "FrameTestSupport.h"
#include "Nimbrel/FillBackground.h"
#include "Nimbrel/RenderSplatsPass.h"
#include "RenderHelper/StructuredBuffer.h"
#include "SplatParameters/SplatParameters.h"

namespace {

using splat_test::MakeTarget;
using splat_test::ReadPixels;

// Width and height of the viewport every draw uses, and of most targets.
constexpr int kSize = 32;

// Packs two halves into one word, the first argument in the high 16 bits; Splat stores r,g in
// color[0] and b,a in color[1].
uint32_t HalfPair(float high, float low) {
    return (uint32_t(mtl::FloatToHalf(high)) << 16) | mtl::FloatToHalf(low);
}

// A splat centred at pixel (x, y) of a kSize × kSize viewport (y from the top), its axes in
// pixels, its colour straight.
SplatViewData Splat(float x, float y, glm::vec2 axis1, glm::vec2 axis2, glm::vec4 colour, float w = 1.0f) {
    SplatViewData data{};
    // Maps pixels to clip space with y flipped: x = 0 gives −1, x = 16 gives 0, x = 32 gives +1.
    // Scaling every component by w keeps the same pixel and a depth of 0.5 after the divide for
    // any positive w.
    data.pos = glm::vec4((x / kSize * 2.0f - 1.0f) * w, (1.0f - y / kSize * 2.0f) * w, 0.5f * w, w);
    data.axis1 = axis1;
    data.axis2 = axis2;
    data.color[0] = HalfPair(colour.r, colour.g);
    data.color[1] = HalfPair(colour.b, colour.a);
    return data;
}

// Fixture that owns a render device, both splat passes and the upload buffers; Draw refills the
// buffers and runs one pass to completion.
class SplatPassTest : public gpu_test::DeviceTest {
protected:
    SplatPassTest() {
        mDrawInfo.mOutputWidth = kSize;
        mDrawInfo.mOutputHeight = kSize;
        // The pointer refers to mParameters, so a test that edits the parameters sets it again
        // before drawing.
        mDrawInfo.mPackedParameters = &mParameters.Packed();
    }

    // Draws the records in order with the splat pass (or its boxes variant) into the target.
    void Draw(const std::vector<SplatViewData>& records, tq::render::Texture& target, bool boxes = false) {
        // Buffers are created only when required and are refilled on each call, so several Draws
        // in one test reuse them.
        mViewData.CreateIfRequred(records.size());
        std::memcpy(mViewData.DoMap(), records.data(), records.size() * sizeof(SplatViewData));
        mViewData.Unmap();
        mOrder.CreateIfRequred(records.size());
        uint32_t* order = mOrder.DoMap();
        // Identity order: records are drawn in the order of the vector.
        for (uint32_t i = 0; i < records.size(); ++i) order[i] = i;
        mOrder.Unmap();
        // Two triangles, 0-1-2 and 1-3-2, sharing the edge 1–2; only the splat pass receives this
        // index buffer.
        const uint16_t quad[6] = {0, 1, 2, 1, 3, 2};
        mIndices.CreateIfRequred(6);
        std::memcpy(mIndices.DoMap(), quad, sizeof quad);
        mIndices.Unmap();

        auto list = Queue().CreateCommandList("Splats");
        const int count = int(records.size());
        if (boxes) {
            mBoxesPass.Render(*list, mOrder, mViewData, count, mDrawInfo, target);
        } else {
            mSplatsPass.Render(*list, mOrder, mViewData, mIndices, count, mDrawInfo, target);
        }
        // Waiting here lets ReadPixels see the finished result.
        Queue().ExecuteAndWait(*list);
    }

    tq::render::CommandQueue& Queue() { return *mDevice.GetCurrentThreadContext().mCommandQueue; }

    // Declared before mDevice, which refers into it; members are initialised in declaration order.
    tq::UniquePtr<tq::render::Render> mRender = tq::render::Render::Create(tq::render::GAPI::Default);
    tq::render::Device& mDevice = mRender->GetAnyDevice();
    splattest::SplatParameters mParameters;
    tq::DrawInfo mDrawInfo;
    RenderSplatsPass mSplatsPass{mDevice};
    RenderSplatsBoxesPass mBoxesPass{mDevice};
    StructuredBuffer<SplatViewData> mViewData{mDevice, "SplatViewData", tq::render::ResourceHeapType::Upload, 3,
                                              tq::render::BufferFlags::None};
    StructuredBuffer<uint32_t> mOrder{mDevice, "Order", tq::render::ResourceHeapType::Upload, 3,
                                      tq::render::BufferFlags::None};
    StructuredBuffer<uint16_t> mIndices{mDevice, "IndexBuffer", tq::render::ResourceHeapType::Upload, 3,
                                        tq::render::BufferFlags::None};
};

TEST_F(SplatPassTest, QuadShadesTheGaussianAtPixelCentresInsideItsCutOffs) {
    auto target = MakeTarget(mDevice, kSize, kSize);
    const glm::vec4 colour(1.0f, 0.5f, 0.25f, 0.8f);
    Draw({Splat(16, 16, {4, 0}, {0, 4}, colour)}, *target);
    const std::vector<glm::vec4> pixels = ReadPixels(mDevice, *target);
    glm::vec4 stored;  // the record holds halves
    // Rounds the colour through half, as the record stores it, so the expected values match
    // exactly.
    for (int k = 0; k < 4; ++k) stored[k] = mtl::HalfToFloat(mtl::FloatToHalf(colour[k]));
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // Corner coordinates: ±2 at the quad's edges, 8 pixels from the centre.
            const glm::vec2 c((x + 0.5f - 16.0f) / 4.0f, (y + 0.5f - 16.0f) / 4.0f);
            // At the centre pixel |c|² = 0.03125, so alpha is about 0.8 × 0.969 ≈ 0.775.
            float alpha = stored.a * std::exp(-glm::dot(c, c));
            // At c = (2, 0), 0.8 × e⁻⁴ ≈ 0.0147 is above 1/255 ≈ 0.0039, so the square edge bounds
            // the quad along its axes; at the corner (2, 2), 0.8 × e⁻⁸ ≈ 0.00027 falls below
            // 1/255, so the alpha cut-off trims the corners.
            if (std::abs(c.x) > 2.0f || std::abs(c.y) > 2.0f || alpha < 1.0f / 255.0f) alpha = 0.0f;
            // Expected premultiplied colour over a cleared target.
            const glm::vec4 expected(glm::vec3(stored) * alpha, alpha);
            const glm::vec4 actual = pixels[y * kSize + x];
            for (int k = 0; k < 4; ++k) {
                // The anti-diagonal shared by the two triangles is blended once.
                ASSERT_NEAR(actual[k], expected[k], 2e-5f) << "pixel " << x << ", " << y << " channel " << k;
            }
        }
    }
}

TEST_F(SplatPassTest, LaterSplatsGoBehindTheEarlierOnes) {
    auto target = MakeTarget(mDevice, kSize, kSize);
    // Axes of 400 pixels: the weight is 1 to within 1e-5 over the target.
    mParameters.Common().debug_startSplatIndex = 1;  // the debug range does not restrict the draw
    mParameters.Common().debug_splatsCount = 0;
    mDrawInfo.mPackedParameters = &mParameters.Packed();
    // Both splats cover the target. Blending behind: the first gives (0.5, 0, 0, 0.5); the second
    // adds its premultiplied (0, 0.5, 0, 0.5) times 1 − 0.5, giving green 0.25 and alpha 0.75.
    Draw({Splat(16, 16, {400, 0}, {0, 400}, {1, 0, 0, 0.5f}), Splat(16, 16, {400, 0}, {0, 400}, {0, 1, 0, 0.5f})},
         *target);
    const glm::vec4 centre = ReadPixels(mDevice, *target)[16 * kSize + 16];
    EXPECT_NEAR(centre.a, 0.75f, 1e-4f);
    EXPECT_NEAR(centre.r, 0.5f, 1e-4f);   // the first
    EXPECT_NEAR(centre.g, 0.25f, 1e-4f);  // half its weight behind it
    EXPECT_EQ(centre.b, 0.0f);
}

TEST_F(SplatPassTest, CulledAndDepthClippedSplatsDrawNothingAfterTheClear) {
    auto target = MakeTarget(mDevice, kSize, kSize);
    // This first draw leaves a visible splat, so the all-zero result below also shows the second
    // draw clears the target first.
    Draw({Splat(16, 16, {4, 0}, {0, 4}, {1, 1, 1, 1})}, *target);
    SplatViewData behind = Splat(16, 16, {4, 0}, {0, 4}, {1, 1, 1, 1});
    // Records with w of 0 or −1 must produce nothing.
    behind.pos.w = 0.0f;
    SplatViewData negative = behind;
    negative.pos.w = -1.0f;
    SplatViewData nearClipped = Splat(16, 16, {4, 0}, {0, 4}, {1, 1, 1, 1});
    nearClipped.pos.z = -0.01f;  // the four corners share z: the whole quad goes
    SplatViewData farClipped = nearClipped;
    // With w = 1, depth 1.01 lies past the far plane just as −0.01 lies before the near one.
    farClipped.pos.z = 1.01f;
    Draw({behind, negative, nearClipped, farClipped}, *target);
    for (const glm::vec4& pixel : ReadPixels(mDevice, *target)) {
        ASSERT_EQ(pixel, glm::vec4(0.0f));
    }
}

TEST_F(SplatPassTest, ViewportIsTheDrawingsSizeAndTheRestOfTheTargetIsCleared) {
    auto target = MakeTarget(mDevice, 48, 40);
    // The second splat at x = 40 maps to clip x = 1.5, outside the 32-pixel viewport, so it must
    // not reach columns 32 to 47.
    Draw({Splat(16, 16, {2, 0}, {0, 2}, {1, 1, 1, 1}), Splat(40, 16, {2, 0}, {0, 2}, {1, 1, 1, 1})}, *target);
    const std::vector<glm::vec4> pixels = ReadPixels(mDevice, *target);
    // Pixel (15, 15) is half a pixel from the first centre per axis with axes of 2: |c|² = 0.125
    // and alpha ≈ 0.88.
    EXPECT_GT(pixels[15 * 48 + 15].a, 0.5f);  // placed in the 32 × 32 viewport at the top left
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 48; ++x) {
            if (x >= kSize || y >= kSize) {
                ASSERT_EQ(pixels[y * 48 + x], glm::vec4(0.0f)) << x << ", " << y;
            }
        }
    }
}

TEST_F(SplatPassTest, BoxesVariantDrawsNothingAndFailsNothing) {
    auto target = MakeTarget(mDevice, kSize, kSize);
    Draw({Splat(16, 16, {4, 0}, {0, 4}, {1, 0.5f, 0.25f, 0.8f})}, *target);
    const std::vector<glm::vec4> before = ReadPixels(mDevice, *target);
    SplatViewData culled = Splat(10, 10, {4, 0}, {0, 4}, {1, 1, 1, 1});
    culled.pos.w = 0.0f;
    // The boxes draw, with one visible and one culled record, must leave every pixel exactly as
    // the first draw left it.
    Draw({Splat(16, 16, {4, 0}, {0, 4}, {1, 1, 1, 1}), culled}, *target, true);
    EXPECT_EQ(ReadPixels(mDevice, *target), before);
}

TEST_F(SplatPassTest, FillPassWritesEveryPixelPremultipliedWithAlphaOne) {
    constexpr int kWidth = 8, kHeight = 6;
    auto source = MakeTarget(mDevice, kWidth, kHeight, tq::render::Format::R32G32B32A32_FLOAT, "Source");
    std::vector<glm::vec4> texels(kWidth * kHeight);
    // Red ramps up by i/48, blue ramps down, and alpha cycles through 0, 0.25, 0.5, 0.75 and 1
    // with i % 5.
    for (int i = 0; i < kWidth * kHeight; ++i) texels[i] = {i / 48.0f, 0.5f, 1.0f - i / 48.0f, (i % 5) / 4.0f};
    // Elements of 16 bytes, one RGBA32F texel each.
    Buffer upload(mDevice, "SourceTexels", 16, tq::render::ResourceHeapType::Upload, 3, tq::render::BufferFlags::None);
    upload.CreateIfRequred(texels.size());
    std::memcpy(upload.DoMap(), texels.data(), texels.size() * 16);
    upload.Unmap();
    {
        auto list = Queue().CreateCommandList("Upload");
        auto copy = list->CreateCopyCommandEncoder();
        copy->CopyToTextureFromBuffer(*source, {}, upload.GetBuffer(), 0);
        copy->EndEncoding();
        Queue().ExecuteAndWait(*list);
    }
    tq::render::SamplerDescription linear;
    auto sampler = mDevice.CreateSampler("LinearSampler", linear);
    // One sampler slot; the linear sampler's view goes at index 0.
    auto samplerRange = mDevice.GetCurrentThreadContext().mSamplerHeap->GetDescriptorRange(1);
    mDevice.CreateSamplerView(*samplerRange, 0, *sampler);

    // The target's contents are undefined before the pass (the test build fills them with 0xCD).
    auto target = MakeTarget(mDevice, kWidth, kHeight);
    FillBackgroundPass fill(mDevice);
    auto list = Queue().CreateCommandList("Fill");
    fill.Render(*list, *source, *samplerRange, *target);
    Queue().ExecuteAndWait(*list);
    const std::vector<glm::vec4> pixels = ReadPixels(mDevice, *target);
    for (int i = 0; i < kWidth * kHeight; ++i) {
        // Pixel centres sample their own texel (to the rounding of the interpolated coordinate).
        const glm::vec4 t = texels[i];
        // Colour is premultiplied by the source alpha and output alpha is 1: texel 7 has alpha 0.5
        // and red 7/48, so red is expected as about 0.0729.
        const glm::vec4 expected(glm::vec3(t) * t.a, 1.0f);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(pixels[i][k], expected[k], 1e-5f) << "pixel " << i;
        EXPECT_EQ(pixels[i].a, 1.0f);
    }
}

}  // namespace
