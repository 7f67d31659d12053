#pragma once

#include "mtl/CommandEncoder.h"
#include "mtl/Types.h"

namespace mtl {

class Buffer;
class Resource;
class Texture;

// Copies between buffers and textures. Every copy is checked when it executes (region, slice,
// level, buffer end, bytes per row and image, equal formats); a copy that fails its check writes
// nothing and fails the command buffer. Sizes and origins are in texels; depth 1 for 2D.
class BlitCommandEncoder final : public CommandEncoder {
public:
    explicit BlitCommandEncoder(CommandBuffer& commandBuffer);

    void copyFromBuffer(const Buffer* source, UInteger sourceOffset, Buffer* destination,
                        UInteger destinationOffset, UInteger size);

    void copyFromBuffer(const Buffer* source, UInteger sourceOffset, UInteger sourceBytesPerRow,
                        UInteger sourceBytesPerImage, Size sourceSize, Texture* destination,
                        UInteger destinationSlice, UInteger destinationLevel, Origin destinationOrigin);

    void copyFromTexture(const Texture* source, UInteger sourceSlice, UInteger sourceLevel,
                         Origin sourceOrigin, Size sourceSize, Buffer* destination,
                         UInteger destinationOffset, UInteger destinationBytesPerRow,
                         UInteger destinationBytesPerImage);

    void copyFromTexture(const Texture* source, UInteger sourceSlice, UInteger sourceLevel,
                         Origin sourceOrigin, Size sourceSize, Texture* destination,
                         UInteger destinationSlice, UInteger destinationLevel, Origin destinationOrigin);

    // Managed storage: copies the GPU copy into the CPU copy when the command executes.
    void synchronizeResource(Resource* resource);
};

}  // namespace mtl
