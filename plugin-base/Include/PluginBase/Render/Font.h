#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "PluginBase/MakeUnique.h"
#include "PluginBase/Render/Buffer.h"
#include "PluginBase/Render/CommandEncoder.h"
#include "PluginBase/Render/CommandQueue.h"
#include "PluginBase/Render/DescriptorHeap.h"
#include "PluginBase/Render/ObjectWithName.h"
#include "PluginBase/Render/PipelineState.h"
#include "PluginBase/Render/RootSignature.h"
#include "PluginBase/Render/Sampler.h"
#include "PluginBase/Render/ShaderLibrary.h"
#include "PluginBase/Render/Texture.h"

namespace tq::render {

class Device;
class Font;

// Owns the FreeType library of one device. Fonts are made on several threads' contexts, and
// FreeType needs the faces of one library made and released one at a time: the face mutex
// serialises that.
class FontManager {
public:
    FontManager();
    ~FontManager();

    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

    // The installed font of that name (the closest scalable match) at pixelSize pixels, with an
    // atlas of textureSize × textureSize pixels per layer.
    UniquePtr<Font> CreateSystemFont(Device& device, DescriptorHeap& resourceHeap,
                                     DescriptorHeap& samplerHeap, const std::string& name,
                                     int pixelSize, int textureSize);

    FT_Library GetLibrary() const noexcept { return mLibrary; }
    std::mutex& GetFaceMutex() noexcept { return mFaceMutex; }

private:
    FT_Library mLibrary = nullptr;
    std::mutex mFaceMutex;
};

// Throws the failure of a FreeType call: its error text and the call as written.
void CheckFreeTypeCall(FT_Error error, const char* call);

// A font that draws line-wrapped UTF-8 text into a render pass: glyphs are rendered on demand
// into an atlas (a texture array that gains a layer when full) and drawn as one textured quad
// each. Used by one thread; it must outlive every command list it recorded into.
class Font final : public ObjectWithName {
public:
    struct CharTexturingInfo {
        int32_t mBitmapLeft = 0;
        int32_t mBitmapTop = 0;
        int32_t mBitmapWidth = 0;
        int32_t mBitmapHeight = 0;
        float mU0 = 0.0f;
        float mU1 = 0.0f;
        float mV0 = 0.0f;
        float mV1 = 0.0f;
        float mLayer = 0.0f;
    };

    struct CharInfo {
        uint32_t mGlyphIndex = 0;
        int32_t mAdvance = 0;
        CharTexturingInfo mTexturing;
        bool mInTexture = false;
        std::unordered_map<uint32_t, int32_t> mKernings;  // previous glyph → kerning
    };

    // Characters other than U+0020, and the vertices and indices reserved for them.
    struct TextInfo {
        int32_t mNumChars = 0;
        int32_t mNumVertices = 0;
        int32_t mNumIndices = 0;
    };

    struct TextBlock {
        enum Type : int32_t { Word = 0, Spaces = 1, Newlines = 2 };
        int32_t mType = Word;
        std::u32string_view mText;
        int32_t mWidth = 0;  // words and spaces
    };

    // One atlas layer being filled: a shelf packer over a CPU image of the layer (RGBA8, white
    // with the coverage in alpha), each glyph inside a ring of transparent white so that linear
    // filtering never reaches a neighbour.
    class TextureUploader {
    public:
        TextureUploader(Device& device, const Texture& texture, int layer);

        // Places a w × h coverage bitmap whose row j starts at bitmap + j × pitch; false when the
        // layer has no room for it.
        bool AddChar(int left, int top, int width, int height, int pitch, const void* bitmap,
                     CharTexturingInfo& info);
        // Copies the whole layer into the texture when glyphs were added since the last upload.
        void Upload(CopyCommandEncoder& encoder, Texture& texture);

        bool HasChanges() const noexcept { return mChanged; }
        const std::vector<uint8_t>& GetImage() const noexcept { return mImage; }

    private:
        void WriteGlyph(int width, int height, int pitch, const uint8_t* bitmap);

        UniquePtr<Buffer> mUploadBuffer;
        std::vector<uint8_t> mImage;
        Footprint mFootprint;
        int32_t mLayer = 0;
        int32_t mWidth = 0;
        int32_t mHeight = 0;
        int32_t mCursorX = 0;
        int32_t mCursorY = 0;
        int32_t mRowHeight = 0;
        bool mChanged = false;
    };

    static constexpr int kVertexSizeInBytes = 24;  // position x, y, z; atlas u, v, layer
    // One draw indexes at most this many glyphs with 16-bit indices.
    static constexpr int kMaxGlyphsPerDraw = 16384;

    Font(Device& device, DescriptorHeap& resourceHeap, DescriptorHeap& samplerHeap,
         const std::string& name, FontManager& library, std::vector<uint8_t> fontData,
         int pixelSize, int textureSize);
    ~Font() override;

    // Records the text into the list: (x, y) is the first line's baseline in target pixels, y
    // down; color is red, green, blue, alpha; a maxWidth above 0 wraps words at that width.
    void DrawString(CommandList& list, const RenderPassDescription& pass, const std::string& textUtf8,
                    int x, int y, const float* color, int maxWidth);

    TextInfo GetTextInfo(std::u32string_view text) const;
    std::vector<TextBlock> GetBlocks(std::u32string_view text);
    // The cached glyph of c; sets *kerning (when asked) to its kerning after previousGlyph.
    CharInfo& GetCharInfo(char32_t c, uint32_t previousGlyph, int* kerning);

    static int GetVertexBufferPrefferedSizeInBytes(int numVertices);
    static int GetIndexBufferPrefferedSizeInBytes(int numIndices);

    int GetLineHeight() const noexcept { return mLineHeight; }
    bool HasKerning() const noexcept { return mHasKerning; }
    Texture& GetTexture() const noexcept { return *mTexture; }
    Buffer* GetVertexBuffer() const noexcept { return mVertexBuffer.get(); }
    int GetUsedVertices() const noexcept { return mUsedVertices; }

private:
    // Unmaps its buffer on every exit.
    class BufferLock;
    // Releases the face under the library's face mutex.
    class Face;
    struct Vertex;

    void CheckVBAndIB(CommandList& list, const TextInfo& info, bool defer);
    void CheckPipelineState(CommandList& list, const RenderPassDescription& pass, bool defer);
    template <typename T>
    void DeleteObj(CommandList& list, UniquePtr<T> object, bool defer);

    // Writes the quads and indices of the text; returns the number of glyph quads.
    int LayOut(std::u32string_view text, int x, int y, int maxWidth, Vertex* vertices,
               uint16_t* indices, CommandList& list, UniquePtr<CopyCommandEncoder>& copyEncoder);
    void PlaceInTexture(CharInfo& charInfo, CommandList& list,
                        UniquePtr<CopyCommandEncoder>& copyEncoder);
    bool AddGlyphBitmap(CharInfo& charInfo);
    void GrowTexture(CommandList& list, CopyCommandEncoder& copyEncoder);
    void Record(CommandList& list, const RenderPassDescription& pass, const float* color, int numGlyphs);

    std::vector<uint8_t> mFontData;
    FontManager& mFontManager;
    UniquePtr<Face> mFace;
    bool mHasKerning = false;
    int32_t mLineHeight = 0;
    int32_t mTextureSize = 0;
    Device& mDevice;
    DescriptorHeap& mResourceHeap;
    DescriptorHeap& mSamplerHeap;
    UniquePtr<ShaderLibrary> mShaderLibrary;
    UniquePtr<Shader> mVertexShader;
    UniquePtr<Shader> mPixelShader;
    UniquePtr<RootSignature> mRootSignature;
    UniquePtr<GraphicsPipelineState> mPipelineState;
    std::vector<CommandList*> mInFlightCommandLists;
    UniquePtr<Buffer> mVertexBuffer;
    int32_t mUsedVertices = 0;
    UniquePtr<Buffer> mIndexBuffer;
    int32_t mUsedIndices = 0;
    UniquePtr<Texture> mTexture;
    UniquePtr<DescriptorRange> mTextureRange;
    UniquePtr<Sampler> mSampler;
    UniquePtr<DescriptorRange> mSamplerRange;
    UniquePtr<TextureUploader> mTextureUploader;
    std::unordered_map<char32_t, CharInfo> mChars;
};

}  // namespace tq::render
