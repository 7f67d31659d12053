/*
 * Packs glyph bitmaps into a CPU copy of one texture array layer and sends that copy to the GPU on
 * request. Glyphs go left to right in rows, each inside a one-texel ring. The whole image passes
 * through an upload buffer sized by the layer's copyable footprint, so mImage uses the footprint's
 * row pitch.
 */
#include <algorithm>
#include <cstring>

#include "PluginBase/Render/Device.h"
#include "PluginBase/Render/Font.h"

namespace tq::render {
namespace {

constexpr int kBytesPerTexel = 4;
constexpr TextureState kCopyDestinationState = 7;
constexpr TextureState kShaderResourceState = 1;

}  // namespace

Font::TextureUploader::TextureUploader(Device& device, const Texture& texture, int layer)
    : mFootprint(texture.GetCopyableFootprint({0, 0})),
      mLayer(layer),
      mWidth(mFootprint.mWidth),
      mHeight(mFootprint.mHeight) {
    mUploadBuffer = device.CreateBuffer("FontUploadBuffer", mFootprint.mTotalSize, ResourceHeapType::Upload, 3,
                                        BufferFlags::None);
    mImage.assign(static_cast<size_t>(mFootprint.mTotalSize), 0);
}

bool Font::TextureUploader::AddChar(int left, int top, int width, int height, int pitch, const void* bitmap,
                                    CharTexturingInfo& info) {
    // Each glyph takes a (width + 2) × (height + 2) cell. Example: in a 256-wide layer at cursor x
    // 200, a 60-wide glyph needs 262 texels. It therefore moves to a new row mRowHeight + 2 below,
    // and that row must still leave height + 2 rows.
    if (mCursorY + height + 2 > mHeight) {
        return false;
    }
    if (mCursorX + width + 2 > mWidth) {
        // A new row starts at x 0, where a glyph wider than a row fits no better.
        if (mCursorY + mRowHeight + height + 4 > mHeight || width + 2 > mWidth) {
            return false;
        }
        mCursorX = 0;
        mCursorY += mRowHeight + 2;
    }
    WriteGlyph(width, height, pitch, static_cast<const uint8_t*>(bitmap));

    info.mBitmapLeft = left;
    info.mBitmapTop = top;
    info.mBitmapWidth = width;
    info.mBitmapHeight = height;
    // The coordinates skip the ring: at cursor x 0, a 10-wide glyph in a 256-wide layer spans u
    // from 1/256 to 11/256.
    info.mU0 = float(mCursorX + 1) / float(mWidth);
    info.mU1 = float(mCursorX + 1 + width) / float(mWidth);
    info.mV0 = float(mCursorY + 1) / float(mHeight);
    info.mV1 = float(mCursorY + 1 + height) / float(mHeight);
    info.mLayer = float(mLayer);

    mCursorX += width + 2;
    mRowHeight = std::max(mRowHeight, height);
    mChanged = true;
    return true;
}

void Font::TextureUploader::WriteGlyph(int width, int height, int pitch, const uint8_t* bitmap) {
    // The ring and the glyph: white everywhere, alpha 0 on the ring, the coverage inside.
    for (int j = 0; j < height + 2; ++j) {
        uint8_t* row = mImage.data() + size_t(mCursorY + j) * size_t(mFootprint.mRowPitch) +
                       size_t(mCursorX) * kBytesPerTexel;
        for (int i = 0; i < width + 2; ++i) {
            const bool inside = i > 0 && i <= width && j > 0 && j <= height;
            uint8_t* texel = row + size_t(i) * kBytesPerTexel;
            texel[0] = texel[1] = texel[2] = 255;
            // With the font's linear sampler, samples at a glyph's edge blend toward the
            // transparent ring rather than a neighbouring glyph.
            texel[3] = inside ? bitmap[std::ptrdiff_t(j - 1) * pitch + (i - 1)] : 0;
        }
    }
}

void Font::TextureUploader::Upload(CopyCommandEncoder& encoder, Texture& texture) {
    if (!mChanged) {
        return;
    }
    // The whole image is copied each time, not just the glyphs added since the last upload.
    void* data = mUploadBuffer->Map(0, mFootprint.mTotalSize);
    std::memcpy(data, mImage.data(), mImage.size());
    mUploadBuffer->Unmap();
    encoder.TextureTransitionBarrier(texture, kCopyDestinationState);
    encoder.CopyToTextureFromBuffer(texture, {0, mLayer}, *mUploadBuffer, 0);
    encoder.TextureTransitionBarrier(texture, kShaderResourceState);
    mChanged = false;
}

}  // namespace tq::render
