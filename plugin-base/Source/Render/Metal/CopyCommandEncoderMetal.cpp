/*
 * Records copy commands into a Metal blit encoder opened on a command list's command buffer. Each
 * copy down-casts the generic buffers and textures to their Metal types. It takes the region and
 * row pitch from a copyable footprint, which is either computed from the texture's subresource or
 * supplied by the caller. Copies that write a readback buffer add it to a list. EndEncoding
 * encodes a synchronization for each listed buffer before closing the encoder, so it must come
 * after the last copy.
 */
#include "PluginBase/Render/Metal/CommandEncoderMetal.h"

#include <algorithm>

#include <mtl/CommandBuffer.h>

#include "PluginBase/Render/Metal/BufferMetal.h"
#include "PluginBase/Render/Metal/CommandQueueMetal.h"
#include "PluginBase/Render/Metal/TextureMetal.h"
#include "Render/DownCastDefinition.h"

namespace tq::render {
namespace {

// A plain conversion with no range check. The 64-bit parameter lets the offset sums below be
// formed before the conversion.
mtl::UInteger ToUInteger(int64_t value) { return static_cast<mtl::UInteger>(value); }

}  // namespace

// --- Copies --------------------------------------------------------------------------------------

CopyCommandEncoderMetal::CopyCommandEncoderMetal(CommandListMetal& commandList)
    : CopyCommandEncoder(commandList), mEncoder(commandList.GetCommandBuffer().blitCommandEncoder()) {}

// Copies the whole subresource. The region is the footprint's width and height at the texture's
// origin, and the footprint's total size is passed as the bytes per image.
void CopyCommandEncoderMetal::CopyToTextureFromBuffer(Texture& dst, const TextureSubresource& subresource,
                                                      Buffer& src, int srcOffset) {
    TextureMetal& dstMetal = TQ_DOWN_CAST_METAL(dst);
    BufferMetal& srcMetal = TQ_DOWN_CAST_METAL(src);
    const Footprint footprint = dstMetal.GetCopyableFootprint(subresource);
    mEncoder->copyFromBuffer(&srcMetal.GetBuffer(), ToUInteger(srcOffset), ToUInteger(footprint.mRowPitch),
                             ToUInteger(footprint.mTotalSize),
                             {ToUInteger(footprint.mWidth), ToUInteger(footprint.mHeight), 1}, &dstMetal.GetTexture(),
                             ToUInteger(subresource.mArraySlice), ToUInteger(subresource.mMipLevel), {0, 0, 0});
}

// Like the overload above, but the caller's footprint sets the region size and row pitch, and the
// region lands at (dstX, dstY) in the texture.
void CopyCommandEncoderMetal::CopyToTextureFromBuffer(Texture& dst, const TextureSubresource& subresource, int dstX,
                                                      int dstY, Buffer& src, const Footprint& footprint,
                                                      int srcOffset) {
    TextureMetal& dstMetal = TQ_DOWN_CAST_METAL(dst);
    BufferMetal& srcMetal = TQ_DOWN_CAST_METAL(src);
    mEncoder->copyFromBuffer(&srcMetal.GetBuffer(), ToUInteger(srcOffset), ToUInteger(footprint.mRowPitch),
                             ToUInteger(footprint.mTotalSize),
                             {ToUInteger(footprint.mWidth), ToUInteger(footprint.mHeight), 1}, &dstMetal.GetTexture(),
                             ToUInteger(subresource.mArraySlice), ToUInteger(subresource.mMipLevel),
                             {ToUInteger(dstX), ToUInteger(dstY), 0});
}

// Reads the whole subresource into the buffer starting at dstOffset, laid out with the row pitch
// of the texture's own footprint.
void CopyCommandEncoderMetal::CopyToBufferFromTexture(Buffer& dst, int dstOffset, Texture& src,
                                                      const TextureSubresource& subresource) {
    BufferMetal& dstMetal = TQ_DOWN_CAST_METAL(dst);
    TextureMetal& srcMetal = TQ_DOWN_CAST_METAL(src);
    const Footprint footprint = srcMetal.GetCopyableFootprint(subresource);
    mEncoder->copyFromTexture(&srcMetal.GetTexture(), ToUInteger(subresource.mArraySlice),
                              ToUInteger(subresource.mMipLevel), {0, 0, 0},
                              {ToUInteger(footprint.mWidth), ToUInteger(footprint.mHeight), 1}, &dstMetal.GetBuffer(),
                              ToUInteger(dstOffset), ToUInteger(footprint.mRowPitch), ToUInteger(footprint.mTotalSize));
    RememberForSynchronization(dstMetal);
}

void CopyCommandEncoderMetal::CopyToBufferFromTexture(Buffer& dst, const Footprint& footprint, int dstOffset, int dstX,
                                                      int dstY, Texture& src, const TextureSubresource& subresource,
                                                      int srcX, int srcY, int width, int height) {
    BufferMetal& dstMetal = TQ_DOWN_CAST_METAL(dst);
    TextureMetal& srcMetal = TQ_DOWN_CAST_METAL(src);
    // In 64 bits: a position outside the buffer fails the copy instead of wrapping around.
    const int64_t pixelSize = GetFormatSizeInBytes(srcMetal.GetDescription().mFormat);
    // For example, a dstOffset of 256, a dstX of 4 with 4-byte pixels, a dstY of 2 and a row pitch
    // of 1024 give 256 + 16 + 2048 = 2320 bytes.
    const int64_t offset = int64_t(dstOffset) + int64_t(dstX) * pixelSize + int64_t(dstY) * footprint.mRowPitch;
    // Here the region is the caller's width and height at (srcX, srcY); the footprint supplies
    // only the row pitch.
    mEncoder->copyFromTexture(&srcMetal.GetTexture(), ToUInteger(subresource.mArraySlice),
                              ToUInteger(subresource.mMipLevel), {ToUInteger(srcX), ToUInteger(srcY), 0},
                              {ToUInteger(width), ToUInteger(height), 1}, &dstMetal.GetBuffer(), ToUInteger(offset),
                              ToUInteger(footprint.mRowPitch), 0);
    RememberForSynchronization(dstMetal);
}

void CopyCommandEncoderMetal::CopyTexture(Texture& dst, const TextureSubresource& dstSubresource, Texture& src,
                                          const TextureSubresource& srcSubresource) {
    TextureMetal& dstMetal = TQ_DOWN_CAST_METAL(dst);
    TextureMetal& srcMetal = TQ_DOWN_CAST_METAL(src);
    // The region is the source subresource's full size, placed at the destination's origin, so the
    // destination subresource must be at least that large.
    const Footprint footprint = srcMetal.GetCopyableFootprint(srcSubresource);
    mEncoder->copyFromTexture(&srcMetal.GetTexture(), ToUInteger(srcSubresource.mArraySlice),
                              ToUInteger(srcSubresource.mMipLevel), {0, 0, 0},
                              {ToUInteger(footprint.mWidth), ToUInteger(footprint.mHeight), 1}, &dstMetal.GetTexture(),
                              ToUInteger(dstSubresource.mArraySlice), ToUInteger(dstSubresource.mMipLevel), {0, 0, 0});
}

void CopyCommandEncoderMetal::CopyBuffer(Buffer& dst, Buffer& src) {
    BufferMetal& dstMetal = TQ_DOWN_CAST_METAL(dst);
    BufferMetal& srcMetal = TQ_DOWN_CAST_METAL(src);
    // Copies the source's whole length to offset 0 of the destination, which must be at least as
    // long as the source.
    mEncoder->copyFromBuffer(&srcMetal.GetBuffer(), 0, &dstMetal.GetBuffer(), 0, srcMetal.GetBuffer().length());
    RememberForSynchronization(dstMetal);
}

void CopyCommandEncoderMetal::RememberForSynchronization(BufferMetal& buffer) {
    // Keeps only readback buffers that report needing synchronization, each one once. The linear
    // search keeps out duplicates when several copies write the same buffer.
    if (buffer.GetHeapType() == ResourceHeapType::Readback && buffer.NeedsSynchronization() &&
        std::find(mBuffersToSynchronize.begin(), mBuffersToSynchronize.end(), &buffer) ==
            mBuffersToSynchronize.end()) {
        mBuffersToSynchronize.push_back(&buffer);
    }
}

void CopyCommandEncoderMetal::EndEncoding() {
    // Synchronization is encoded on this same encoder, so it has to come before endEncoding; no
    // commands can be added after the encoder ends.
    for (BufferMetal* buffer : mBuffersToSynchronize) {
        mEncoder->synchronizeResource(&buffer->GetBuffer());
    }
    mEncoder->endEncoding();
}

UniquePtr<CopyCommandEncoder> CommandListMetal::CreateCopyCommandEncoder() {
    return MakeUnique<CopyCommandEncoderMetal>(*this);
}

TQ_DEFINE_DOWN_CAST(DownCastMetal, CopyCommandEncoder, CopyCommandEncoderMetal)

}  // namespace tq::render
