// The rasteriser's fast paths (blend code chosen per state, lanes, packed runs, tiles in
// parallel, opaque pixels left alone) against a plain per-pixel path with the same rules, byte
// for byte, on a splat-like scene.

#include <random>

#include <gmock/gmock.h>
#include <tbb/global_control.h>

#include "ProgramTestSupport.h"
#include "exec/Binner.h"
#include "exec/Clipper.h"
#include "exec/Coverage.h"
#include "exec/Setup.h"

namespace program_test {
namespace {

using test_programs::SplatQuad;

constexpr int32_t kWidth = 150;  // three tile columns, two tile rows
constexpr int32_t kHeight = 110;
constexpr uint32_t kVaryings = 6;
// Corners are given as x0, y0, x1, y1, and Draw passes the width as x1 − x0. The rectangle spans
// 135 × 93 pixels and lies inside the target.
const mtl::exec::PixelRect kScissor{5, 7, 140, 100};

// A few thousand oriented quads of 2 to 32 pixels, about 40 deep, many across tile edges and the scissor, some
// with corners behind the camera (clipped) and some wholly behind it (dropped).
std::vector<SplatQuad> MakeScene(uint32_t count) {
    // A fixed seed makes the scene identical on every run, so any failure repeats.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<SplatQuad> quads(count);
    for (SplatQuad& quad : quads) {
        // Centres range from −20 to 170 across and −20 to 130 down, past the 150 × 110 target on
        // every side, so quads straddle its edges.
        const glm::vec2 centre(unit(random) * 190.0f - 20.0f, unit(random) * 150.0f - 20.0f);
        const float angle = unit(random) * 6.2831853f;
        // Half-axes of 1 to 16 pixels along perpendicular directions make each quad a rotated
        // rectangle.
        const glm::vec2 axis1 = glm::vec2(std::cos(angle), std::sin(angle)) * (1.0f + unit(random) * 15.0f);
        const glm::vec2 axis2 = glm::vec2(-std::sin(angle), std::cos(angle)) * (1.0f + unit(random) * 15.0f);
        const float w = 0.5f + unit(random) * 2.5f;
        const float behind = unit(random);
        for (int v = 0; v < 4; ++v) {
            const glm::vec2 pixel = centre + axis1 * (v & 1 ? 1.0f : -1.0f) + axis2 * (v & 2 ? 1.0f : -1.0f);
            // Converts pixels to device coordinates: x = 0 maps to −1 and x = 150 to +1. The y
            // axis is flipped, so y = 0 maps to +1.
            const glm::vec2 device(pixel.x / kWidth * 2.0f - 1.0f, 1.0f - pixel.y / kHeight * 2.0f);
            float z = 0.5f, cornerW = w;
            if (behind < 0.05f && v < 2) z = -0.5f;      // two corners behind the near plane
            if (behind > 0.98f) cornerW = -w;            // the whole quad behind the camera
            // Multiplying x, y and z by w gives clip coordinates. Dividing them by w returns the
            // device position and z = 0.5.
            quad.corners[v] = glm::vec4(device * cornerW, z * cornerW, cornerW);
        }
        quad.colour = {unit(random), unit(random), unit(random), 0.2f + 0.8f * unit(random)};
    }
    return quads;
}

// Blend factors for the reference, covering only the three that the scene's states use. The
// channel values s and d go unused by these three factors.
float Factor(mtl::BlendFactor factor, float s, float sa, float d, float da) {
    using F = mtl::BlendFactor;
    switch (factor) {
        case F::One: return 1.0f;
        case F::OneMinusSourceAlpha: return 1.0f - sa;
        case F::OneMinusDestinationAlpha: return 1.0f - da;
        default: return 0.0f;  // the scene's states use no other factor
    }
}

// Blends colour and alpha separately, each as source × source factor + destination × destination
// factor. This is the Add operation that every state here uses, and the alpha factors receive
// alpha values. Example with premultiplied over, s = (0.5, 0, 0, 0.5) and d = (0, 0, 1, 1): red is
// 0.5 × 1 + 0 × 0.5 = 0.5, blue is 0 + 1 × 0.5 = 0.5, and alpha is 0.5 + 1 × 0.5 = 1.
glm::vec4 Blend(const mtl::exec::BlendState& state, const glm::vec4& s, const glm::vec4& d) {
    glm::vec4 result;
    for (int c = 0; c < 3; ++c) {
        result[c] = s[c] * Factor(state.sourceRGB, s[c], s.a, d[c], d.a) +
                    d[c] * Factor(state.destinationRGB, s[c], s.a, d[c], d.a);
    }
    result.a = s.a * Factor(state.sourceAlpha, s.a, s.a, d.a, d.a) + d.a * Factor(state.destinationAlpha, s.a, s.a, d.a, d.a);
    return result;
}

// The draw done plainly with the rasteriser's rules: set-up, clipping and coverage by its own
// stages; then, one primitive after the other and tile by tile, per pixel of each covered run:
// the varyings stepped from the run's first pixel with 1/w per pixel, the per-pixel program, the
// blend with its factors chosen per pixel, and the store in the target's format. One thread, no
// specialisation, nothing skipped.
std::vector<std::byte> ReferenceDraw(const std::vector<SplatQuad>& quads, const mtl::exec::BlendState& blend,
                                     const mtl::exec::TexelCodec& codec, std::vector<std::byte> target) {
    mtl::exec::DrawState draw;
    draw.viewport = {0, 0, kWidth, kHeight, 0, 1};
    // The scissor lies inside the target, so clipping leaves x 5..140 by y 7..100. The grid cuts
    // this rectangle into tiles.
    const mtl::exec::PixelRect clip = kScissor.Intersect({0, 0, kWidth, kHeight});
    const mtl::exec::SetupContext setup{&draw, clip, kVaryings};
    const mtl::exec::TileGrid grid(clip);
    mtl::BoundArguments arguments;
    // Binds the quads as buffer argument 0 of the vertex program, as Draw does with
    // setVertexBuffer at index 0.
    arguments.buffers[0] = {reinterpret_cast<std::byte*>(const_cast<SplatQuad*>(quads.data())),
                            quads.size() * sizeof(SplatQuad), true};
    const mtl::FragmentContext fragmentContext(mtl::BoundArguments{});
    const size_t rowPitch = size_t(kWidth) * codec.bytesPerTexel;
    for (uint32_t instance = 0; instance < quads.size(); ++instance) {
        // Corner order matches Draw's index buffer 0, 1, 2, 1, 3, 2, so primitives are set up in
        // the same order.
        for (const auto& triangle : {std::array<uint32_t, 3>{0, 1, 2}, std::array<uint32_t, 3>{1, 3, 2}}) {
            mtl::exec::ClipVertex corners[mtl::exec::kMaxClippedVertices];
            mtl::exec::ClipVertex scratch[mtl::exec::kMaxClippedVertices];
            // outside starts with its low six bits set and ANDs in each corner's mask, keeping
            // only the bits for which all three corners lie outside. anyOutside ORs the masks
            // together. A triangle wholly past one plane is dropped, and one with no corner
            // outside skips clipping. Any other triangle is clipped to a polygon of count
            // vertices.
            uint32_t outside = 0x3F, anyOutside = 0;
            for (int i = 0; i < 3; ++i) {
                mtl::VertexContext vertex(arguments, nullptr);
                vertex.vertexId = triangle[i];
                vertex.instanceId = instance;
                test_programs::SplatQuadVertex(vertex, corners[i]);
                outside &= mtl::exec::OutsideMask(corners[i].position);
                anyOutside |= mtl::exec::OutsideMask(corners[i].position);
            }
            if (outside != 0) continue;
            const uint32_t count = anyOutside == 0 ? 3 : mtl::exec::ClipPolygon(corners, 3, scratch, kVaryings);
            mtl::exec::PrimitiveSink sink;
            // The clipped polygon is fanned from vertex 0. For example, count 5 gives triangles
            // (0,1,2), (0,2,3) and (0,3,4).
            for (uint32_t i = 2; i < count; ++i) mtl::exec::SetupTriangle(setup, corners[0], corners[i - 1], corners[i], sink);
            for (const mtl::exec::Primitive& primitive : sink.primitives) {
                const mtl::exec::Plane* plane = sink.planes.data() + primitive.firstPlane;
                // Tiles are visited in grid order, only where the primitive's bounds meet them.
                // Each primitive finishes all its tiles before the next begins, which fixes the
                // order of the blends.
                for (uint32_t t = 0; t < grid.Count(); ++t) {
                    const mtl::exec::PixelRect rect = primitive.bounds.Intersect(grid.Tile(t));
                    if (rect.Empty()) continue;
                    // Each call covers pixels x0 to x1 − 1 of row y.
                    mtl::exec::CoverTriangle(primitive, rect, [&](int32_t y, int32_t x0, int32_t x1) {
                        // Plane values are taken at the centre of the run's first pixel, relative
                        // to the primitive's origin.
                        const float dx = float(x0) + 0.5f - primitive.originX;
                        const float dy = float(y) + 0.5f - primitive.originY;
                        auto start = [&](uint32_t k) { return plane[k].value + plane[k].dx * dx + plane[k].dy * dy; };
                        // Plane 0 holds 1/w. When it has no slope, its start value is used as is;
                        // otherwise it is stepped by dx per pixel. Planes 1 to 6 hold varying/w
                        // and are multiplied by the pixel's w, which makes the varyings
                        // perspective-correct.
                        const bool constantW = plane[0].dx == 0.0f && plane[0].dy == 0.0f;
                        for (int32_t x = x0; x < x1; ++x) {
                            const float i = float(x - x0);
                            const float w = 1.0f / (constantW ? start(0) : start(0) + plane[0].dx * i);
                            float varyings[kVaryings];
                            for (uint32_t k = 0; k < kVaryings; ++k) varyings[k] = (start(k + 1) + plane[k + 1].dx * i) * w;
                            glm::vec4 colour;
                            const mtl::FragmentInput input{{float(x) + 0.5f, float(y) + 0.5f}, varyings};
                            // A pixel the program rejects keeps its earlier contents and is not
                            // blended.
                            if (!test_programs::SplatPixel(fragmentContext, input, colour)) continue;
                            std::byte* texel = target.data() + size_t(y) * rowPitch + size_t(x) * codec.bytesPerTexel;
                            if (blend.enabled) {
                                glm::vec4 destination;
                                // The destination is decoded to float, blended and encoded again.
                                // Each blend therefore starts from the value the format actually
                                // stored, such as a colour rounded to 8 bits in RGBA8Unorm.
                                codec.readFloat(texel, &destination, 1);
                                colour = Blend(blend, colour, destination);
                            }
                            codec.writeFloat(&colour, texel, 1);
                        }
                    });
                }
            }
        }
    }
    return target;
}

class RasterReferenceTest : public ProgramTest {
protected:
    // Draws the quads with one of the splat libraries into a target cleared to `clear`; returns
    // the target's bytes.
    std::vector<std::byte> Draw(std::string_view library, const std::vector<SplatQuad>& quads,
                                const mtl::exec::BlendState& blend, mtl::PixelFormat format, const glm::vec4& clear) {
        auto descriptor = PipelineDescriptor(library, format);
        auto& attachment = descriptor.colorAttachments[0];
        // The reference's blend state is copied into the pipeline's first colour attachment.
        attachment.blendingEnabled = blend.enabled;
        attachment.sourceRGBBlendFactor = blend.sourceRGB;
        attachment.destinationRGBBlendFactor = blend.destinationRGB;
        attachment.sourceAlphaBlendFactor = blend.sourceAlpha;
        attachment.destinationAlphaBlendFactor = blend.destinationAlpha;
        auto pipeline = MakePipeline(descriptor);
        auto target = MakeTarget(kWidth, kHeight, format);
        auto quadBuffer = MakeBuffer(quads);
        // Six indices make the two triangles of one quad, and an instance count of quads.size()
        // draws every quad.
        auto indices = MakeBuffer(std::vector<uint16_t>{0, 1, 2, 1, 3, 2});
        auto done = RunRender(Pass(*target, mtl::LoadAction::Clear, {clear.r, clear.g, clear.b, clear.a}),
                              [&](mtl::RenderCommandEncoder& e) {
                                  e.setRenderPipelineState(pipeline.get());
                                  // The scissor is passed as origin and size: 135 × 93 pixels from
                                  // (5, 7).
                                  e.setScissorRect({uint32_t(kScissor.x0), uint32_t(kScissor.y0),
                                                    uint32_t(kScissor.x1 - kScissor.x0), uint32_t(kScissor.y1 - kScissor.y0)});
                                  e.setVertexBuffer(quadBuffer.get(), 0, 0);
                                  e.drawIndexedPrimitives(mtl::PrimitiveType::Triangle, 6, mtl::IndexType::UInt16,
                                                          indices.get(), 0, quads.size(), 0, 0);
                              });
        EXPECT_EQ(done->status(), mtl::CommandBufferStatus::Completed) << ErrorText(*done);
        const std::byte* bytes = target->memory().gpu();
        // Returns the single slice of mip level 0, which is the whole 150 × 110 target.
        return {bytes, bytes + target->levelLayout(0).bytesPerSlice};
    }

    // Clears a host copy texel by texel with the same codec, so the clear colour is encoded
    // exactly as the format stores it.
    static std::vector<std::byte> Cleared(const mtl::exec::TexelCodec& codec, const glm::vec4& clear) {
        std::vector<std::byte> bytes(size_t(kWidth) * kHeight * codec.bytesPerTexel);
        for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) codec.writeFloat(&clear, bytes.data() + i * codec.bytesPerTexel, 1);
        return bytes;
    }
};

// The first texel where two targets differ, or −1.
int64_t FirstDifference(const std::vector<std::byte>& a, const std::vector<std::byte>& b, uint32_t bytesPerTexel) {
    // Compares bytes but reports a texel. With 8-byte RGBA16Float texels, a first mismatch at byte
    // 17 is texel 2.
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return mismatch.first == a.end() ? -1 : int64_t(mismatch.first - a.begin()) / bytesPerTexel;
}

TEST_F(RasterReferenceTest, SplatSceneEqualsThePlainPathByteForByte) {
    using F = mtl::BlendFactor;
    using O = mtl::BlendOperation;
    const std::vector<SplatQuad> quads = MakeScene(3000);
    // The behind state adds the source scaled by 1 − destination alpha beneath the destination.
    // Premultiplied over adds the destination scaled by 1 − source alpha.
    const struct {
        const char* name;
        mtl::exec::BlendState blend;
    } blends[] = {
        {"behind", {true, F::OneMinusDestinationAlpha, F::One, O::Add, F::OneMinusDestinationAlpha, F::One, O::Add}},
        {"premultiplied over", {true, F::One, F::OneMinusSourceAlpha, O::Add, F::One, F::OneMinusSourceAlpha, O::Add}},
        {"no blending", {}},
    };
    const glm::vec4 clear(0.1f, 0.2f, 0.3f, 0.25f);
    // Every format is paired with every blend, once under a one-thread TBB limit and once on all
    // cores, with both libraries. That makes 3 × 3 × 2 × 2 = 36 draws against 9 references.
    for (const mtl::PixelFormat format :
         {mtl::PixelFormat::RGBA16Float, mtl::PixelFormat::RGBA32Float, mtl::PixelFormat::RGBA8Unorm}) {
        const mtl::exec::TexelCodec& codec = *mtl::exec::FindTexelCodec(format);
        for (const auto& [name, blend] : blends) {
            // The reference depends only on format and blend, so it is computed once for the four
            // draws that follow.
            const std::vector<std::byte> expected = ReferenceDraw(quads, blend, codec, Cleared(codec, clear));
            for (const size_t threads : {size_t(1), size_t(0)}) {
                // The optional holds the limit for one pass of the loop only. With threads at 0 it
                // stays empty, and that pass runs unlimited.
                std::optional<tbb::global_control> limit;
                if (threads != 0) limit.emplace(tbb::global_control::max_allowed_parallelism, threads);
                for (const char* library : {"SplatPixels", "SplatLanes"}) {
                    const std::vector<std::byte> drawn = Draw(library, quads, blend, format, clear);
                    EXPECT_EQ(FirstDifference(drawn, expected, codec.bytesPerTexel), -1)
                        << name << " into format " << int(format) << " with " << library << " on "
                        << (threads == 0 ? "all cores" : "1 thread");
                }
            }
        }
    }
}

TEST_F(RasterReferenceTest, BlendingBehindLeavesOpaquePixelsUnshaded) {
    using F = mtl::BlendFactor;
    const mtl::exec::BlendState behind{true, F::OneMinusDestinationAlpha, F::One, mtl::BlendOperation::Add,
                                       F::OneMinusDestinationAlpha, F::One, mtl::BlendOperation::Add};
    const std::vector<SplatQuad> quads = MakeScene(3000);
    const mtl::exec::TexelCodec& codec = *mtl::exec::FindTexelCodec(mtl::PixelFormat::RGBA16Float);

    // With destination alpha 1, the behind state's source factor is 1 − 1 = 0 and its destination
    // factor is 1, so every pixel must stay as cleared. The counter must also stay 0, showing that
    // SplatLanes shaded none of these pixels.
    const glm::vec4 opaque(0.2f, 0.4f, 0.6f, 1.0f);
    // The counter is reset before each draw, so its value counts that draw alone.
    test_programs::gSplatLanesShaded = 0;
    EXPECT_EQ(Draw("SplatLanes", quads, behind, mtl::PixelFormat::RGBA16Float, opaque), Cleared(codec, opaque));
    EXPECT_EQ(test_programs::gSplatLanesShaded, 0u);

    // 0.999 stays below 1 when stored as RGBA16Float, so 1 − destination alpha is small but not
    // zero. The pixels must then be shaded and match the reference exactly.
    const glm::vec4 almost(0.2f, 0.4f, 0.6f, 0.999f);
    test_programs::gSplatLanesShaded = 0;
    const std::vector<std::byte> drawn = Draw("SplatLanes", quads, behind, mtl::PixelFormat::RGBA16Float, almost);
    EXPECT_GT(test_programs::gSplatLanesShaded, 100000u);
    EXPECT_EQ(drawn, ReferenceDraw(quads, behind, codec, Cleared(codec, almost)));
}

}  // namespace
}  // namespace program_test
