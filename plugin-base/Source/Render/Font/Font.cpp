/*
 * Draws UTF-8 text from FreeType glyphs cached in a layered texture atlas. DrawString sizes the
 * upload vertex and index buffers and the pipeline for the pass. LayOut then splits the text into
 * word, space and newline blocks, wraps words at maxWidth and writes one quad per glyph. Glyphs
 * not yet in the atlas are rendered and packed by the current TextureUploader, and a full layer
 * makes GrowTexture copy the atlas into a texture with one more layer. Record draws in batches of
 * at most kMaxGlyphsPerDraw glyphs. While lists are in flight, new text is appended after the used
 * ranges and replaced objects are freed from a list's finished callback.
 */
#include "PluginBase/Render/Font.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include FT_BITMAP_H

#include "PluginBase/Exception.h"
#include "PluginBase/Render/Device.h"
#include "PluginBase/StringUtils.h"
#include "Render/ReleaseAndReport.h"

namespace tq::render {
namespace {

constexpr TextureState kShaderReadState = 7;
constexpr TextureState kCopySourceState = 8;
constexpr BufferState kUploadBufferState = 3;

bool IsSpaceOrTab(char32_t c) { return c == U' ' || c == U'\t'; }

// Tabs count as spaces, so a tab is measured by its own glyph advance and LayOut places it as
// blank space.
int32_t BlockType(char32_t c) {
    if (IsSpaceOrTab(c)) {
        return Font::TextBlock::Spaces;
    }
    return c == U'\n' ? Font::TextBlock::Newlines : Font::TextBlock::Word;
}

// Pixel (0, 0) of a W × H target at the top-left corner of clip space, y down; column-major.
std::array<float, 16> Projection(int width, int height) {
    // x maps as 2x/W − 1 and y as 1 − 2y/H. On an 800 × 600 target, pixel (0, 0) goes to (−1, 1)
    // and pixel (800, 600) goes to (1, −1).
    return {2.0f / float(width), 0.0f, 0.0f, 0.0f,  //
            0.0f, -2.0f / float(height), 0.0f, 0.0f,  //
            0.0f, 0.0f, -1.0f, 0.0f,                  //
            -1.0f, 1.0f, 0.0f, 1.0f};
}

// An 8-bit coverage view of a rendered glyph: grey bitmaps as they are, other modes converted.
class GreyBitmap {
public:
    GreyBitmap(FT_Library library, const FT_Bitmap& source) : mLibrary(library) {
        // Initialised in every case, so the destructor can release it whether or not a conversion
        // happened.
        FT_Bitmap_Init(&mConverted);
        if (source.pixel_mode == FT_PIXEL_MODE_GRAY) {
            mBitmap = &source;
            return;
        }
        CheckFreeTypeCall(FT_Bitmap_Convert(library, &source, &mConverted, 1),
                          "FT_Bitmap_Convert(library, &slot->bitmap, &converted, 1)");
        // Converted levels run from 0 to num_grays - 1: stretch them to coverage bytes.
        const int levels = std::max(2, int(mConverted.num_grays));
        for (unsigned j = 0; j < mConverted.rows; ++j) {
            uint8_t* row = mConverted.buffer + std::ptrdiff_t(j) * mConverted.pitch;
            for (unsigned i = 0; i < mConverted.width; ++i) {
                row[i] = uint8_t(row[i] * 255 / (levels - 1));
            }
        }
        mBitmap = &mConverted;
    }
    ~GreyBitmap() { FT_Bitmap_Done(mLibrary, &mConverted); }
    GreyBitmap(const GreyBitmap&) = delete;
    GreyBitmap& operator=(const GreyBitmap&) = delete;

    int Width() const { return int(mBitmap->width); }
    int Height() const { return int(mBitmap->rows); }
    int Pitch() const { return mBitmap->pitch; }
    // The top row: with a negative pitch the rows are stored bottom first.
    const uint8_t* TopRow() const {
        const std::ptrdiff_t rows = std::ptrdiff_t(mBitmap->rows);
        // For pitch −P and R rows, the top row starts P × (R − 1) bytes past the buffer, and
        // adding the pitch steps one row down. WriteGlyph reads rows this way through its pitch
        // argument.
        return mBitmap->pitch >= 0 || rows == 0 ? mBitmap->buffer
                                                : mBitmap->buffer - std::ptrdiff_t(mBitmap->pitch) * (rows - 1);
    }

private:
    FT_Library mLibrary;
    FT_Bitmap mConverted;
    const FT_Bitmap* mBitmap = nullptr;
};

}  // namespace

// Position comes first, then texture coordinates whose third value is the atlas layer. The
// pipeline's input layout reads these at byte offsets 0 and 12.
struct Font::Vertex {
    float mX, mY, mZ;
    float mU, mV, mLayer;
};
static_assert(sizeof(float) * 6 == Font::kVertexSizeInBytes);

class Font::BufferLock {
public:
    // Maps the whole buffer for the lock's life. The destructor unmaps it, also when LayOut
    // throws.
    explicit BufferLock(Buffer& buffer) : mBuffer(buffer), mData(buffer.Map(0, buffer.GetSize())) {}
    ~BufferLock() { mBuffer.Unmap(); }
    BufferLock(const BufferLock&) = delete;
    BufferLock& operator=(const BufferLock&) = delete;

    template <typename T>
    T* Data() const {
        return static_cast<T*>(mData);
    }

private:
    Buffer& mBuffer;
    void* mData;
};

class Font::Face {
public:
    // Creating and destroying a face both take the manager's face mutex, so fonts sharing one
    // FreeType library do this one at a time. FT_New_Memory_Face reads the bytes in place, which
    // is why the font keeps mFontData for its whole life.
    Face(FontManager& manager, const std::vector<uint8_t>& fontData) : mManager(manager) {
        const FT_Library library = manager.GetLibrary();
        const std::lock_guard lock(manager.GetFaceMutex());
        CheckFreeTypeCall(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(fontData.data()),
                                             static_cast<FT_Long>(fontData.size()), 0, &mFace),
                          "FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(mFontData.data()), "
                          "static_cast<FT_Long>(mFontData.size()), 0, &mFace)");
    }
    ~Face() {
        ReleaseAndReport([this] {
            const std::lock_guard lock(mManager.GetFaceMutex());
            CheckFreeTypeCall(FT_Done_Face(mFace), "FT_Done_Face(mFace)");
        });
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    FT_Face Get() const noexcept { return mFace; }

private:
    FontManager& mManager;
    FT_Face mFace = nullptr;
};

Font::Font(Device& device, DescriptorHeap& resourceHeap, DescriptorHeap& samplerHeap, const std::string& name,
           FontManager& library, std::vector<uint8_t> fontData, int pixelSize, int textureSize)
    : ObjectWithName(name),
      mFontData(std::move(fontData)),
      mFontManager(library),
      mFace(MakeUnique<Face>(library, mFontData)),
      mTextureSize(textureSize),
      mDevice(device),
      mResourceHeap(resourceHeap),
      mSamplerHeap(samplerHeap) {
    const FT_Face face = mFace->Get();
    const FT_UInt size = static_cast<FT_UInt>(pixelSize);
    CheckFreeTypeCall(FT_Set_Pixel_Sizes(face, 0, size), "FT_Set_Pixel_Sizes(mFace, 0, size)");
    mHasKerning = FT_HAS_KERNING(face);
    // FreeType metrics are 26.6 fixed point, and shifting right by 6 gives whole pixels, so a
    // height of 1216 becomes 19. Advances and kerning below use the same shift.
    mLineHeight = static_cast<int32_t>(face->size->metrics.height >> 6);

    mShaderLibrary = device.CreateShaderLibraryWithName("TextDrawing");
    mVertexShader = mShaderLibrary->GetShader(ShaderType::Vertex);
    mPixelShader = mShaderLibrary->GetShader(ShaderType::Pixel);

    mRootSignature = device.CreateRootSignature(name);
    // The order of these calls fixes the root parameter indices that Record uses: 0 is the colour,
    // 1 the projection matrix, 2 the atlas texture and 3 the sampler.
    mRootSignature->AddConstants(4, 0, ShaderVisibility::Pixel);
    mRootSignature->AddConstants(16, 1, ShaderVisibility::Vertex);
    mRootSignature->AddDescriptorTable({{DescriptorRangeType::Texture, 1, 0}}, ShaderVisibility::Pixel);
    mRootSignature->AddDescriptorTable({{DescriptorRangeType::Sampler, 1, 0}}, ShaderVisibility::Pixel);

    TextureDescription description;
    description.mTextureType = TextureType::Texture2D;
    description.mFormat = Format::R8G8B8A8_UNORM;
    description.mWidth = textureSize;
    description.mHeight = textureSize;
    description.mDepthOrArraySize = 1;
    // An array texture that starts with one layer. GrowTexture replaces it with a texture one
    // layer larger each time the current layer is full.
    description.mIsArray = true;
    description.mFlags = TextureFlags::ShaderResource;
    mTexture = device.CreateTexture(name, description, ResourceHeapType::Default, kShaderReadState);
    mTextureRange = resourceHeap.GetDescriptorRange(1);
    device.CreateTextureView(*mTextureRange, 0, *mTexture);

    SamplerDescription samplerDescription;
    samplerDescription.mMinFilter = samplerDescription.mMagFilter = samplerDescription.mMipFilter =
        SamplerFilter::Linear;
    samplerDescription.mMaxAnisotropy = 1;
    samplerDescription.mAddressU = samplerDescription.mAddressV = samplerDescription.mAddressW =
        TextureAddressMode::Clamp;
    mSampler = device.CreateSampler(name, samplerDescription);
    mSamplerRange = samplerHeap.GetDescriptorRange(1);
    device.CreateSamplerView(*mSamplerRange, 0, *mSampler);

    mTextureUploader = MakeUnique<TextureUploader>(device, *mTexture, 0);
}

Font::~Font() = default;

void Font::DrawString(CommandList& list, const RenderPassDescription& pass, const std::string& textUtf8, int x,
                      int y, const float* color, int maxWidth) {
    // Deferral is decided before this list is added. It is true while any earlier list has not yet
    // run its finished callback, including an earlier DrawString on this same list.
    const bool defer = !mInFlightCommandLists.empty();
    mInFlightCommandLists.push_back(&list);
    // Removes the list once its commands complete. When no list is left, the next call writes the
    // buffers from their start again.
    list.AddFinishedCallback([this, finished = &list] {
        const auto found = std::find(mInFlightCommandLists.begin(), mInFlightCommandLists.end(), finished);
        if (found != mInFlightCommandLists.end()) {
            mInFlightCommandLists.erase(found);
        }
    });

    const std::u32string text = UTF8ToUTF32(textUtf8);
    const TextInfo info = GetTextInfo(text);
    CheckVBAndIB(list, info, defer);
    CheckPipelineState(list, pass, defer);

    UniquePtr<CopyCommandEncoder> copyEncoder;
    int numGlyphs = 0;
    try {
        const BufferLock vertices(*mVertexBuffer);
        const BufferLock indices(*mIndexBuffer);
        numGlyphs = LayOut(text, x, y, maxWidth, vertices.Data<Vertex>() + mUsedVertices,
                           indices.Data<uint16_t>() + mUsedIndices, list, copyEncoder);
    } catch (...) {
        // The copies recorded so far stay in the list, which stays valid.
        if (copyEncoder) {
            copyEncoder->EndEncoding();
        }
        throw;
    }
    // Glyphs packed into the current layer during LayOut reach the texture here, recorded ahead of
    // the draw.
    if (mTextureUploader->HasChanges()) {
        if (!copyEncoder) {
            copyEncoder = list.CreateCopyCommandEncoder();
        }
        mTextureUploader->Upload(*copyEncoder, *mTexture);
    }
    if (copyEncoder) {
        copyEncoder->EndEncoding();
    }
    Record(list, pass, color, numGlyphs);
}

Font::TextInfo Font::GetTextInfo(std::u32string_view text) const {
    TextInfo info;
    // Every character except a plain space is counted, so tabs and newlines count too. The result
    // is at least the number of quads LayOut writes, because only word characters get one.
    info.mNumChars = static_cast<int32_t>(std::count_if(text.begin(), text.end(), [](char32_t c) { return c != U' '; }));
    info.mNumVertices = info.mNumChars * 4;
    info.mNumIndices = info.mNumChars * 6;
    return info;
}

std::vector<Font::TextBlock> Font::GetBlocks(std::u32string_view text) {
    std::vector<TextBlock> blocks;
    size_t start = 0;
    // Consecutive characters of one type form a block. For example, "ab  c\n" gives the word "ab",
    // the spaces "  ", the word "c" and one newline.
    while (start < text.size()) {
        const int32_t type = BlockType(text[start]);
        size_t end = start + 1;
        while (end < text.size() && BlockType(text[end]) == type) {
            ++end;
        }
        TextBlock block;
        block.mType = type;
        block.mText = text.substr(start, end - start);
        if (type != TextBlock::Newlines) {
            // Kerning restarts at each block, and newline blocks keep a width of 0.
            uint32_t previousGlyph = 0;
            for (const char32_t c : block.mText) {
                int kerning = 0;
                const CharInfo& charInfo = GetCharInfo(c, previousGlyph, &kerning);
                block.mWidth += kerning + charInfo.mAdvance;
                previousGlyph = charInfo.mGlyphIndex;
            }
        }
        blocks.push_back(block);
        start = end;
    }
    return blocks;
}

Font::CharInfo& Font::GetCharInfo(char32_t c, uint32_t previousGlyph, int* kerning) {
    const FT_Face face = mFace->Get();
    // A new entry loads the character once to learn its advance. If FreeType fails, the entry is
    // removed, so a later call tries again instead of finding it half filled.
    auto [entry, inserted] = mChars.try_emplace(c);
    CharInfo& charInfo = entry->second;
    if (inserted) {
        try {
            CheckFreeTypeCall(FT_Load_Char(face, c, FT_LOAD_DEFAULT), "FT_Load_Char(mFace, c, FT_LOAD_DEFAULT)");
        } catch (...) {
            mChars.erase(entry);
            throw;
        }
        charInfo.mGlyphIndex = FT_Get_Char_Index(face, c);
        charInfo.mAdvance = static_cast<int32_t>(face->glyph->advance.x >> 6);
    }
    if (kerning == nullptr) {
        return charInfo;
    }
    *kerning = 0;
    // Kerning is cached on the following character per preceding glyph index. A failed FreeType
    // query caches 0.
    if (previousGlyph != 0 && mHasKerning) {
        auto [cached, first] = charInfo.mKernings.try_emplace(previousGlyph, 0);
        if (first) {
            FT_Vector delta{};
            if (FT_Get_Kerning(face, previousGlyph, charInfo.mGlyphIndex, FT_KERNING_DEFAULT, &delta) == 0) {
                cached->second = static_cast<int32_t>(delta.x >> 6);
            }
        }
        *kerning = cached->second;
    }
    return charInfo;
}

int Font::GetVertexBufferPrefferedSizeInBytes(int numVertices) {
    // Below 1024 vertices this gives room for 1024 (24576 bytes at 24 bytes each). Otherwise the
    // count is rounded down to a multiple of 128 and doubled. Example: 1100 vertices give 1024 ×
    // 48 = 49152 bytes, room for 2048.
    return numVertices < 1024 ? 24576 : (numVertices & ~127) * 48;
}

int Font::GetIndexBufferPrefferedSizeInBytes(int numIndices) {
    // The same rule for 16-bit indices: 2048 bytes hold 1024 indices, and 1100 indices give 1024 ×
    // 4 = 4096 bytes, room for 2048.
    return numIndices < 1024 ? 2048 : (numIndices & ~127) * 4;
}

void Font::CheckVBAndIB(CommandList& list, const TextInfo& info, bool defer) {
    // With no list in flight, the buffers can be overwritten from their start. Otherwise the new
    // text goes after what the in-flight lists still use.
    if (!defer) {
        mUsedVertices = 0;
        mUsedIndices = 0;
    }
    // A buffer too small for the rest of the text is replaced by a new one filled from index 0.
    // The old buffer goes to DeleteObj, which keeps it until this list finishes when deferring.
    if (!mVertexBuffer || mVertexBuffer->GetSize() / kVertexSizeInBytes - mUsedVertices < info.mNumVertices) {
        DeleteObj(list, std::move(mVertexBuffer), defer);
        mVertexBuffer = mDevice.CreateBuffer(GetName(), GetVertexBufferPrefferedSizeInBytes(info.mNumVertices),
                                             ResourceHeapType::Upload, kUploadBufferState, BufferFlags::None);
        mUsedVertices = 0;
    }
    if (!mIndexBuffer || mIndexBuffer->GetSize() / 2 - mUsedIndices < info.mNumIndices) {
        DeleteObj(list, std::move(mIndexBuffer), defer);
        mIndexBuffer = mDevice.CreateBuffer(GetName(), GetIndexBufferPrefferedSizeInBytes(info.mNumIndices),
                                            ResourceHeapType::Upload, kUploadBufferState, BufferFlags::None);
        mUsedIndices = 0;
    }
}

void Font::CheckPipelineState(CommandList& list, const RenderPassDescription& pass, bool defer) {
    // Only the render-target part of the pass is compared, so passes that differ only in other
    // fields reuse one pipeline.
    const RenderTargetDescription& targets = pass;
    if (mPipelineState && mPipelineState->GetDescription().mRenderTargetDescription == targets) {
        return;
    }
    DeleteObj(list, std::move(mPipelineState), defer);
    GraphicsPipelineDescription description;
    // Matches Vertex: three position floats at offset 0, then u, v and layer at offset 12.
    description.mInputLayout = {{"POSITION", 0, Format::R32G32B32_FLOAT, 0, 0},
                                {"TEXCOORD", 0, Format::R32G32B32_FLOAT, 0, 12}};
    description.mRootSignature = mRootSignature.get();
    description.mVertexShader = mVertexShader.get();
    description.mPixelShader = mPixelShader.get();
    description.mBlendEnable = true;
    description.mSrcBlend = Blend::SrcAlpha;
    description.mDestBlend = Blend::InvSrcAlpha;
    description.mBlendOp = BlendOp::Add;
    description.mSrcBlendAlpha = Blend::One;
    description.mDestBlendAlpha = Blend::InvSrcAlpha;
    description.mBlendOpAlpha = BlendOp::Add;
    description.mPrimitiveTopologyType = PrimitiveTopologyType::Triangle;
    description.mRenderTargetDescription = targets;
    mPipelineState = mDevice.CreateGraphicsPipelineState(GetName(), description);
}

template <typename T>
void Font::DeleteObj(CommandList& list, UniquePtr<T> object, bool defer) {
    // Without deferral the parameter goes out of scope here and destroys the object. With deferral
    // the object lives until this list's finished callbacks run.
    if (!defer || !object) {
        return;  // destroyed here
    }
    // A finished callback must be copyable; the object stays with this one callback.
    auto held = std::make_shared<UniquePtr<T>>(std::move(object));
    list.AddFinishedCallback([held] { held->reset(); });
}

int Font::LayOut(std::u32string_view text, int x, int y, int maxWidth, Vertex* vertices, uint16_t* indices,
                 CommandList& list, UniquePtr<CopyCommandEncoder>& copyEncoder) {
    int penX = 0;
    int lineY = 0;
    int numGlyphs = 0;
    // penX and lineY are offsets from (x, y). y is the baseline of the first line, since each
    // glyph's top is placed bitmap_top above it.
    for (const TextBlock& block : GetBlocks(text)) {
        if (block.mType == TextBlock::Newlines) {
            // A block of n newlines moves down n lines and back to the left edge.
            lineY += mLineHeight * static_cast<int>(block.mText.size());
            penX = 0;
            continue;
        }
        if (block.mType == TextBlock::Spaces) {
            penX += block.mWidth;
            continue;
        }
        // A word wraps whole when maxWidth is positive and the word would cross that width. A
        // maxWidth of 0 or less turns wrapping off.
        if (maxWidth > 0 && penX + block.mWidth > maxWidth) {
            lineY += mLineHeight;
            penX = 0;
        }
        uint32_t previousGlyph = 0;
        for (const char32_t c : block.mText) {
            int kerning = 0;
            CharInfo& charInfo = GetCharInfo(c, previousGlyph, &kerning);
            // Placing a glyph may grow the atlas, which only adds a layer, so the texturing data
            // of earlier glyphs stays valid.
            PlaceInTexture(charInfo, list, copyEncoder);
            penX += kerning;
            const CharTexturingInfo& t = charInfo.mTexturing;
            const float x0 = float(x + penX + t.mBitmapLeft);
            const float y0 = float(y + lineY - t.mBitmapTop);
            const float x1 = x0 + float(t.mBitmapWidth);
            const float y1 = y0 + float(t.mBitmapHeight);
            Vertex* quad = vertices + size_t(numGlyphs) * 4;
            quad[0] = {x0, y0, 0.0f, t.mU0, t.mV0, t.mLayer};
            quad[1] = {x0, y1, 0.0f, t.mU0, t.mV1, t.mLayer};
            quad[2] = {x1, y1, 0.0f, t.mU1, t.mV1, t.mLayer};
            quad[3] = {x1, y0, 0.0f, t.mU1, t.mV0, t.mLayer};
            // Indices count from the first vertex of the glyph's own draw.
            const auto b = static_cast<uint16_t>((numGlyphs % kMaxGlyphsPerDraw) * 4);
            uint16_t* six = indices + size_t(numGlyphs) * 6;
            six[0] = b;
            six[1] = uint16_t(b + 1);
            six[2] = uint16_t(b + 2);
            six[3] = b;
            six[4] = uint16_t(b + 2);
            six[5] = uint16_t(b + 3);
            ++numGlyphs;
            penX += charInfo.mAdvance;
            previousGlyph = charInfo.mGlyphIndex;
        }
    }
    return numGlyphs;
}

void Font::PlaceInTexture(CharInfo& charInfo, CommandList& list, UniquePtr<CopyCommandEncoder>& copyEncoder) {
    if (charInfo.mInTexture) {
        return;
    }
    // A failed fit gets one retry after the atlas grows. A glyph that cannot fit even an empty
    // layer throws.
    if (!AddGlyphBitmap(charInfo)) {
        // The copy encoder is made only when needed and is left open for DrawString to end.
        if (!copyEncoder) {
            copyEncoder = list.CreateCopyCommandEncoder();
        }
        GrowTexture(list, *copyEncoder);
        if (!AddGlyphBitmap(charInfo)) {
            TQ_THROW(1, fmt::format("Failed to add a new char to the texture of font \"{}\"", GetName()));
        }
    }
    charInfo.mInTexture = true;
}

bool Font::AddGlyphBitmap(CharInfo& charInfo) {
    const FT_Face face = mFace->Get();
    // FT_LOAD_RENDER leaves the rendered bitmap in the face's glyph slot, which the next load
    // overwrites. It is therefore copied into the uploader before returning.
    CheckFreeTypeCall(FT_Load_Glyph(face, charInfo.mGlyphIndex, FT_LOAD_RENDER),
                      "FT_Load_Glyph( mFace, charInfo.mGlyphIndex, FT_LOAD_RENDER)");
    const FT_GlyphSlot slot = face->glyph;
    const GreyBitmap bitmap(mFontManager.GetLibrary(), slot->bitmap);
    return mTextureUploader->AddChar(slot->bitmap_left, slot->bitmap_top, bitmap.Width(), bitmap.Height(),
                                     bitmap.Pitch(), bitmap.TopRow(), charInfo.mTexturing);
}

void Font::GrowTexture(CommandList& list, CopyCommandEncoder& copyEncoder) {
    // Pending glyphs go into the old layer first, so the layer copy below includes them.
    mTextureUploader->Upload(copyEncoder, *mTexture);

    TextureDescription description = mTexture->GetDescription();
    const int oldLayers = description.mDepthOrArraySize;
    description.mDepthOrArraySize = oldLayers + 1;
    auto texture = mDevice.CreateTexture(GetName(), description, ResourceHeapType::Default, kShaderReadState);
    auto textureRange = mResourceHeap.GetDescriptorRange(1);
    mDevice.CreateTextureView(*textureRange, 0, *texture);

    copyEncoder.TextureTransitionBarrier(*mTexture, kCopySourceState);
    // Layers keep their indices in the new texture, so texturing data already cached in mChars
    // stays valid.
    for (int layer = 0; layer < oldLayers; ++layer) {
        copyEncoder.CopyTexture(*texture, {0, layer}, *mTexture, {0, layer});
    }
    // Commands already recorded in the list use the old objects: they go with its callbacks.
    DeleteObj(list, std::exchange(mTextureUploader, MakeUnique<TextureUploader>(mDevice, *texture, oldLayers)),
              true);
    DeleteObj(list, std::exchange(mTextureRange, std::move(textureRange)), true);
    DeleteObj(list, std::exchange(mTexture, std::move(texture)), true);
}

void Font::Record(CommandList& list, const RenderPassDescription& pass, const float* color, int numGlyphs) {
    const auto projection = Projection(pass.mWidth, pass.mHeight);
    auto encoder = list.CreateGraphicsCommandEncoder(pass);
    encoder->SetPipelineState(*mPipelineState);
    // The index view starts after the indices used by earlier draws. The vertex views below
    // likewise start after the used vertices.
    encoder->SetIndexBuffer({mIndexBuffer.get(), mUsedIndices * 2, numGlyphs * 6 * 2, IndexFormat::UInt16});
    encoder->SetRootSignature(*mRootSignature);
    encoder->SetRoot32BitConstants(0, 4, color);
    encoder->SetRoot32BitConstants(1, 16, projection.data());
    encoder->SetRootDescriptorTable(2, *mTextureRange, 0);
    encoder->SetRootDescriptorTable(3, *mSamplerRange, 0);
    // 16-bit indices reach one draw's glyphs only: each draw binds its own first vertex.
    int first = 0;
    do {
        // For a limit M and numGlyphs = 2M + 5, three draws cover M, M and 5 glyphs. With no
        // glyphs, the loop still records one draw of zero indices.
        const int count = std::min(kMaxGlyphsPerDraw, numGlyphs - first);
        encoder->SetVertexBuffer({mVertexBuffer.get(), (mUsedVertices + first * 4) * kVertexSizeInBytes,
                                  count * 4 * kVertexSizeInBytes, kVertexSizeInBytes},
                                 0);
        encoder->DrawIndexed(PrimitiveTopology::TriangleList, first * 6, count * 6);
        first += count;
    } while (first < numGlyphs);
    encoder->EndEncoding();
    // Advancing the used counts lets a later call append after this text while lists are in
    // flight.
    mUsedVertices += numGlyphs * 4;
    mUsedIndices += numGlyphs * 6;
}

}  // namespace tq::render
