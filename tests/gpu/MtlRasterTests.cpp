// The stand-in's rasteriser: coverage rules, interpolation, clipping, blending order and
// refusals, on tiny targets with hand-computed values.

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include <gmock/gmock.h>
#include <tbb/global_control.h>

#include "ProgramTestSupport.h"
#include "exec/Coverage.h"
#include "exec/DrawState.h"
#include "exec/Setup.h"
#include "exec/VertexFetch.h"

namespace program_test {
namespace {

using ::testing::HasSubstr;

// Edge length in pixels of the square targets that Draw creates. Clip, the expected-coverage loops
// and texel indexing as y * kSize + x all assume it.
constexpr uint32_t kSize = 32;

// Clip position of a point given in pixels of a kSize × kSize target.
glm::vec4 Clip(float x, float y, float z = 0.5f, float w = 1.0f) {
    // Maps pixel coordinates with y growing downwards to clip space, then scales by w so the
    // perspective divide lands back on the same pixel. For example, (8, 8) becomes (-0.5, 0.5),
    // and with w = 4 it becomes (-2, 2, 2, 4).
    return {(x / kSize * 2.0f - 1.0f) * w, (1.0f - y / kSize * 2.0f) * w, z * w, w};
}

// Fixture whose helpers chain ProgramTest's MakePipeline, MakeTarget, MakeBuffer, RunRender and
// ReadTexels. Positions go in vertex buffer slot 0 and per-vertex colours in slot 1, for the
// pipelines these tests build.
class RasterTest : public ProgramTest {
protected:
    // Draws `positions` (with one colour each) into a new target and returns its texels.
    std::vector<glm::vec4> Draw(mtl::RenderPipelineDescriptor descriptor, mtl::PrimitiveType type,
                                const std::vector<glm::vec4>& positions, const std::vector<glm::vec4>& colours,
                                mtl::PixelFormat format = mtl::PixelFormat::RGBA32Float) {
        // The attachment format is written into the descriptor before the pipeline is made. A
        // pipeline whose colour format differs from the target's fails the command buffer, as
        // MismatchesAndRefusedFeaturesFailTheBuffer checks.
        descriptor.colorAttachments[0].pixelFormat = format;
        auto pipeline = MakePipeline(descriptor);
        auto target = MakeTarget(kSize, kSize, format);
        auto positionBuffer = MakeBuffer(positions);
        auto colourBuffer = MakeBuffer(colours);
        auto done = RunRender(Pass(*target), [&](mtl::RenderCommandEncoder& encoder) {
            encoder.setRenderPipelineState(pipeline.get());
            encoder.setVertexBuffer(positionBuffer.get(), 0, 0);
            encoder.setVertexBuffer(colourBuffer.get(), 0, 1);
            // The vertex count comes from `positions`, so `colours` must have at least as many
            // entries as there are positions.
            encoder.drawPrimitives(type, 0, positions.size());
        });
        // EXPECT rather than ASSERT, so the texels are still read back and returned after a failed
        // buffer, with the error text attached to the failure.
        EXPECT_EQ(done->status(), mtl::CommandBufferStatus::Completed) << ErrorText(*done);
        return ReadTexels(*target);
    }

    // One/One blending adds every fragment to what is already there. A pixel shaded twice by
    // colour 1 then reads 2 instead of 1, which is how the coverage tests detect overlap.
    mtl::RenderPipelineDescriptor Additive(std::string_view library = "Positions") {
        auto descriptor = PipelineDescriptor(library, mtl::PixelFormat::RGBA32Float);
        SetBlend(descriptor, mtl::BlendFactor::One, mtl::BlendFactor::One);
        return descriptor;
    }
};

TEST_F(RasterTest, AdditiveFanCoversEveryPixelOnce) {
    // Each offset shifts the shared centre, and with it every spoke, off the pixel grid. The
    // shared edges then cross pixel centres at different sub-pixel positions.
    for (const float offset : {0.0f, 0.125f, 0.5f, 0.75f}) {
        // A fan of 12 triangles around a centre, as a triangle list.
        const glm::vec2 centre(15.5f + offset, 16.0f + offset);
        std::vector<glm::vec4> positions;
        for (int i = 0; i < 12; ++i) {
            // Consecutive spoke angles. Triangle i ends on the same spoke that triangle i + 1
            // starts on, so every interior edge is shared by exactly two triangles of the list.
            const float a0 = float(i) * 0.5235988f, a1 = float(i + 1) * 0.5235988f;
            positions.push_back(Clip(centre.x, centre.y));
            positions.push_back(Clip(centre.x + 11.3f * std::cos(a0), centre.y + 11.3f * std::sin(a0)));
            positions.push_back(Clip(centre.x + 11.3f * std::cos(a1), centre.y + 11.3f * std::sin(a1)));
        }
        const auto texels = Draw(Additive(), mtl::PrimitiveType::Triangle, positions,
                                 std::vector<glm::vec4>(positions.size(), glm::vec4(1, 0, 0, 1)));
        int covered = 0;
        for (const glm::vec4& texel : texels) {
            // With additive blending and red 1, any value other than 0 or 1 means a pixel on a
            // shared edge was shaded by both of its triangles.
            ASSERT_TRUE(texel.r == 0.0f || texel.r == 1.0f) << "offset " << offset << ": " << texel.r;
            covered += texel.r == 1.0f;
        }
        // The expected count is the fan's area in pixels, 12 · ½ · 11.3² · sin(step) = 12 · 0.5 ·
        // 127.69 · 0.5 ≈ 383. The tolerance of 20 absorbs the outer rim, but a dropped shared edge
        // would still show.
        EXPECT_NEAR(covered, 12 * 0.5 * 11.3 * 11.3 * std::sin(0.5235988), 20) << offset;
    }
}

TEST_F(RasterTest, StripQuadFollowsTheTopLeftRule) {
    for (const float offset : {0.0f, 0.25f, 0.5f, 0.75f}) {
        // At offset 0 the pixel centres inside are columns 3 to 19 and rows 4 to 8. At offset 0.5,
        // x0 = 3.5 sits exactly on pixel 3's centre and x1 = 21 takes in column 20.
        const float x0 = 3.0f + offset, y0 = 4.0f + offset, x1 = 20.5f + offset, y1 = 9.0f + offset;
        // Strip order is top-left, top-right, bottom-left, bottom-right. The two triangles share
        // the top-right to bottom-left diagonal, where additive blending would reveal a double
        // hit.
        const std::vector<glm::vec4> strip = {Clip(x0, y0), Clip(x1, y0), Clip(x0, y1), Clip(x1, y1)};
        const auto texels = Draw(Additive(), mtl::PrimitiveType::TriangleStrip, strip,
                                 std::vector<glm::vec4>(4, glm::vec4(1, 0, 0, 1)));
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
                // At offset 0.5 the bottom edge y1 = 9.5 passes through row 9's centres, and the
                // strict < leaves that row unlit while the left edge's centres count.
                const bool inside = cx >= x0 && cx < x1 && cy >= y0 && cy < y1;  // left and top edges own
                ASSERT_EQ(texels[y * kSize + x].r, inside ? 1.0f : 0.0f) << offset << " at " << x << ", " << y;
            }
        }
    }
}

// A strip quad on whole pixels whose varyings 0 and 1 are the corners' screen positions is shaded
// by the fragment program's texel-row form, over exactly the pixels the rasteriser would cover
// (additive blending would show a pixel shaded twice); any other quad goes through the rasteriser.
TEST_F(RasterTest, PixelAlignedQuadsTakeTheTexelRowForm) {
    // One quad per case. rowForm is what the blue channel must read inside the quad: 1 where the
    // texel-row form shaded it, 0 where the rasteriser did.
    struct Case {
        const char* name;
        float x0, y0, x1, y1;  // pixels
        float varyingShift;    // added to varying 0 at every corner
        bool swapCorners;      // vertices 0 and 3 adjacent instead of opposite
        bool rowForm;
    };
    // Each failing case breaks exactly one condition of the row form: a corner off whole pixels,
    // varying 0 shifted by one pixel away from the screen x, or vertices 2 and 3 exchanged.
    const Case cases[] = {
        {"aligned", 3, 4, 20, 9, 0, false, true},
        {"whole target", 0, 0, 32, 32, 0, false, true},
        {"off the pixel grid", 3.25f, 4, 20.25f, 9, 0, false, false},
        {"varyings elsewhere", 3, 4, 20, 9, 1, false, false},
        {"corners out of strip order", 3, 4, 20, 9, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<glm::vec2> corners = {{c.x0, c.y0}, {c.x1, c.y0}, {c.x0, c.y1}, {c.x1, c.y1}};
        // Exchanging corners 2 and 3 gives the order top-left, top-right, bottom-right,
        // bottom-left. The two strip triangles then no longer tile the rectangle, so only the blue
        // channel is checked for that case.
        if (c.swapCorners) std::swap(corners[2], corners[3]);
        std::vector<glm::vec4> positions, varyings;
        for (const glm::vec2& corner : corners) {
            positions.push_back(Clip(corner.x, corner.y));
            // Varying 0 carries x plus the shift and varying 1 carries y. The zeroed third and
            // fourth components leave blue to the row-form flag.
            varyings.push_back(glm::vec4(corner.x + c.varyingShift, corner.y, 0.0f, 0.0f));
        }
        const auto texels = Draw(Additive("TexelQuad"), mtl::PrimitiveType::TriangleStrip, positions, varyings);
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
                const bool inside = cx >= c.x0 && cx < c.x1 && cy >= c.y0 && cy < c.y1;
                const glm::vec4 expected =
                    !inside ? glm::vec4(0.0f)
                            : glm::vec4(std::floor(cx + c.varyingShift), float(y), c.rowForm ? 1.0f : 0.0f, 1.0f);
                // With the corners exchanged, coverage no longer matches `inside`, so only the
                // absence of the row form is asserted, at every pixel.
                if (c.swapCorners) {
                    ASSERT_EQ(texels[y * kSize + x].b, 0.0f) << x << ", " << y;
                } else {
                    ASSERT_EQ(texels[y * kSize + x], expected) << x << ", " << y;
                }
            }
        }
    }
}

// One blend case: the two factors, the operation, the colour the fragment produces, the colour the
// target is cleared to, and the expected blended texel.
struct BlendCase {
    mtl::BlendFactor source;
    mtl::BlendFactor destination;
    mtl::BlendOperation operation;
    glm::vec4 sourceColour;
    glm::vec4 destinationColour;
    glm::vec4 expected;
};

TEST_F(RasterTest, BlendFactorsAndOperations) {
    using F = mtl::BlendFactor;
    using O = mtl::BlendOperation;
    // All values are small binary fractions, so every product and sum in the cases is exact in
    // float and EXPECT_FLOAT_EQ can compare them directly.
    const glm::vec4 s(0.5f, 0.25f, 1.0f, 0.5f), d(0.25f, 0.5f, 0.5f, 0.75f);
    // The expectations apply each factor to alpha as well as to colour, for example s * s gives
    // alpha 0.25. Tracing red: the Subtract case gives 0.5 · 0.5 − 0.25 = 0, and the
    // DestinationAlpha case gives 0.5 · 0.75 + 0.25 · 0.25 = 0.4375.
    const BlendCase cases[] = {
        {F::Zero, F::One, O::Add, s, d, d},
        {F::One, F::Zero, O::Add, s, d, s},
        {F::SourceColor, F::Zero, O::Add, s, d, s * s},
        {F::OneMinusSourceColor, F::One, O::Add, s, d, s * (1.0f - s) + d},
        {F::SourceAlpha, F::One, O::Subtract, s, d, s * 0.5f - d},
        {F::OneMinusSourceAlpha, F::One, O::ReverseSubtract, s, d, d - s * 0.5f},
        {F::DestinationColor, F::Zero, O::Add, s, d, s * d},
        {F::OneMinusDestinationColor, F::Zero, O::Add, s, d, s * (1.0f - d)},
        {F::DestinationAlpha, F::OneMinusDestinationAlpha, O::Add, s, d, s * 0.75f + d * 0.25f},
        {F::Zero, F::Zero, O::Min, s, d, glm::min(s, d)},  // min and max ignore the factors
        {F::Zero, F::Zero, O::Max, s, d, glm::max(s, d)},
    };
    for (const BlendCase& c : cases) {
        auto descriptor = PipelineDescriptor("Positions", mtl::PixelFormat::RGBA32Float);
        SetBlend(descriptor, c.source, c.destination, c.operation);
        auto pipeline = MakePipeline(descriptor);
        auto target = MakeTarget(4, 4, mtl::PixelFormat::RGBA32Float);
        // This oversized triangle contains the whole clip square from −1 to 1, so each pixel of
        // the 4 × 4 target is shaded exactly once.
        auto positions = MakeBuffer(std::vector<glm::vec4>{{-1, 1, 0, 1}, {3, 1, 0, 1}, {-1, -3, 0, 1}});
        auto colours = MakeBuffer(std::vector<glm::vec4>(3, c.sourceColour));
        const glm::vec4 dc = c.destinationColour;
        // The clear colour becomes the destination that the blend reads, because the pass clears
        // before the single draw.
        RunRender(Pass(*target, mtl::LoadAction::Clear, {dc.r, dc.g, dc.b, dc.a}), [&](mtl::RenderCommandEncoder& e) {
            e.setRenderPipelineState(pipeline.get());
            e.setVertexBuffer(positions.get(), 0, 0);
            e.setVertexBuffer(colours.get(), 0, 1);
            e.drawPrimitives(mtl::PrimitiveType::Triangle, 0, 3);
        });
        // Texel 5 is pixel (1, 1), an interior pixel well inside the triangle.
        const glm::vec4 result = ReadTexels(*target)[5];
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(result[k], c.expected[k]) << "factors " << int(c.source) << ", " << int(c.destination)
                                                      << " operation " << int(c.operation) << " channel " << k;
        }
    }
}

// Each factor reads only the value it names, so a non-finite channel stays in its channel.
TEST_F(RasterTest, NonFiniteChannelsBlendOnlyIntoThemselves) {
    using F = mtl::BlendFactor;
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        F source;
        F destination;
        mtl::PixelFormat format;
        glm::vec4 sourceColour;
        glm::vec4 destinationColour;
        glm::vec4 expected;
    };
    // The second case traces, per channel, s · (1 − 0.5) + d: red 0.25 + ∞ = ∞, green 0.125 + 0.5
    // = 0.625, alpha 0.25 + 0.5 = 0.75. Reading a different channel's ∞ would have spoilt the
    // others.
    const Case cases[] = {
        {F::One, F::Zero, mtl::PixelFormat::RGBA32Float, {1, 0.5f, 0.25f, inf}, {0.25f, 0.5f, 0.5f, 0.75f},
         {1, 0.5f, 0.25f, inf}},
        // Behind, over a half pixel whose red saturated to infinity.
        {F::OneMinusDestinationAlpha, F::One, mtl::PixelFormat::RGBA16Float, {0.5f, 0.25f, 0, 0.5f},
         {inf, 0.5f, 0.25f, 0.5f}, {inf, 0.625f, 0.25f, 0.75f}},
        {F::One, F::OneMinusSourceAlpha, mtl::PixelFormat::RGBA32Float, {inf, 0.5f, 0, 0.5f}, {0.25f, 0.5f, 1, 1},
         {inf, 0.75f, 0.5f, 1}},
    };
    for (const Case& c : cases) {
        // The "BufferColour" pipeline takes the fragment colour from fragment buffer 0, bound
        // below. This lets a non-finite colour reach the blend directly.
        auto descriptor = PipelineDescriptor("BufferColour", c.format);
        SetBlend(descriptor, c.source, c.destination);
        auto pipeline = MakePipeline(descriptor);
        auto target = MakeTarget(2, 2, c.format);
        auto positions = MakeBuffer(std::vector<glm::vec4>{{-1, 1, 0, 1}, {3, 1, 0, 1}, {-1, -3, 0, 1}});
        auto colour = MakeBuffer(std::vector<glm::vec4>{c.sourceColour});
        const glm::vec4 d = c.destinationColour;
        auto done = RunRender(Pass(*target, mtl::LoadAction::Clear, {d.r, d.g, d.b, d.a}), [&](mtl::RenderCommandEncoder& e) {
            e.setRenderPipelineState(pipeline.get());
            e.setVertexBuffer(positions.get(), 0, 0);
            // The positions are bound again in slot 1 so that slot is filled. The colour that is
            // blended comes from fragment buffer 0.
            e.setVertexBuffer(positions.get(), 0, 1);
            e.setFragmentBuffer(colour.get(), 0, 0);
            e.drawPrimitives(mtl::PrimitiveType::Triangle, 0, 3);
        });
        ASSERT_EQ(done->status(), mtl::CommandBufferStatus::Completed) << ErrorText(*done);
        // Texel 0 lies inside the full-target triangle. Comparing the vec4 with EXPECT_EQ works
        // for infinities, since ∞ == ∞ holds.
        EXPECT_EQ(ReadTexels(*target)[0], c.expected) << "factors " << int(c.source) << ", " << int(c.destination);
    }
}

TEST_F(RasterTest, TextBlendAndBlendingBehind) {
    // Colour "over" with alpha one / one minus source alpha: (1, 0, 0, 0.5) over (0, 0, 1, 1).
    auto over = PipelineDescriptor("Positions", mtl::PixelFormat::RGBA16Float);
    SetBlend(over, mtl::BlendFactor::SourceAlpha, mtl::BlendFactor::OneMinusSourceAlpha);
    // Set after SetBlend so that alpha uses One. This gives 0.5 + 1 · (1 − 0.5) = 1 instead of the
    // 0.75 that SourceAlpha would produce.
    over.colorAttachments[0].sourceAlphaBlendFactor = mtl::BlendFactor::One;
    const std::vector<glm::vec4> triangle = {{-1, 1, 0, 1}, {3, 1, 0, 1}, {-1, -3, 0, 1}};
    auto pipeline = MakePipeline(over);
    auto target = MakeTarget(2, 2, mtl::PixelFormat::RGBA16Float);
    auto positions = MakeBuffer(triangle);
    auto red = MakeBuffer(std::vector<glm::vec4>(3, {1, 0, 0, 0.5f}));
    RunRender(Pass(*target, mtl::LoadAction::Clear, {0, 0, 1, 1}), [&](mtl::RenderCommandEncoder& e) {
        e.setRenderPipelineState(pipeline.get());
        e.setVertexBuffer(positions.get(), 0, 0);
        e.setVertexBuffer(red.get(), 0, 1);
        e.drawPrimitives(mtl::PrimitiveType::Triangle, 0, 3);
    });
    // The colour traces as 1 · 0.5 + 0 · 0.5 for red and 0 + 1 · 0.5 for blue, with alpha 1 from
    // the line above.
    EXPECT_EQ(ReadTexels(*target)[0], glm::vec4(0.5f, 0, 0.5f, 1));

    // Two premultiplied α 0.5 layers blended behind: α 0.75, the first drawn weighs twice.
    auto behind = PipelineDescriptor("Positions", mtl::PixelFormat::RGBA16Float);
    SetBlend(behind, mtl::BlendFactor::OneMinusDestinationAlpha, mtl::BlendFactor::One);
    auto behindPipeline = MakePipeline(behind);
    auto first = MakeBuffer(std::vector<glm::vec4>(3, {0.5f, 0, 0, 0.5f}));
    auto second = MakeBuffer(std::vector<glm::vec4>(3, {0, 0.5f, 0, 0.5f}));
    // The expectation below holds only if this pass starts from zero. The previous result, with
    // alpha 1, would make OneMinusDestinationAlpha zero and hide both layers.
    RunRender(Pass(*target), [&](mtl::RenderCommandEncoder& e) {
        e.setRenderPipelineState(behindPipeline.get());
        e.setVertexBuffer(positions.get(), 0, 0);
        e.setVertexBuffer(first.get(), 0, 1);
        e.drawPrimitives(mtl::PrimitiveType::Triangle, 0, 3);
        e.setVertexBuffer(second.get(), 0, 1);
        // The second draw must see the first draw's result. First, (0.5, 0, 0, 0.5) · (1 − 0) is
        // written. Then (0, 0.5, 0, 0.5) · (1 − 0.5) is added, giving (0.5, 0.25, 0, 0.75).
        e.drawPrimitives(mtl::PrimitiveType::Triangle, 0, 3);
    });
    EXPECT_EQ(ReadTexels(*target)[3], glm::vec4(0.5f, 0.25f, 0, 0.75f));
}

// Thousands of overlapping instanced quads blended "over" into RGBA16Float, against a plain
// sequential loop that rounds to half after every blend.
TEST_F(RasterTest, InstancedQuadsMatchASequentialLoopAtAnyParallelism) {
    constexpr uint32_t kTarget = 200;
    constexpr uint32_t kQuads = 3000;
    // A fixed seed makes the quads, and therefore the reference image, the same on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<test_programs::Quad> quads(kQuads);
    struct PixelQuad { int x0, y0, x1, y1; };
    std::vector<PixelQuad> pixelQuads(kQuads);
    for (uint32_t i = 0; i < kQuads; ++i) {
        // Corners on whole pixels so that the loop below knows the covered pixels exactly.
        const int x0 = int(unit(random) * 190), y0 = int(unit(random) * 190);
        // x0 is at most 189 and a side is 1 to 40 pixels, so x1 can reach 229. The overhang past
        // the 200-pixel target is cut off by the clamps in the reference loop and by clipping in
        // the renderer.
        const int x1 = x0 + 1 + int(unit(random) * 40), y1 = y0 + 1 + int(unit(random) * 40);
        pixelQuads[i] = {x0, y0, x1, y1};
        // Pixel to clip for one axis, with y flipped because the target's rows run downwards. For
        // example, pixel 50 maps to x −0.5 and y 0.5.
        auto toClip = [](int p, bool flip) { return flip ? 1.0f - 2.0f * float(p) / kTarget : 2.0f * float(p) / kTarget - 1.0f; };
        quads[i].rect = {toClip(x0, false), toClip(y0, true), toClip(x1, false), toClip(y1, true)};
        quads[i].colour = {unit(random), unit(random), unit(random), unit(random)};
    }
    std::vector<glm::vec4> expected(kTarget * kTarget, glm::vec4(0));
    const auto* codec = mtl::exec::FindTexelCodec(mtl::PixelFormat::RGBA16Float);
    // Quads are applied in instance order, because "over" is not commutative. The renderer must
    // reproduce this order at each pixel, whatever its threads do.
    for (uint32_t i = 0; i < kQuads; ++i) {
        const glm::vec4 s = quads[i].colour;
        for (int y = pixelQuads[i].y0; y < std::min<int>(pixelQuads[i].y1, kTarget); ++y) {
            for (int x = pixelQuads[i].x0; x < std::min<int>(pixelQuads[i].x1, kTarget); ++x) {
                glm::vec4& d = expected[y * kTarget + x];
                // Colour uses source alpha and one minus source alpha, while alpha uses One for
                // the source, matching the pipeline set up further down.
                glm::vec4 blended = s * s.a + d * (1.0f - s.a);
                blended.a = s.a + d.a * (1.0f - s.a);
                std::byte stored[8];
                codec->writeFloat(&blended, stored, 1);
                // A round trip through the RGBA16Float codec after each blend rounds the value to
                // what the target stores, so the reference can be compared bit for bit.
                codec->readFloat(stored, &d, 1);
            }
        }
    }

    auto descriptor = PipelineDescriptor("Quads", mtl::PixelFormat::RGBA16Float);
    SetBlend(descriptor, mtl::BlendFactor::SourceAlpha, mtl::BlendFactor::OneMinusSourceAlpha);
    descriptor.colorAttachments[0].sourceAlphaBlendFactor = mtl::BlendFactor::One;
    auto pipeline = MakePipeline(descriptor);
    auto quadBuffer = MakeBuffer(quads);
    // Six indices form two triangles from each instance's four corners. The same index buffer is
    // reused for all kQuads instances.
    auto indices = MakeBuffer(std::vector<uint16_t>{0, 1, 2, 1, 3, 2});
    auto render = [&] {
        auto target = MakeTarget(kTarget, kTarget, mtl::PixelFormat::RGBA16Float);
        auto done = RunRender(Pass(*target), [&](mtl::RenderCommandEncoder& e) {
            e.setRenderPipelineState(pipeline.get());
            e.setVertexBuffer(quadBuffer.get(), 0, 0);
            // The call passes 6 indices of type UInt16 starting at offset 0, kQuads instances, and
            // a base vertex and base instance of 0.
            e.drawIndexedPrimitives(mtl::PrimitiveType::Triangle, 6, mtl::IndexType::UInt16, indices.get(), 0, kQuads, 0,
                                    0);
        });
        EXPECT_EQ(done->status(), mtl::CommandBufferStatus::Completed) << ErrorText(*done);
        return ReadTexels(*target);
    };
    std::vector<glm::vec4> single;
    {
        // Limits TBB to one thread only while this object lives. It is destroyed at the closing
        // brace, so the second render runs with the default parallelism.
        tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
        single = render();
    }
    const std::vector<glm::vec4> parallel = render();
    ASSERT_EQ(single.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Both renders must equal the reference exactly, so any reordering of blends at a pixel
        // between threads would show as a rounding difference.
        ASSERT_EQ(single[i], expected[i]) << "pixel " << i % kTarget << ", " << i / kTarget;
        ASSERT_EQ(parallel[i], expected[i]) << "pixel " << i % kTarget << ", " << i / kTarget;
    }
}

TEST_F(RasterTest, VaryingsArePerspectiveCorrect) {
    // Clip multiplies by w, so after the divide the corners sit at pixels (2, 2), (30, 4) and (6,
    // 30), with w = 1, 4 and 2.
    const glm::vec4 a = Clip(2, 2, 0.5f, 1.0f), b = Clip(30, 4, 0.5f, 4.0f), c = Clip(6, 30, 0.5f, 2.0f);
    const std::vector<glm::vec4> colours = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    const auto texels = Draw(PipelineDescriptor("Positions", mtl::PixelFormat::RGBA32Float),
                             mtl::PrimitiveType::Triangle, {a, b, c}, colours);
    // Screen-space barycentrics weighted by 1/w.
    const glm::dvec2 pa(2, 2), pb(30, 4), pc(6, 30);
    auto cross = [](glm::dvec2 u, glm::dvec2 v) { return u.x * v.y - u.y * v.x; };
    // Twice the signed area of the screen triangle. Dividing each sub-triangle's cross product by
    // it gives barycentrics that sum to 1 inside.
    const double area = cross(pb - pa, pc - pa);
    int checked = 0;
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            const glm::dvec2 p(x + 0.5, y + 0.5);
            const double la = cross(pb - p, pc - p) / area, lb = cross(pc - p, pa - p) / area, lc = 1.0 - la - lb;
            // Pixels within 1 % of an edge are skipped, so whether the rasteriser covers them
            // plays no part.
            if (la < 0.01 || lb < 0.01 || lc < 0.01) continue;  // well inside only
            // The perspective-correct weight of a vertex is (λ / w) / Σ(λ / w). At the centroid, q
            // = (1 + 0.25 + 0.5) / 3 ≈ 0.583, so red ≈ 0.143 and green ≈ 0.286 rather than the
            // screen-space value of 1/3.
            const double q = la / 1.0 + lb / 4.0 + lc / 2.0;
            const glm::vec4 texel = texels[y * kSize + x];
            EXPECT_NEAR(texel.r, (lb / 4.0) / q, 1e-5) << x << ", " << y;
            EXPECT_NEAR(texel.g, (lc / 2.0) / q, 1e-5) << x << ", " << y;
            ++checked;
        }
    }
    // This ensures the comparisons actually ran on a meaningful number of interior pixels.
    EXPECT_GT(checked, 100);
}

TEST_F(RasterTest, PrimitivesCrossingTheNearPlaneDrawOnlyInFront) {
    // z runs from −0.5 at x = 0 to 0.5 at x = 32: only pixels right of x = 16 are in front.
    const std::vector<glm::vec4> triangle = {Clip(0, 0, -0.5f), Clip(32, 0, 0.5f), Clip(0, 64, -0.5f),
                                             Clip(32, 0, 0.5f), Clip(32, 64, 0.5f), Clip(0, 64, -0.5f)};
    const auto filled = Draw(PipelineDescriptor("Positions", mtl::PixelFormat::RGBA32Float),
                             mtl::PrimitiveType::Triangle, triangle, std::vector<glm::vec4>(6, glm::vec4(1)));
    // The line's z runs from −1 to 1, so it also changes sign at x = 16. It lies on row 10's
    // centre line, so it lights row 10.
    const std::vector<glm::vec4> line = {Clip(0, 10.5f, -1.0f), Clip(32, 10.5f, 1.0f)};
    const auto lined = Draw(PipelineDescriptor("Positions", mtl::PixelFormat::RGBA32Float), mtl::PrimitiveType::Line,
                            line, std::vector<glm::vec4>(2, glm::vec4(1)));
    for (uint32_t x = 0; x < kSize; ++x) {
        // Row 5 lies inside both triangles' span. Only the z < 0 side is dropped, and the rest of
        // each primitive still draws.
        EXPECT_EQ(filled[5 * kSize + x].a, x >= 16 ? 1.0f : 0.0f) << x;
        EXPECT_EQ(lined[10 * kSize + x].a, x >= 16 ? 1.0f : 0.0f) << x;
    }
}

TEST_F(RasterTest, NonFinitePositionsDropOnlyTheirPrimitive) {
    const float nan = std::nanf("");
    // The first triangle has a NaN x on one corner. The second, at pixels (16, 16), (32, 16) and
    // (16, 32), is entirely finite.
    const std::vector<glm::vec4> triangles = {Clip(0, 0), Clip(16, 0), {nan, 0, 0, 1},
                                              Clip(16, 16), Clip(32, 16), Clip(16, 32)};
    const auto texels = Draw(PipelineDescriptor("Positions", mtl::PixelFormat::RGBA32Float),
                             mtl::PrimitiveType::Triangle, triangles, std::vector<glm::vec4>(6, glm::vec4(1)));
    // Pixel (4, 1) sits beside the first triangle's two finite corners, so it must stay empty once
    // that triangle is dropped.
    EXPECT_EQ(texels[1 * kSize + 4].a, 0.0f);
    // Pixel (18, 18) has its centre (18.5, 18.5) inside the second triangle, since 37 < 48 on its
    // x + y = 48 edge.
    EXPECT_EQ(texels[18 * kSize + 18].a, 1.0f);
}

TEST_F(RasterTest, NothingLandsOutsideAViewportSmallerThanTheScissor) {
    auto pipeline = MakePipeline(PipelineDescriptor("Positions", mtl::PixelFormat::RGBA32Float));
    auto target = MakeTarget(kSize, kSize, mtl::PixelFormat::RGBA32Float);
    // A triangle far larger than the viewport.
    auto positions = MakeBuffer(std::vector<glm::vec4>{{-5, 5, 0, 1}, {5, 5, 0, 1}, {0, -5, 0, 1}});
    auto colours = MakeBuffer(std::vector<glm::vec4>(3, glm::vec4(1)));
    RunRender(Pass(*target), [&](mtl::RenderCommandEncoder& e) {
        e.setRenderPipelineState(pipeline.get());
        // The viewport has its origin at (4, 6), a size of 10 × 12 and a depth range of 0 to 1.
        // The scissor spans the whole target, so only the viewport can limit what the oversized
        // triangle lights.
        e.setViewport({4, 6, 10, 12, 0, 1});
        e.setScissorRect({0, 0, kSize, kSize});
        e.setVertexBuffer(positions.get(), 0, 0);
        e.setVertexBuffer(colours.get(), 0, 1);
        e.drawPrimitives(mtl::PrimitiveType::Triangle, 0, 3);
    });
    const auto texels = ReadTexels(*target);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            // The covered pixels are columns 4 to 13 and rows 6 to 17, exactly the viewport's
            // extent.
            const bool inside = x >= 4 && x < 14 && y >= 6 && y < 18;
            ASSERT_EQ(texels[y * kSize + x].a, inside ? 1.0f : 0.0f) << x << ", " << y;
        }
    }
}

TEST_F(RasterTest, LineStripsRestartPerInstanceAndLightJointsOnce) {
    // 2-vertex strips × 3 instances: three separate segments, nothing between them.
    auto descriptor = PipelineDescriptor("InstancedPositions", mtl::PixelFormat::RGBA32Float);
    SetBlend(descriptor, mtl::BlendFactor::One, mtl::BlendFactor::One);
    auto pipeline = MakePipeline(descriptor);
    auto target = MakeTarget(kSize, kSize, mtl::PixelFormat::RGBA32Float);
    auto positions = MakeBuffer(std::vector<glm::vec4>{Clip(2, 2.5f), Clip(20, 2.5f)});
    auto colours = MakeBuffer(std::vector<glm::vec4>(2, glm::vec4(1)));
    // Per-instance clip offsets in slot 2. Each −0.5 in clip y is 8 pixels on a 32-pixel target,
    // so the segments lie on rows 2, 10 and 18.
    auto offsets = MakeBuffer(std::vector<glm::vec4>{{0, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, -1.0f, 0, 0}});
    RunRender(Pass(*target), [&](mtl::RenderCommandEncoder& e) {
        e.setRenderPipelineState(pipeline.get());
        e.setVertexBuffer(positions.get(), 0, 0);
        e.setVertexBuffer(colours.get(), 0, 1);
        e.setVertexBuffer(offsets.get(), 0, 2);
        // Two vertices, three instances and base instance 0. Each instance is its own two-vertex
        // strip, so no segment joins one instance's end to the next one's start.
        e.drawPrimitives(mtl::PrimitiveType::LineStrip, 0, 2, 3, 0);
    });
    const auto texels = ReadTexels(*target);
    int lit = 0;
    for (const glm::vec4& texel : texels) lit += texel.a > 0.0f;
    // Each segment from x = 2 to x = 20 lights the 18 pixels 2 to 19. The pixel holding the end
    // point is left unlit, so three segments light 54 pixels.
    EXPECT_EQ(lit, 3 * 18);
    for (uint32_t row : {2u, 10u, 18u}) EXPECT_EQ(texels[row * kSize + 5].a, 1.0f) << row;

    // A polyline with joints at sub-pixel positions, α 0.3 added: any double hit would show 0.6.
    const std::vector<glm::vec4> polyline = {Clip(1.3f, 1.7f), Clip(12.6f, 5.2f), Clip(14.1f, 20.4f),
                                             Clip(29.8f, 27.1f), Clip(3.2f, 30.0f)};
    const auto strip = Draw(Additive(), mtl::PrimitiveType::LineStrip, polyline,
                            std::vector<glm::vec4>(polyline.size(), glm::vec4(0.3f)));
    int stripLit = 0;
    for (const glm::vec4& texel : strip) {
        // With α 0.3 added onto zero, a pixel reads 0.3 exactly once it is lit. Two segments
        // meeting at a joint and both lighting it would make it read 0.6.
        ASSERT_TRUE(texel.a == 0.0f || texel.a == 0.3f) << texel.a;
        stripLit += texel.a > 0.0f;
    }
    // The five-vertex polyline spans well over 60 pixels in total, so this only checks that the
    // strip was not lost.
    EXPECT_GT(stripLit, 60);
}

TEST_F(RasterTest, StageInAttributesConvertTheirFormats) {
    struct Vertex {
        glm::vec4 position;
        uint8_t colour[4];
    };
    const std::vector<Vertex> vertices = {{{-1, 1, 0, 1}, {255, 0, 51, 255}},
                                          {{3, 1, 0, 1}, {255, 0, 51, 255}},
                                          {{-1, -3, 0, 1}, {255, 0, 51, 255}}};
    auto descriptor = PipelineDescriptor("StageIn", mtl::PixelFormat::RGBA32Float);
    // Attribute 0 is Float4 at offset 0 and attribute 1 is UChar4Normalized at offset 16, both
    // read from buffer 25. The stride is sizeof(Vertex), so each vertex's colour bytes follow its
    // position.
    descriptor.vertexDescriptor.attributes[0] = {mtl::VertexFormat::Float4, 0, 25};
    descriptor.vertexDescriptor.attributes[1] = {mtl::VertexFormat::UChar4Normalized, 16, 25};
    descriptor.vertexDescriptor.layouts[25].stride = sizeof(Vertex);
    auto pipeline = MakePipeline(descriptor);
    auto target = MakeTarget(2, 2, mtl::PixelFormat::RGBA32Float);
    auto buffer = MakeBuffer(vertices);
    auto done = RunRender(Pass(*target), [&](mtl::RenderCommandEncoder& e) {
        e.setRenderPipelineState(pipeline.get());
        e.setVertexBuffer(buffer.get(), 0, 25);
        e.drawPrimitives(mtl::PrimitiveType::Triangle, 0, 3);
    });
    ASSERT_EQ(done->status(), mtl::CommandBufferStatus::Completed) << ErrorText(*done);
    // Normalised unsigned bytes divide by 255, so 255 gives 1 and 51 gives 0.2, which yields (1,
    // 0, 0.2, 1) at texel 0.
    EXPECT_EQ(ReadTexels(*target)[0], glm::vec4(1, 0, 0.2f, 1));

    // A stage-in attribute the descriptor leaves out, an odd stride and multisampling are refused.
    mtl::Ref<mtl::Error> error;
    auto missing = PipelineDescriptor("StageIn", mtl::PixelFormat::RGBA32Float);
    missing.vertexDescriptor.attributes[0] = {mtl::VertexFormat::Float4, 0, 25};
    // A refused pipeline comes back empty, and its reason is written to `error`. Each refusal
    // below overwrites the previous error.
    EXPECT_FALSE(mDevice->newRenderPipelineState(missing, &error));
    EXPECT_EQ(error->localizedDescription(),
              "vertex attribute 1 of function \"VSMain\" is missing from the vertex descriptor");
    auto odd = descriptor;
    // The stride 22 is not a multiple of 4, and that alone refuses the otherwise valid descriptor.
    odd.vertexDescriptor.layouts[25].stride = 22;
    EXPECT_FALSE(mDevice->newRenderPipelineState(odd, &error));
    EXPECT_THAT(error->localizedDescription(), HasSubstr("is not a multiple of 4"));
    auto multisampled = descriptor;
    multisampled.rasterSampleCount = 4;
    EXPECT_FALSE(mDevice->newRenderPipelineState(multisampled, &error));
    EXPECT_THAT(error->localizedDescription(), HasSubstr("raster sample count of 4"));
    // The "TooManyVaryings" program is refused on its own, without any change to the default
    // descriptor.
    EXPECT_FALSE(mDevice->newRenderPipelineState(PipelineDescriptor("TooManyVaryings", mtl::PixelFormat::RGBA32Float),
                                                 &error));
    EXPECT_EQ(error->localizedDescription(), "vertex function \"VSMain\" declares 17 varyings, more than the 16 supported");
}

TEST_F(RasterTest, DontCareContentsArePoisoned) {
    auto target = MakeTarget(4, 4, mtl::PixelFormat::RGBA8Unorm);
    // A 4 × 4 RGBA8 target is 64 bytes. Filling it with 0x11 first shows any byte a DontCare load
    // leaves untouched.
    std::memset(target->memory().gpu(), 0x11, 64);
    RunRender(Pass(*target, mtl::LoadAction::DontCare), [](mtl::RenderCommandEncoder&) {});
    // After a DontCare load, even with no draws, every byte holds 0xCD.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(std::to_integer<int>(target->memory().gpu()[i]), 0xCD) << i;
    std::memset(target->memory().gpu(), 0x11, 64);
    RunRender(Pass(*target, mtl::LoadAction::Load), [](mtl::RenderCommandEncoder&) {});
    // A Load pass with no draws keeps the contents, so a byte filled before the pass is still
    // 0x11.
    EXPECT_EQ(std::to_integer<int>(target->memory().gpu()[17]), 0x11);
}

TEST_F(RasterTest, MismatchesAndRefusedFeaturesFailTheBuffer) {
    auto pipeline = MakePipeline(PipelineDescriptor("Positions", mtl::PixelFormat::RGBA32Float));
    auto positions = MakeBuffer(std::vector<glm::vec4>(3, glm::vec4(0, 0, 0, 1)));
    // Both vertex slots are bound before `configure` runs, so each failure comes from the target,
    // the primitive type or whatever `configure` changes. Every call must end in an Error status
    // and returns the error text.
    auto draw = [&](mtl::Texture& target, auto&& configure, mtl::PrimitiveType type = mtl::PrimitiveType::Triangle) {
        auto done = RunRender(Pass(target), [&](mtl::RenderCommandEncoder& e) {
            e.setRenderPipelineState(pipeline.get());
            e.setVertexBuffer(positions.get(), 0, 0);
            e.setVertexBuffer(positions.get(), 0, 1);
            configure(e);
            e.drawPrimitives(type, 0, 3);
        });
        EXPECT_EQ(done->status(), mtl::CommandBufferStatus::Error);
        return ErrorText(*done);
    };
    auto none = [](mtl::RenderCommandEncoder&) {};
    auto halfTarget = MakeTarget(4, 4, mtl::PixelFormat::RGBA16Float);
    // The pipeline was made for RGBA32Float, so a half-float attachment fails the buffer with both
    // format values quoted.
    EXPECT_THAT(draw(*halfTarget, none), HasSubstr("the pipeline's colour format 125 differs from the attachment's 115"));
    auto floatTarget = MakeTarget(4, 4, mtl::PixelFormat::RGBA32Float);
    EXPECT_THAT(draw(*floatTarget, none, mtl::PrimitiveType::Point), HasSubstr("point primitives are not supported"));
    EXPECT_THAT(draw(*floatTarget, [](auto& e) { e.setTriangleFillMode(mtl::TriangleFillMode::Lines); }),
                HasSubstr("the \"lines\" fill mode is not supported"));
    // Unbinding slot 0 after it was bound leaves buffer argument 0 empty. The message names the
    // call, the pipeline and both of its functions.
    EXPECT_THAT(draw(*floatTarget, [](auto& e) { e.setVertexBuffer(nullptr, 0, 0); }),
                ::testing::StartsWith("drawPrimitives of pipeline \"Positions\" (vertex function \"VSMain\", fragment "
                                      "function \"PSMain\"): buffer argument 0 is not bound"));
    // A ShaderRead-only texture cannot serve as a colour attachment, even when its format matches.
    auto notTarget = MakeTarget(4, 4, mtl::PixelFormat::RGBA32Float, mtl::TextureUsage::ShaderRead);
    EXPECT_THAT(draw(*notTarget, none), HasSubstr("lacks RenderTarget usage"));
}

}  // namespace
}  // namespace program_test

namespace program_test {
namespace {

TEST_F(RasterTest, CullingFollowsTheWinding) {
    // On screen (y down) this triangle runs clockwise.
    const std::vector<glm::vec4> clockwise = {Clip(2, 2), Clip(20, 2), Clip(2, 20)};
    auto drawn = [&](mtl::CullMode cull, mtl::Winding front) {
        auto pipeline = MakePipeline(PipelineDescriptor("Positions", mtl::PixelFormat::RGBA32Float));
        auto target = MakeTarget(kSize, kSize, mtl::PixelFormat::RGBA32Float);
        auto positions = MakeBuffer(clockwise);
        auto colours = MakeBuffer(std::vector<glm::vec4>(3, glm::vec4(1)));
        RunRender(Pass(*target), [&](mtl::RenderCommandEncoder& e) {
            e.setRenderPipelineState(pipeline.get());
            e.setCullMode(cull);
            e.setFrontFacingWinding(front);
            e.setVertexBuffer(positions.get(), 0, 0);
            e.setVertexBuffer(colours.get(), 0, 1);
            e.drawPrimitives(mtl::PrimitiveType::Triangle, 0, 3);
        });
        // Pixel (4, 4) lies inside the triangle, so its alpha shows whether the triangle was
        // culled.
        return ReadTexels(*target)[4 * kSize + 4].a == 1.0f;
    };
    EXPECT_TRUE(drawn(mtl::CullMode::None, mtl::Winding::Clockwise));
    // With clockwise as the front winding this triangle is front-facing: Front culls it and Back
    // keeps it. With counter-clockwise as front it is back-facing, so the results swap.
    EXPECT_FALSE(drawn(mtl::CullMode::Front, mtl::Winding::Clockwise));
    EXPECT_TRUE(drawn(mtl::CullMode::Back, mtl::Winding::Clockwise));
    EXPECT_TRUE(drawn(mtl::CullMode::Front, mtl::Winding::CounterClockwise));
    EXPECT_FALSE(drawn(mtl::CullMode::Back, mtl::Winding::CounterClockwise));
}

TEST_F(RasterTest, TexturesAreSampledWithTheSamplersModes) {
    // A 4 × 1 texture of two layers; layer 1 holds the values read.
    mtl::TextureDescriptor descriptor;
    descriptor.textureType = mtl::TextureType::Type2DArray;
    descriptor.pixelFormat = mtl::PixelFormat::RGBA32Float;
    descriptor.width = 4;
    descriptor.height = 1;
    descriptor.arrayLength = 2;
    descriptor.usage = mtl::TextureUsage::ShaderRead;
    descriptor.setStorageMode(mtl::StorageMode::Shared);
    auto texture = mDevice->newTexture(descriptor);
    ASSERT_TRUE(texture);
    const float layer1[16] = {0, 0, 0, 1, 10, 0, 0, 1, 20, 0, 0, 1, 30, 0, 0, 1};
    // The values are written one slice past the start, into layer 1. Layer 0 is never read.
    std::memcpy(texture->memory().gpu() + texture->levelLayout(0).bytesPerSlice, layer1, sizeof layer1);

    struct Case {
        mtl::SamplerMinMagFilter filter;
        mtl::SamplerAddressMode address;
        float u;
        float expected;
    };
    // With 4 texels, u · 4 picks the texel. Nearest: 0.3 gives texel 1 (10), and 1.7 gives 6.8,
    // clamped to texel 3 (30). Repeat 1.3 wraps to 0.3 (10), and MirrorRepeat maps 1.3 to 0.7,
    // giving texel 2 (20).
    const Case cases[] = {
        {mtl::SamplerMinMagFilter::Nearest, mtl::SamplerAddressMode::ClampToEdge, 0.3f, 10},
        {mtl::SamplerMinMagFilter::Nearest, mtl::SamplerAddressMode::ClampToEdge, 1.7f, 30},
        {mtl::SamplerMinMagFilter::Nearest, mtl::SamplerAddressMode::Repeat, 1.3f, 10},
        {mtl::SamplerMinMagFilter::Nearest, mtl::SamplerAddressMode::MirrorRepeat, 1.3f, 20},
        {mtl::SamplerMinMagFilter::Linear, mtl::SamplerAddressMode::ClampToEdge, 0.25f, 5},   // between texels 0 and 1
        {mtl::SamplerMinMagFilter::Linear, mtl::SamplerAddressMode::ClampToEdge, 0.0f, 0},    // clamped at the edge
        {mtl::SamplerMinMagFilter::Linear, mtl::SamplerAddressMode::Repeat, 0.0f, 15},        // texels 3 and 0
    };
    // Layer 1 through the texture view a program gets for the bound texture.
    mtl::exec::TexelCodec const* codec = mtl::exec::FindTexelCodec(mtl::PixelFormat::RGBA32Float);
    // Fills by hand the binding a program would see for this texture, including both layers, so
    // that Sample and Read can be called directly.
    mtl::BoundTexture bound;
    bound.data = texture->memory().gpu();
    bound.width = 4;
    bound.height = 1;
    bound.layers = 2;
    bound.rowPitch = texture->levelLayout(0).bytesPerRow;
    bound.layerPitch = texture->levelLayout(0).bytesPerSlice;
    bound.codec = codec;
    bound.readable = true;
    bound.bound = true;
    const mtl::TextureView view(bound, 0);
    for (const Case& c : cases) {
        mtl::BoundSampler sampler;
        sampler.minFilter = sampler.magFilter =
            c.filter == mtl::SamplerMinMagFilter::Linear ? mtl::SamplerFilter::Linear : mtl::SamplerFilter::Nearest;
        const auto address = static_cast<mtl::SamplerAddress>(c.address);
        sampler.address = {address, address, address};
        sampler.bound = true;
        EXPECT_FLOAT_EQ(view.Sample(sampler, {c.u, 0.5f}, 1).r, c.expected)
            << "filter " << int(c.filter) << " address " << int(c.address) << " u " << c.u;
    }
    // Coordinates no texel holds: NaN reads as 0, huge values clamp before the integer cast.
    const float wild[] = {std::nanf(""), 1e30f, -1e30f, INFINITY, -INFINITY};
    for (const mtl::SamplerFilter filter : {mtl::SamplerFilter::Nearest, mtl::SamplerFilter::Linear}) {
        // Every address mode from 0 to 3 with both filters must turn NaN and infinite coordinates
        // into a finite texel, rather than indexing outside the row.
        for (int mode = 0; mode < 4; ++mode) {
            mtl::BoundSampler sampler;
            sampler.minFilter = sampler.magFilter = filter;
            const auto address = static_cast<mtl::SamplerAddress>(mode);
            sampler.address = {address, address, address};
            sampler.bound = true;
            for (const float u : wild) {
                const glm::vec4 texel = view.Sample(sampler, {u, u}, 1);
                EXPECT_TRUE(std::isfinite(texel.r)) << "filter " << int(filter) << " address " << mode << " u " << u;
            }
        }
    }
    // Only the address modes are reset, and the filters keep their defaults. NaN lands on texel 0,
    // which holds 0, and 1e30 clamps to the last texel, which holds 30.
    mtl::BoundSampler nearestClamp;
    nearestClamp.address = {};
    nearestClamp.bound = true;
    EXPECT_FLOAT_EQ(view.Sample(nearestClamp, {std::nanf(""), 0.5f}, 1).r, 0.0f);
    EXPECT_FLOAT_EQ(view.Sample(nearestClamp, {1e30f, 0.5f}, 1).r, 30.0f);
    // Read checks its indices: x = 4 is past the width of 4, and layer 2 is past the two layers.
    EXPECT_THROW(view.Read({4, 0}, 1), mtl::ExecutionError);
    EXPECT_THROW(view.Read({0, 0}, 2), mtl::ExecutionError);
}

TEST_F(RasterTest, AFragmentFunctionSamplesTheBoundTexture) {
    auto source = MakeTarget(2, 2, mtl::PixelFormat::RGBA8Unorm, mtl::TextureUsage::ShaderRead);
    // Four RGBA8 texels in row order. The target's first three texels must reproduce the first
    // three of these exactly.
    const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    std::memcpy(source->memory().gpu(), texels, sizeof texels);
    mtl::SamplerDescriptor nearest;
    auto sampler = mDevice->newSamplerState(nearest);
    auto pipeline = MakePipeline(PipelineDescriptor("Sampled", mtl::PixelFormat::RGBA32Float));
    auto target = MakeTarget(2, 2, mtl::PixelFormat::RGBA32Float);
    // A full-target triangle whose varyings 0 and 1 run from (0, 0) at the top left to (2, 2).
    auto positions = MakeBuffer(std::vector<glm::vec4>{{-1, 1, 0, 1}, {3, 1, 0, 1}, {-1, -3, 0, 1}});
    // The triangle reaches x = 3 in clip space, twice the target's width, so varyings 0 and 1 span
    // 0 to 1 across the target. Pixel centres then fall at 0.25 and 0.75, and nearest sampling
    // reads source texel i into target texel i.
    auto uvs = MakeBuffer(std::vector<glm::vec4>{{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}});
    auto done = RunRender(Pass(*target), [&](mtl::RenderCommandEncoder& e) {
        e.setRenderPipelineState(pipeline.get());
        e.setVertexBuffer(positions.get(), 0, 0);
        e.setVertexBuffer(uvs.get(), 0, 1);
        e.setFragmentTexture(source.get(), 0);
        e.setFragmentSamplerState(sampler.get(), 0);
        e.drawPrimitives(mtl::PrimitiveType::Triangle, 0, 3);
    });
    ASSERT_EQ(done->status(), mtl::CommandBufferStatus::Completed) << ErrorText(*done);
    const auto result = ReadTexels(*target);
    EXPECT_EQ(result[0], glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(result[1], glm::vec4(0, 1, 0, 1));
    EXPECT_EQ(result[2], glm::vec4(0, 0, 1, 1));
}

// The rows a triangle's edges are walked down cover exactly the pixel centres where every edge
// function is at least 0, for small triangles and for ones far out on a large viewport.
TEST(Coverage, TrianglesCoverExactlyThePixelCentresInsideTheirEdges) {
    std::mt19937 random(3);
    // One small viewport and one of 2^20 pixels. The large viewport puts random triangles far from
    // the origin, where the fixed-point edge terms grow large.
    for (const double size : {200.0, double(1 << 20)}) {
        mtl::exec::DrawState draw;
        draw.viewport = {0, 0, size, size, 0, 1};
        const mtl::exec::PixelRect target{0, 0, int32_t(size), int32_t(size)};
        const mtl::exec::SetupContext setup{&draw, target, 0};
        std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
        int checked = 0;
        for (int t = 0; t < 300; ++t) {
            mtl::exec::ClipVertex v[3];
            for (auto& vertex : v) vertex.position = {coordinate(random), coordinate(random), 0.5f, 1.0f};
            mtl::exec::PrimitiveSink sink;
            mtl::exec::SetupTriangle(setup, v[0], v[1], v[2], sink);
            // Triangles that set-up drops, such as degenerate ones, produce no primitive and are
            // skipped.
            if (sink.primitives.empty()) continue;
            const mtl::exec::Primitive& triangle = sink.primitives[0];
            // A window of at most 48 × 48 pixels around the first corner, where two edges cross it.
            const int32_t cx = int32_t((v[0].position.x + 1.0) * 0.5 * size);
            const int32_t cy = int32_t((1.0 - v[0].position.y) * 0.5 * size);
            const mtl::exec::PixelRect window = triangle.bounds.Intersect({cx - 24, cy - 24, cx + 24, cy + 24});
            std::vector<bool> covered(48 * 48, false);
            mtl::exec::CoverTriangle(triangle, window, [&](int32_t y, int32_t x0, int32_t x1) {
                for (int32_t x = x0; x < x1; ++x) covered[size_t(y - window.y0) * 48 + size_t(x - window.x0)] = true;
            });
            for (int32_t y = window.y0; y < window.y1; ++y) {
                for (int32_t x = window.x0; x < window.x1; ++x) {
                    bool inside = true;
                    for (const mtl::exec::Edge& e : triangle.edges) {
                        // Each edge function is evaluated at the pixel centre in 1/256-pixel units
                        // (x · 256 + 128). The products are taken in 64 bits, because on the 2^20
                        // viewport the coordinates alone reach 2^28.
                        inside = inside && e.a * (int64_t(x) * 256 + 128) + e.b * (int64_t(y) * 256 + 128) + e.c >= 0;
                    }
                    ASSERT_EQ(covered[size_t(y - window.y0) * 48 + size_t(x - window.x0)], inside)
                        << "triangle " << t << " at " << x << ", " << y << " on a viewport of " << size;
                    checked += inside;
                }
            }
        }
        // The check must have compared enough covered pixels for each viewport size to be
        // meaningful.
        EXPECT_GT(checked, 10000);
    }
}

// The line rule written plainly, in fixed point (1/256 pixel): the pixel is the candidate of its
// column (row, for a y-major line) when its half-open diamond holds the line's crossing of the
// pixel's centre line, and it is lit when some point of the segment lies in that diamond and the
// segment's end does not. The segment is sampled at every fixed-point step along its major axis,
// which reaches every diamond corner it passes through.
struct LineRule {
    // Segment ends in 1/256-pixel units, the same fixed point the test rounds its points to.
    glm::i64vec2 from;
    glm::i64vec2 to;

    // Whether point / scale lies in the pixel's diamond: |u| + |v| < 1/2, or on the edge
    // v − u = 1/2 from the left corner to the bottom one (y down).
    static bool InDiamond(const glm::i64vec2& point, int64_t scale, int32_t px, int32_t py) {
        // u and v are the point's offset from the pixel centre. Everything is multiplied by
        // `scale`, so points scaled by a segment's step count stay integral.
        const int64_t u = point.x - (int64_t(px) * 256 + 128) * scale;
        const int64_t v = point.y - (int64_t(py) * 256 + 128) * scale;
        const int64_t half = 128 * scale, distance = std::abs(u) + std::abs(v);
        // Only the lower-left boundary is kept. For example, the left corner (u = −½, v = 0) and
        // the bottom corner (0, ½) give v − u = ½ and are included, while the top and right
        // corners give −½ and are excluded.
        return distance < half || (distance == half && v - u == half);
    }

    bool Lit(int32_t px, int32_t py) const {
        const glm::i64vec2 delta = to - from;
        // A 45° line counts as x-major, so exact diagonals are tested against the pixel's column
        // centre line.
        const bool xMajor = std::abs(delta.x) >= std::abs(delta.y);
        const int64_t steps = xMajor ? std::abs(delta.x) : std::abs(delta.y);
        // The line's crossing of the pixel's centre line across the major axis, scaled by `steps`.
        const glm::i64vec2 centre(int64_t(px) * 256 + 128, int64_t(py) * 256 + 128);
        const int64_t sign = (xMajor ? delta.x : delta.y) > 0 ? 1 : -1;
        // For an x-major line, its y at x = centre.x is from.y + (centre.x − from.x) · dy / dx.
        // Multiplying by steps = |dx| turns dy / dx into dy · sign, which keeps the crossing exact
        // in integers.
        const glm::i64vec2 crossing =
            xMajor ? glm::i64vec2(centre.x * steps, from.y * steps + (centre.x - from.x) * delta.y * sign)
                   : glm::i64vec2(from.x * steps + (centre.y - from.y) * delta.x * sign, centre.y * steps);
        // Worked case, the segment from (2, 10) to (8, 10): for pixel (3, 9) the crossing is at u
        // = 0, v = +½ on the included bottom corner, so row 9 lights. The end (2048, 2560) lies in
        // no pixel's diamond, and pixel 8 fails the sampling below.
        if (!InDiamond(crossing, steps, px, py) || InDiamond(to, 1, px, py)) {
            return false;
        }
        // Sampling each of the steps + 1 fixed-point positions finds any point of the segment in
        // the diamond. It costs one pass per pixel, which is fine on a 32 × 32 grid.
        for (int64_t i = 0; i <= steps; ++i) {
            if (InDiamond(from * steps + delta * i, steps, px, py)) return true;
        }
        return false;
    }
};

// Segments and strips on pixel edges, through pixel centres and along diamond edges, ending on
// edges and corners, set up on a 32 × 32 viewport: each lights what the rule lights, and the
// number of pixels worked out by hand.
TEST(Coverage, LinesLightThePixelsWhoseHalfOpenDiamondTheyLeave) {
    struct Case {
        const char* what;
        // The points are multiples of 1/256, so rounding them to LineRule's fixed point below is
        // exact.
        std::vector<glm::vec2> points;  // pixels, multiples of 1/256
        int lit;
    };
    const Case cases[] = {
        {"horizontal on a row edge: the row above", {{2, 10}, {8, 10}}, 6},
        {"the same leftwards", {{8, 10}, {2, 10}}, 6},
        {"vertical on a column edge: the column right of it", {{16, 4}, {16, 10}}, 6},
        {"the same upwards", {{16, 10}, {16, 4}}, 6},
        {"horizontal through centres", {{2.5f, 12.5f}, {8.5f, 12.5f}}, 6},
        {"vertical through centres", {{20.5f, 2.5f}, {20.5f, 9.5f}}, 7},
        {"diagonal through corners and centres", {{2, 2}, {8, 8}}, 6},
        {"anti-diagonal through centres", {{2.5f, 20.5f}, {8.5f, 14.5f}}, 6},
        {"diagonal along lower-left diamond edges", {{2, 12.5f}, {8, 18.5f}}, 6},
        {"diagonal along upper-right diamond edges", {{2.5f, 12}, {8.5f, 18}}, 6},
        {"anti-diagonal along diamond edges: one pixel a column", {{2, 21.5f}, {8, 15.5f}}, 6},
        {"the same reversed", {{8, 15.5f}, {2, 21.5f}}, 6},
        {"shallow through row-edge corners", {{4.5f, 4}, {12.5f, 8}}, 8},
        {"steep through column-edge corners", {{4, 20.5f}, {8, 28.5f}}, 8},
        {"through centres, ending on a column edge", {{2.5f, 26.5f}, {8, 26.5f}}, 6},
        {"the same starting there", {{8, 26.5f}, {2.5f, 26.5f}}, 6},
        {"through centres, from a row edge to a row edge", {{24.5f, 12}, {24.5f, 20}}, 8},
        {"strip on pixel edges, joint on a pixel corner", {{2, 30}, {8, 30}, {8, 24}}, 12},
        {"strip through centres, joint on a centre", {{12.5f, 20.5f}, {18.5f, 20.5f}, {18.5f, 26.5f}}, 12},
        {"strip from a row edge, joint on a row edge", {{12.5f, 28}, {18.5f, 28}, {18.5f, 31}}, 9},
    };
    mtl::exec::DrawState draw;
    draw.viewport = {0, 0, double(kSize), double(kSize), 0, 1};
    // The viewport and pixel rectangle are both 32 × 32, so Clip's pixel coordinates map back to
    // the same pixels during set-up.
    const mtl::exec::SetupContext setup{&draw, {0, 0, int32_t(kSize), int32_t(kSize)}, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> drawn(kSize * kSize, 0), expected(kSize * kSize, 0);
        // A strip is set up as its consecutive segments. Each one's expected pixels are added to
        // the same count, so a joint lit by both neighbours would reach 2.
        for (size_t i = 1; i < c.points.size(); ++i) {
            mtl::exec::ClipVertex ends[2];
            ends[0].position = Clip(c.points[i - 1].x, c.points[i - 1].y);
            ends[1].position = Clip(c.points[i].x, c.points[i].y);
            mtl::exec::PrimitiveSink sink;
            mtl::exec::SetupLine(setup, ends[0], ends[1], sink);
            // Every case lies inside the viewport, so each segment must produce exactly one
            // primitive.
            ASSERT_EQ(sink.primitives.size(), 1u);
            const mtl::exec::Primitive& line = sink.primitives[0];
            // Only the row and column passed in are used. Each call counts one hit on that pixel.
            mtl::exec::CoverLine(line, line.bounds, [&](int32_t y, int32_t x, int32_t) { ++drawn[y * kSize + x]; });
            const LineRule rule{glm::i64vec2(glm::round(c.points[i - 1] * 256.0f)),
                                glm::i64vec2(glm::round(c.points[i] * 256.0f))};
            for (uint32_t y = 0; y < kSize; ++y) {
                for (uint32_t x = 0; x < kSize; ++x) expected[y * kSize + x] += rule.Lit(int32_t(x), int32_t(y));
            }
        }
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                EXPECT_EQ(drawn[y * kSize + x], expected[y * kSize + x]) << "pixel " << x << ", " << y;
            }
        }
        // The hand-worked `lit` guards the rule itself, which the drawn pixels are compared
        // against above.
        EXPECT_EQ(std::count(expected.begin(), expected.end(), 1), c.lit);
        EXPECT_LE(*std::max_element(drawn.begin(), drawn.end()), 1);  // not even a strip's joint twice
    }
}

TEST(VertexFetch, FormatsDecodeToTheirValues) {
    struct Case {
        mtl::VertexFormat format;
        std::vector<uint8_t> bytes;
        glm::vec4 floats;  // for float and normalised formats
        glm::ivec4 ints;   // for integer formats
        bool integer;
    };
    const Case cases[] = {
        {mtl::VertexFormat::Float3, {0, 0, 128, 63, 0, 0, 0, 64, 0, 0, 64, 64}, {1, 2, 3, 1}, {}, false},
        {mtl::VertexFormat::Half2, {0x00, 0x3C, 0x00, 0xC0}, {1, -2, 0, 1}, {}, false},
        {mtl::VertexFormat::Short2Normalized, {0x00, 0x80, 0xFF, 0x7F}, {-1, 1, 0, 1}, {}, false},
        {mtl::VertexFormat::UCharNormalized, {51}, {0.2f, 0, 0, 1}, {}, false},
        {mtl::VertexFormat::Char4, {0xFF, 2, 0x80, 4}, {}, {-1, 2, -128, 4}, true},
        {mtl::VertexFormat::UShort, {0x34, 0x12}, {}, {0x1234, 0, 0, 1}, true},
    };
    for (const Case& c : cases) {
        mtl::BoundArguments arguments;
        std::vector<uint8_t> bytes = c.bytes;
        // The binding points at the case's bytes with their exact size, so any read past them is
        // detected.
        arguments.buffers[25] = {reinterpret_cast<std::byte*>(bytes.data()), bytes.size(), true};
        mtl::exec::VertexInputState input;
        input.attributes[0] = {c.format, 0, 25};
        // The stride equals the whole buffer, so vertex 0 reads all of the case's bytes and vertex
        // 1 would begin right past the end.
        input.strides[25] = uint32_t(bytes.size());
        // Only attribute 0 is enabled, so FetchAttributes fills value[0] alone.
        input.attributeMask = 1;
        mtl::AttributeValue value[mtl::kMaxVertexAttributes];
        mtl::exec::FetchAttributes(input, arguments, 0, value);
        // The expectations show that components a format lacks are filled with 0 and the fourth
        // with 1, for example (1, −2, 0, 1) from Half2 and (0x1234, 0, 0, 1) from UShort.
        if (c.integer) {
            EXPECT_EQ(value[0].i, c.ints) << int(c.format);
        } else {
            EXPECT_EQ(value[0].f, c.floats) << int(c.format);
        }
        // Fetching vertex 1 would read a whole stride past the end of the buffer, and it throws
        // instead.
        EXPECT_THROW(mtl::exec::FetchAttributes(input, arguments, 1, value), mtl::ExecutionError) << int(c.format);
    }
}

TEST_F(RasterTest, DepthAndStencilAttachmentsAreOnlyCleared) {
    mtl::TextureDescriptor descriptor;
    descriptor.pixelFormat = mtl::PixelFormat::Depth32Float;
    descriptor.width = descriptor.height = 2;
    descriptor.usage = mtl::TextureUsage::RenderTarget;
    descriptor.setStorageMode(mtl::StorageMode::Shared);
    auto depth = mDevice->newTexture(descriptor);
    ASSERT_TRUE(depth);
    auto colour = MakeTarget(2, 2, mtl::PixelFormat::RGBA8Unorm);
    // The colour attachment is the usual test target. The depth texture is attached next to it,
    // and the pass contains no draws.
    mtl::RenderPassDescriptor pass = Pass(*colour);
    pass.depthAttachment.texture = depth.get();
    pass.depthAttachment.loadAction = mtl::LoadAction::Clear;
    // The clear value is stored as a double and read back as float. 0.25 is exact in both types,
    // so plain equality holds.
    pass.depthAttachment.clearDepth = 0.25;
    auto done = RunRender(pass, [](mtl::RenderCommandEncoder&) {});
    ASSERT_EQ(done->status(), mtl::CommandBufferStatus::Completed) << ErrorText(*done);
    float stored[4];
    std::memcpy(stored, depth->memory().gpu(), sizeof stored);
    // Each of the four depth texels holds the clear value, since no draw in the pass wrote depth.
    for (float value : stored) EXPECT_EQ(value, 0.25f);
}

}  // namespace
}  // namespace program_test
