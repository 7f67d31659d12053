// Text drawing: the system-font lookup, the layout read back from the vertex buffer, the glyph
// atlas, and the pixels the stand-in's rasteriser draws.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <desktop/SystemFont.h>
#include <glm/vec4.hpp>
#include <mtl/Testing.h>

#include "DeviceTestSupport.h"
#include "TextDrawing.h"
#include "PluginBase/PluginBase.h"
#include "PluginBase/Render/Font.h"
#include "PluginBase/Render/Metal/TextureMetal.h"

namespace gpu_test {
namespace {

using namespace tq::render;

// Every MakeFont and the threaded test read this monospaced font's bytes through MonoBytes.
constexpr const char* kMonoFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

std::vector<uint8_t> MonoBytes() {
    std::ifstream file(kMonoFile, std::ios::binary);
    // If the file cannot be opened, the stream iterators yield nothing and the result is an empty
    // vector rather than an error.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A text vertex as the font writes it.
struct TextVertex {
    // Six floats, 24 bytes, read raw by memcpy in Vertices and compared by memcmp. The field order
    // must match the font's vertex buffer exactly.
    float x, y, z, u, v, layer;
};

class FontTest : public DeviceTest {
protected:
    // Order matters: the render, then a device from it, then the calling thread's context, then
    // one render-target descriptor from that context's heap. Every Pass reuses that one
    // descriptor.
    void SetUp() override {
        DeviceTest::SetUp();
        mRender = Render::Create(GAPI::Default);
        mDevice = &mRender->GetAnyDevice();
        mContext = &mDevice->GetCurrentThreadContext();
        mTargetRange = mContext->mRenderTargetHeap->GetDescriptorRange(1);
    }

    // Fonts are built on the context's CBV/SRV/UAV and sampler heaps, with a 12-pixel size and
    // 256-pixel atlas unless a test asks otherwise.
    tq::UniquePtr<Font> MakeFont(int pixelSize = 12, int textureSize = 256) {
        return tq::MakeUnique<Font>(*mDevice, *mContext->mCbvSrvUavHeap, *mContext->mSamplerHeap, "Mono",
                                    mDevice->GetFontManager(), MonoBytes(), pixelSize, textureSize);
    }

    // Float RGBA targets in the upload heap let Texels read 16-byte texels straight from memory
    // after a list has run.
    tq::UniquePtr<Texture> Target(int width, int height) {
        TextureDescription description;
        description.mFormat = Format::R32G32B32A32_FLOAT;
        description.mWidth = width;
        description.mHeight = height;
        description.mFlags = TextureFlags::RenderTargetShaderResource;
        return mDevice->CreateTexture("Target", description, ResourceHeapType::Upload, 0);
    }

    RenderPassDescription Pass(Texture& target, glm::vec4 clear = {0, 0, 0, 0}) {
        // Writing the view into the single shared slot repoints it, so only the most recent Pass's
        // target is bound through mTargetRange.
        mDevice->CreateRenderTargetView(*mTargetRange, 0, target);
        RenderPassDescription pass;
        pass.mNumRenderTargets = 1;
        pass.mRenderTargets[0].mFormat = target.GetDescription().mFormat;
        // Clear means each pass starts from the clear colour; the append test switches to Load to
        // keep earlier pixels.
        pass.mRenderTargets[0].mLoadAction = LoadAction::Clear;
        pass.mRenderTargets[0].mClearColor = {clear.r, clear.g, clear.b, clear.a};
        pass.mWidth = target.GetDescription().mWidth;
        pass.mHeight = target.GetDescription().mHeight;
        pass.mColorAttachments = mTargetRange.get();
        return pass;
    }

    tq::UniquePtr<CommandList> NewList() { return mContext->mCommandQueue->CreateCommandList("Text"); }
    // ExecuteAndWait blocks until the list has run, so readbacks after it see finished work.
    void Execute(CommandList& list) { mContext->mCommandQueue->ExecuteAndWait(list); }

    // Draws one string into a fresh 64 × 64 target and returns the vertices written.
    std::vector<TextVertex> Lay(Font& font, const std::string& text, int x, int y, int maxWidth) {
        // The target is destroyed when Lay returns; only the font's vertex buffer is read
        // afterwards.
        auto target = Target(64, 64);
        auto list = NewList();
        font.DrawString(*list, Pass(*target), text, x, y, kWhite, maxWidth);
        Execute(*list);
        return Vertices(font);
    }

    static std::vector<TextVertex> Vertices(Font& font) {
        Buffer& buffer = *font.GetVertexBuffer();
        // GetUsedVertices counts what the font has written for the current list, four vertices per
        // visible glyph.
        std::vector<TextVertex> vertices(size_t(font.GetUsedVertices()));
        std::memcpy(vertices.data(), buffer.Map(0, 0), vertices.size() * sizeof(TextVertex));
        buffer.Unmap();
        return vertices;
    }

    // The first bytes of a texture's memory (layer 0 comes first).
    static std::vector<uint8_t> Bytes(Texture& texture, size_t count) {
        // Reads GPU-visible memory directly at the first level's offset, so no copy or mapping is
        // needed.
        const mtl::Texture& metal = dynamic_cast<TextureMetal&>(texture).GetTexture();
        const std::byte* data = metal.memory().gpu() + metal.levelLayout(0).offset;
        std::vector<uint8_t> bytes(count);
        std::memcpy(bytes.data(), data, count);
        return bytes;
    }

    static std::vector<glm::vec4> Texels(Texture& texture) {
        const mtl::Texture& metal = dynamic_cast<TextureMetal&>(texture).GetTexture();
        const mtl::TextureLevelLayout& level = metal.levelLayout(0);
        // This assumes 16-byte texels, which holds for the R32G32B32A32_FLOAT targets made by
        // Target.
        std::vector<glm::vec4> texels(level.width * level.height);
        std::memcpy(texels.data(), metal.memory().gpu() + level.offset, texels.size() * sizeof(glm::vec4));
        return texels;
    }

    // The glyph's pen position and baseline, from its quad's first vertex.
    static glm::ivec2 PenAndBaseline(Font& font, char32_t c, const TextVertex& first, int x) {
        const auto& texturing = font.GetCharInfo(c, 0, nullptr).mTexturing;
        // Inverts the quad placement: first.x = x + pen + bitmapLeft and first.y = baseline −
        // bitmapTop. For example, with x 5, bitmapLeft 1 and first.x 13, the pen is 7.
        return {int(first.x) - texturing.mBitmapLeft - x, int(first.y) + texturing.mBitmapTop};
    }

    tq::UniquePtr<Render> mRender;
    Device* mDevice = nullptr;
    Device::Context* mContext = nullptr;
    tq::UniquePtr<DescriptorRange> mTargetRange;
};

// --- Lookup -------------------------------------------------------------------------------------

TEST_F(FontTest, CourierIsAReadableScalableFixedWidthFace) {
    const auto path = desktop::FindSystemFontFile("Courier");
    ASSERT_TRUE(path);
    FT_Face face = nullptr;
    // FT_New_Face returns 0 on success; the face is released with FT_Done_Face before the font is
    // made.
    ASSERT_EQ(FT_New_Face(mDevice->GetFontManager().GetLibrary(), path->c_str(), 0, &face), 0);
    EXPECT_TRUE(FT_IS_SCALABLE(face));
    EXPECT_TRUE(FT_IS_FIXED_WIDTH(face));
    FT_Done_Face(face);
    auto font = mDevice->CreateSystemFont(*mContext->mCbvSrvUavHeap, *mContext->mSamplerHeap, "Courier", 36, 1024);
    EXPECT_EQ(font->GetName(), "Courier");
    // The line height must exceed the 36-pixel size requested.
    EXPECT_GT(font->GetLineHeight(), 36);
}

// Run alone by its own ctest entry, with a font configuration that names no font directory.
TEST_F(FontTest, LookupWithoutConfiguredFontsFailsClearly) {
    // Without the variable the normal configuration is in use and the lookup would succeed, so the
    // test skips.
    if (std::getenv("NIMBREL_EMPTY_FONT_CONFIGURATION") == nullptr) {
        GTEST_SKIP() << "needs the configuration without fonts";
    }
    EXPECT_TQ_FAILURE(
        mDevice->CreateSystemFont(*mContext->mCbvSrvUavHeap, *mContext->mSamplerHeap, "Courier", 36, 1024),
        "Failed to find system font \"Courier\"");
}

// --- Layout -------------------------------------------------------------------------------------

TEST_F(FontTest, WordsSpacesTabsAndNewlinesPlaceTheQuads) {
    auto font = MakeFont();
    // One advance serves all letters because the face is monospaced.
    const int advance = font->GetCharInfo(U'a', 0, nullptr).mAdvance;
    const int line = font->GetLineHeight();
    ASSERT_GT(advance, 0);

    auto vertices = Lay(*font, "ab cd", 5, 20, 0);
    // Four letters × four vertices = 16; the space contributes none.
    ASSERT_EQ(vertices.size(), 16u);
    const char32_t letters[] = {U'a', U'b', U'c', U'd'};
    // c's pen is 3 × advance because a, b and the space each advance once.
    const int pens[] = {0, advance, 3 * advance, 4 * advance};  // the space advances without a quad
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(PenAndBaseline(*font, letters[k], vertices[k * 4], 5), glm::ivec2(pens[k], 20)) << k;
    }

    // With a width of one advance, a word wider than the limit moves to the next line even as the
    // first word.
    vertices = Lay(*font, "abc", 5, 20, advance);  // narrower than the first word
    ASSERT_EQ(vertices.size(), 12u);
    EXPECT_EQ(PenAndBaseline(*font, U'a', vertices[0], 5), glm::ivec2(0, 20 + line));

    vertices = Lay(*font, "a\n\nb", 5, 20, 0);
    ASSERT_EQ(vertices.size(), 8u);
    // Two newlines move the baseline down by two line heights and produce no quads, leaving 8
    // vertices for a and b.
    EXPECT_EQ(PenAndBaseline(*font, U'b', vertices[4], 5), glm::ivec2(0, 20 + 2 * line));

    vertices = Lay(*font, "a\tb", 5, 20, 0);
    ASSERT_EQ(vertices.size(), 8u);  // no quad for the tab
    const int tab = font->GetCharInfo(U'\t', 0, nullptr).mAdvance;
    // The tab moves the pen by its own advance, so b sits at advance + tab.
    EXPECT_EQ(PenAndBaseline(*font, U'b', vertices[4], 5), glm::ivec2(advance + tab, 20));
    // Six code points give a count of five.
    EXPECT_EQ(font->GetTextInfo(U"a\tb\n c").mNumChars, 5);  // tabs and newlines are reserved for
}

TEST_F(FontTest, QuadCornersFollowTheGlyphBitmap) {
    auto font = MakeFont();
    const auto vertices = Lay(*font, "g", 10, 30, 0);
    ASSERT_EQ(vertices.size(), 4u);
    const auto& t = font->GetCharInfo(U'g', 0, nullptr).mTexturing;
    // Screen y grows downward, so the quad's top is the baseline minus bitmapTop and its left is
    // the pen x plus bitmapLeft.
    const float x0 = float(10 + t.mBitmapLeft), y0 = float(30 - t.mBitmapTop);
    const float x1 = x0 + float(t.mBitmapWidth), y1 = y0 + float(t.mBitmapHeight);
    // Corner order is top-left, bottom-left, bottom-right, top-right. memcmp compares the exact
    // float bits.
    const TextVertex expected[] = {{x0, y0, 0, t.mU0, t.mV0, t.mLayer},
                                   {x0, y1, 0, t.mU0, t.mV1, t.mLayer},
                                   {x1, y1, 0, t.mU1, t.mV1, t.mLayer},
                                   {x1, y0, 0, t.mU1, t.mV0, t.mLayer}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(std::memcmp(&vertices[k], &expected[k], sizeof(TextVertex)), 0) << k;
    }
}

TEST_F(FontTest, TextWithoutGlyphsStillRunsThePass) {
    auto font = MakeFont();
    // Both strings write no vertices. The green clear in every texel shows the pass still ran.
    for (const std::string text : {"", "   "}) {
        auto target = Target(8, 8);
        auto list = NewList();
        font->DrawString(*list, Pass(*target, {0, 1, 0, 1}), text, 0, 10, kWhite, 0);
        Execute(*list);
        EXPECT_EQ(font->GetUsedVertices(), 0);
        for (const glm::vec4& texel : Texels(*target)) {
            ASSERT_EQ(texel, glm::vec4(0, 1, 0, 1)) << "the pass's clear ran";
        }
    }
}

// --- Atlas --------------------------------------------------------------------------------------

class AtlasTest : public FontTest {
protected:
    void SetUp() override {
        FontTest::SetUp();
        TextureDescription description;
        description.mFormat = Format::R8G8B8A8_UNORM;
        // A 32 × 32 RGBA8 array atlas keeps the worked offsets small; the uploader writes into
        // layer 0.
        description.mWidth = description.mHeight = 32;
        description.mIsArray = true;
        mAtlas = mDevice->CreateTexture("Atlas", description, ResourceHeapType::Default, 7);
        mUploader = std::make_unique<Font::TextureUploader>(*mDevice, *mAtlas, 0);
    }

    bool Add(int width, int height, Font::CharTexturingInfo& info) {
        // Every bitmap byte is 200; the tests check placement, not values.
        const std::vector<uint8_t> bitmap(size_t(width * height), 200);
        return mUploader->AddChar(0, 0, width, height, width, bitmap.data(), info);
    }

    // Index of the alpha byte in the uploader's CPU image, 32 texels per row and 4 bytes each. For
    // example, (1, 1) gives (32 + 1) × 4 + 3 = 135.
    uint8_t Alpha(int x, int y) const { return mUploader->GetImage()[size_t(y * 32 + x) * 4 + 3]; }

    tq::UniquePtr<Texture> mAtlas;
    std::unique_ptr<Font::TextureUploader> mUploader;
};

TEST_F(AtlasTest, FirstGlyphLandsInsideItsRingWithPitchHonoured) {
    // Rows 3 bytes wide stored 5 apart, given top row first and bottom row first.
    const uint8_t rows[] = {1, 2, 3, 99, 99, 4, 5, 6, 99, 99};
    Font::CharTexturingInfo info;
    // A 3 × 2 glyph inside a one-pixel ring: u0 = 1/32, u1 = (1 + 3)/32 and v1 = (1 + 2)/32. The
    // bearings pass through unchanged.
    ASSERT_TRUE(mUploader->AddChar(-1, 7, 3, 2, 5, rows, info));
    EXPECT_EQ(info.mU0, 1.0f / 32);
    EXPECT_EQ(info.mV0, 1.0f / 32);
    EXPECT_EQ(info.mU1, 4.0f / 32);
    EXPECT_EQ(info.mV1, 3.0f / 32);
    EXPECT_EQ(info.mBitmapLeft, -1);
    EXPECT_EQ(info.mBitmapTop, 7);
    const uint8_t bottomFirst[] = {4, 5, 6, 99, 99, 1, 2, 3, 99, 99};
    // A negative pitch with the pointer on the last stored row walks rows upward, giving the same
    // image as the first glyph.
    ASSERT_TRUE(mUploader->AddChar(0, 0, 3, 2, -5, bottomFirst + 5, info));
    for (int glyph = 0; glyph < 2; ++glyph) {
        const int left = glyph * 5;  // each glyph takes its width and a two-pixel ring
        for (int j = 0; j < 4; ++j) {
            for (int i = 0; i < 5; ++i) {
                const bool inside = i >= 1 && i <= 3 && j >= 1 && j <= 2;
                // Alpha follows the source order: (i 1, j 1) gives 1 and (i 3, j 2) gives 6. The
                // ring stays 0, while red is 255 across the whole slot.
                const uint8_t expected = inside ? uint8_t((j - 1) * 3 + i) : 0;
                EXPECT_EQ(Alpha(left + i, j), expected) << glyph << " " << i << " " << j;
                EXPECT_EQ(mUploader->GetImage()[size_t(j * 32 + left + i) * 4], 255);
            }
        }
    }
}

TEST_F(AtlasTest, ShelvesWrapRowsAndRefuseWhatDoesNotFit) {
    Font::CharTexturingInfo info;
    ASSERT_TRUE(Add(12, 5, info));
    ASSERT_TRUE(Add(12, 8, info));
    // Two glyphs fill x to 28; the third needs 14 more. The new row starts at 10, the tallest
    // height 8 plus its 2-pixel ring, so its glyph sits at 11.
    ASSERT_TRUE(Add(12, 3, info));  // 28 + 14 > 32: a new row below the tallest glyph
    EXPECT_EQ(info.mU0, 1.0f / 32);
    EXPECT_EQ(info.mV0, 11.0f / 32);
    // 31 + 2 = 33 exceeds the 32-pixel row; 31 + 2 rows likewise exceed the layer height.
    EXPECT_FALSE(Add(31, 2, info)) << "wider than a row";
    EXPECT_FALSE(Add(4, 31, info)) << "taller than the layer";
    // A refused glyph writes nothing, so column 31 of the current row stays 0.
    EXPECT_EQ(Alpha(31, 11), 0) << "nothing written past the row";
    // This fits at x 14 of the current row and raises that row's height to 14, ending it at 24.
    ASSERT_TRUE(Add(12, 12, info));
    // A new row would start at 24 and need 12 rows, reaching 36 > 32, so it is refused.
    EXPECT_FALSE(Add(12, 10, info)) << "no room for another row";
}

TEST_F(FontTest, GlyphWiderThanALayerFailsClearly) {
    // Size 40 on 16-pixel layers makes W wider than any layer.
    auto font = MakeFont(40, 16);
    auto target = Target(8, 8);
    auto list = NewList();
    EXPECT_TQ_FAILURE(font->DrawString(*list, Pass(*target), "W", 0, 10, kWhite, 0),
                      "Failed to add a new char to the texture of font \"Mono\"");
    Execute(*list);  // the copies recorded so far are a valid list
}

TEST_F(FontTest, AtlasGrowthKeepsEarlierGlyphsAndFreesTheOldTextureAfterTheList) {
    // A 32-pixel layer fills quickly, so the second string forces more layers.
    auto font = MakeFont(12, 32);
    auto target = Target(64, 64);
    auto first = NewList();
    font->DrawString(*first, Pass(*target), "ABC", 0, 20, kWhite, 0);
    Execute(*first);
    const auto before = font->GetCharInfo(U'A', 0, nullptr).mTexturing;
    constexpr size_t kLayerBytes = 32 * 32 * 4;
    const auto layer0 = Bytes(font->GetTexture(), kLayerBytes);
    ASSERT_EQ(font->GetTexture().GetDescription().mDepthOrArraySize, 1);
    // Baseline count, so the checks below see only textures made by growth.
    const size_t textures = mtl::test::LiveObjectCount(mtl::ObjectKind::Texture);

    auto second = NewList();
    font->DrawString(*second, Pass(*target), "DEFGHIJ", 0, 20, kWhite, 0);
    const int layers = font->GetTexture().GetDescription().mDepthOrArraySize;
    ASSERT_GE(layers, 2);
    if (mtl::test::LiveObjectRegistryEnabled()) {
        // Each growth replaces the texture once, giving layers − 1 replaced textures held until
        // the list completes.
        EXPECT_EQ(mtl::test::LiveObjectCount(mtl::ObjectKind::Texture), textures + size_t(layers - 1))
            << "replaced textures live until the list's callbacks run";
    }
    Execute(*second);
    if (mtl::test::LiveObjectRegistryEnabled()) {
        EXPECT_EQ(mtl::test::LiveObjectCount(mtl::ObjectKind::Texture), textures);
    }
    const auto after = font->GetCharInfo(U'A', 0, nullptr).mTexturing;
    // Growth copies the old layers instead of re-packing, so A's coordinates stay unchanged byte
    // for byte.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
    EXPECT_EQ(font->GetCharInfo(U'J', 0, nullptr).mTexturing.mLayer, float(layers - 1));
    // Layer 0 survives the copy: every texel written before (white) is still there; the free
    // part of the layer took more glyphs before it filled up.
    const auto copied = Bytes(font->GetTexture(), kLayerBytes);
    int written = 0;
    for (size_t texel = 0; texel < kLayerBytes; texel += 4) {
        // A red byte of 255 marks a texel the uploader wrote, ring included, as AtlasTest shows.
        if (layer0[texel] == 255) {
            ++written;
            ASSERT_TRUE(std::equal(&layer0[texel], &layer0[texel] + 4, &copied[texel])) << texel / 4;
        }
    }
    EXPECT_GT(written, 3 * 4 * 4);
}

// --- Pixels -------------------------------------------------------------------------------------

// The bounding boxes of the quads written so far.
std::vector<glm::vec4> QuadBoxes(const std::vector<TextVertex>& vertices) {
    std::vector<glm::vec4> boxes;
    for (size_t k = 0; k + 3 < vertices.size(); k += 4) {
        // Each quad's first and third vertices are its top-left and bottom-right corners, from the
        // order QuadCorners checks.
        boxes.emplace_back(vertices[k].x, vertices[k].y, vertices[k + 2].x, vertices[k + 2].y);
    }
    return boxes;
}

bool Inside(const std::vector<glm::vec4>& boxes, int x, int y) {
    return std::any_of(boxes.begin(), boxes.end(), [&](const glm::vec4& box) {
        // Compares pixel centres strictly against the box edges, so edge pixels count as outside.
        return float(x) + 0.5f > box.x && float(x) + 0.5f < box.z && float(y) + 0.5f > box.y &&
               float(y) + 0.5f < box.w;
    });
}

TEST_F(FontTest, TextBlendsOverTheTargetOnlyInsideItsQuads) {
    auto font = MakeFont(36);
    // Covers an opaque and a transparent background, the two cases the alpha check below
    // distinguishes.
    for (const float backgroundAlpha : {1.0f, 0.0f}) {
        SCOPED_TRACE(backgroundAlpha);
        auto target = Target(64, 48);
        auto list = NewList();
        font->DrawString(*list, Pass(*target, {0, 0, 0, backgroundAlpha}), "HI", 4, 36, kWhite, 0);
        Execute(*list);
        const auto boxes = QuadBoxes(Vertices(*font));
        const auto texels = Texels(*target);
        int fullyLit = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                const glm::vec4 texel = texels[size_t(y * 64 + x)];
                if (!Inside(boxes, x, y)) {
                    ASSERT_EQ(texel, glm::vec4(0, 0, 0, backgroundAlpha)) << x << " " << y;
                }
                // alpha = a + dst.a (1 − a): 1 on an opaque target, the coverage on a clear one.
                EXPECT_NEAR(texel.a, backgroundAlpha == 1.0f ? 1.0f : texel.r, 1e-6f) << x << " " << y;
                // The bool adds 1 for each texel that is exactly white.
                fullyLit += texel == glm::vec4(1, 1, 1, 1);
            }
        }
        EXPECT_GT(fullyLit, 0) << "stem centres are exactly white";
    }
}

TEST_F(FontTest, StringsRecordedIntoOneListAppendAndTheNextListStartsAtZero) {
    auto font = MakeFont(12);
    auto target = Target(64, 16);
    auto list = NewList();
    font->DrawString(*list, Pass(*target), "A", 2, 12, kWhite, 0);
    EXPECT_EQ(font->GetUsedVertices(), 4);
    auto keep = Pass(*target);
    // Load keeps A's pixels; with Clear, the second pass would erase them.
    keep.mRenderTargets[0].mLoadAction = LoadAction::Load;
    font->DrawString(*list, keep, "B", 40, 12, kWhite, 0);
    // Within one list, vertices append: 4 after A, then 8 after B.
    EXPECT_EQ(font->GetUsedVertices(), 8);
    Execute(*list);
    const auto texels = Texels(*target);
    auto lit = [&](int x0, int x1) {
        for (int y = 0; y < 16; ++y)
            for (int x = x0; x < x1; ++x)
                if (texels[size_t(y * 64 + x)].a > 0) return true;
        return false;
    };
    EXPECT_TRUE(lit(0, 20));
    EXPECT_TRUE(lit(40, 64));

    auto next = NewList();
    font->DrawString(*next, Pass(*target), "C", 2, 12, kWhite, 0);
    // A new list starts the count at zero again, so C alone gives 4.
    EXPECT_EQ(font->GetUsedVertices(), 4);
    Execute(*next);
}

TEST_F(FontTest, MoreGlyphsThanOneDrawIndexesEachGlyphsOwnVertices) {
    auto font = MakeFont(12);
    auto target = Target(16, 16);
    auto list = NewList();
    // 16384 letters on a line above the target, then one more on the next line inside it.
    const std::string text = std::string(Font::kMaxGlyphsPerDraw, 'a') + "\nX";
    // A baseline at −2 keeps the first line above the target. Only X, drawn after
    // kMaxGlyphsPerDraw other glyphs, can light pixels, and it shows correctly only if its draw
    // indexes its own vertices.
    font->DrawString(*list, Pass(*target), text, 0, -2, kWhite, 0);
    Execute(*list);
    const auto texels = Texels(*target);
    EXPECT_TRUE(std::any_of(texels.begin(), texels.end(), [](const glm::vec4& t) { return t.a > 0.5f; }));
}

// --- Lifetimes (checked by the sanitizers) ------------------------------------------------------

TEST_F(FontTest, CachedFontOutlivesNothingItNeeds) {
    auto& cache = mDevice->GetPluginBaseCache();
    // The font lives in the device's cache, so it is destroyed along with the render rather than
    // at scope exit.
    cache.mFont = MakeFont(12);
    auto target = Target(16, 16);
    auto list = NewList();
    cache.mFont->DrawString(*list, Pass(*target), "x", 0, 10, kWhite, 0);
    Execute(*list);
    // Releases the list and descriptor range before the render, so nothing outlives the device it
    // came from.
    list.reset();
    mTargetRange.reset();
    mRender.reset();  // contexts with the font go before the font library
}

// Faces of one font library are made and dropped on two threads at once: every font made there
// lays out its glyphs as one made alone does (the race detector run checks the library's lock).
TEST_F(FontTest, ThreadsMakeAndDropFontsOnOneDevice) {
    const auto bytes = MonoBytes();
    const std::u32string letters = U"aXg";
    const auto glyphs = [&](Font& font) {
        // Glyph index, advance, bitmap width and bitmap height for each letter, compared as a
        // whole between fonts.
        std::vector<std::array<int32_t, 4>> metrics;
        for (const char32_t c : letters) {
            const Font::CharInfo& info = font.GetCharInfo(c, 0, nullptr);
            metrics.push_back({int32_t(info.mGlyphIndex), info.mAdvance, info.mTexturing.mBitmapWidth,
                               info.mTexturing.mBitmapHeight});
        }
        return metrics;
    };
    auto& context = mDevice->GetCurrentThreadContext();
    Font reference(*mDevice, *context.mCbvSrvUavHeap, *context.mSamplerHeap, "Mono", mDevice->GetFontManager(), bytes,
                   12, 32);
    const auto expected = glyphs(reference);
    // Atomic because both threads add to it.
    std::atomic<int> differing = 0;
    auto work = [&] {
        auto& threadContext = mDevice->GetCurrentThreadContext();
        for (int k = 0; k < 20; ++k) {
            Font font(*mDevice, *threadContext.mCbvSrvUavHeap, *threadContext.mSamplerHeap, "Mono",
                      mDevice->GetFontManager(), bytes, 12, 32);
            differing += glyphs(font) != expected;
        }
    };
    std::thread first(work), second(work);
    first.join();
    second.join();
    EXPECT_EQ(differing, 0);
    // Guards against an all-zero expectation that would make every comparison trivially equal.
    EXPECT_GT(expected[0][1], 0);  // the advance of "a"
}

// The text program's array layer: rounded and clamped to the array, NaN reading as layer 0.
TEST(TextProgramTest, LayerCoordinatesAlwaysNameALayer) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // With three layers, coordinates round to the nearest layer and clamp to 0..2: 1.4 → 1, 1.6 →
    // 2, −0.6 → 0, and infinities go to the ends.
    const std::pair<float, uint32_t> cases[] = {{0.0f, 0}, {1.4f, 1}, {1.6f, 2}, {2.0f, 2}, {7.0f, 2}, {-0.6f, 0},
                                                {-3.0f, 0}, {1e20f, 2}, {-1e20f, 0}, {inf, 2}, {-inf, 0}, {nan, 0}};
    for (const auto& [coordinate, layer] : cases) {
        EXPECT_EQ(tq::render::text_drawing::ArrayLayer(coordinate, 3), layer) << coordinate;
    }
    // With a one-layer array, NaN still gives 0.
    EXPECT_EQ(tq::render::text_drawing::ArrayLayer(nan, 1), 0u);
}

// --- The framework's shader-error text ------------------------------------------------------------

TEST_F(FontTest, ShaderErrorIsDrawnInPinkOverTheTarget) {
    auto target = Target(160, 64);
    tq::DrawInfo info;
    // The output width matches the 160-pixel target the message is laid out into.
    info.mOutputWidth = 160;
    auto list = tq::GetPluginBase().DrawShaderCompilationError(*mDevice, info, *target, "Error");
    Execute(*list);
    const auto texels = Texels(*target);
    EXPECT_TRUE(std::any_of(texels.begin(), texels.end(), [](const glm::vec4& t) {
        // Pink here means red 1, green 0.7 and opaque alpha.
        return t.r == 1.0f && std::abs(t.g - 0.7f) < 1e-6f && t.a == 1.0f;
    }));
    // The error text is drawn with a font the framework stores in the device's cache.
    EXPECT_NE(mDevice->GetPluginBaseCache().mFont, nullptr);
}

}  // namespace
}  // namespace gpu_test
