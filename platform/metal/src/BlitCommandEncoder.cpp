/*
 * Records blit commands without performing them: each method packs its arguments into an executor
 * command, with buffer rows and texture boxes describing the two sides of a copy, and passes it to
 * the base encoder's record. The command buffer keeps the command until it executes. A call made
 * after endEncoding becomes a misuse command instead.
 */
#include "mtl/BlitCommandEncoder.h"

#include "exec/Blitter.h"
#include "mtl/Buffer.h"
#include "mtl/Texture.h"

namespace mtl {

BlitCommandEncoder::BlitCommandEncoder(CommandBuffer& commandBuffer) : CommandEncoder(commandBuffer) {}

void BlitCommandEncoder::copyFromBuffer(const Buffer* source, UInteger sourceOffset, Buffer* destination,
                                        UInteger destinationOffset, UInteger size) {
    record(std::make_unique<exec::BufferToBufferCopy>(source, sourceOffset, destination, destinationOffset, size));
}

// The buffer side gives a row and an image stride, so its rows and images need not be tightly
// packed the way texture levels are. The texture side is addressed by slice, mip level and origin.
void BlitCommandEncoder::copyFromBuffer(const Buffer* source, UInteger sourceOffset, UInteger sourceBytesPerRow,
                                        UInteger sourceBytesPerImage, Size sourceSize, Texture* destination,
                                        UInteger destinationSlice, UInteger destinationLevel,
                                        Origin destinationOrigin) {
    record(std::make_unique<exec::BufferToTextureCopy>(
        exec::BufferRows{source, sourceOffset, sourceBytesPerRow, sourceBytesPerImage}, sourceSize,
        exec::TextureBox{destination, destinationSlice, destinationLevel, destinationOrigin}));
}

void BlitCommandEncoder::copyFromTexture(const Texture* source, UInteger sourceSlice, UInteger sourceLevel,
                                         Origin sourceOrigin, Size sourceSize, Buffer* destination,
                                         UInteger destinationOffset, UInteger destinationBytesPerRow,
                                         UInteger destinationBytesPerImage) {
    record(std::make_unique<exec::TextureToBufferCopy>(
        exec::TextureBox{source, sourceSlice, sourceLevel, sourceOrigin}, sourceSize,
        exec::BufferRows{destination, destinationOffset, destinationBytesPerRow, destinationBytesPerImage}));
}

void BlitCommandEncoder::copyFromTexture(const Texture* source, UInteger sourceSlice, UInteger sourceLevel,
                                         Origin sourceOrigin, Size sourceSize, Texture* destination,
                                         UInteger destinationSlice, UInteger destinationLevel,
                                         Origin destinationOrigin) {
    record(std::make_unique<exec::TextureToTextureCopy>(
        exec::TextureBox{source, sourceSlice, sourceLevel, sourceOrigin}, sourceSize,
        exec::TextureBox{destination, destinationSlice, destinationLevel, destinationOrigin}));
}

// For managed storage, this command brings the GPU copy back to the CPU copy only when the command
// buffer executes it, not at this call.
void BlitCommandEncoder::synchronizeResource(Resource* resource) {
    record(std::make_unique<exec::SynchronizeResource>(resource));
}

}  // namespace mtl
