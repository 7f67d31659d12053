#pragma once

#include "exec/Command.h"
#include "mtl/Types.h"

namespace mtl {
class Buffer;
class Resource;
class Texture;
}  // namespace mtl

namespace mtl::exec {

// The blit commands. Each checks its whole copy against the resources when it runs and writes
// nothing unless every check passes; large copies are split across cores.

// Where a texture copy reads or writes: one slice and level, a box of texels.
struct TextureBox {
    const Texture* texture = nullptr;
    UInteger slice = 0;
    UInteger level = 0;
    Origin origin;
};

// Where a buffer copy reads or writes texel rows.
struct BufferRows {
    const Buffer* buffer = nullptr;
    UInteger offset = 0;
    UInteger bytesPerRow = 0;
    UInteger bytesPerImage = 0;
};

class BufferToBufferCopy final : public Command {
public:
    BufferToBufferCopy(const Buffer* source, UInteger sourceOffset, const Buffer* destination,
                       UInteger destinationOffset, UInteger size);
    void execute() const override;

private:
    const Buffer* mSource;
    UInteger mSourceOffset;
    const Buffer* mDestination;
    UInteger mDestinationOffset;
    UInteger mSize;
};

class BufferToTextureCopy final : public Command {
public:
    BufferToTextureCopy(const BufferRows& source, Size size, const TextureBox& destination);
    void execute() const override;

private:
    BufferRows mSource;
    Size mSize;
    TextureBox mDestination;
};

class TextureToBufferCopy final : public Command {
public:
    TextureToBufferCopy(const TextureBox& source, Size size, const BufferRows& destination);
    void execute() const override;

private:
    TextureBox mSource;
    Size mSize;
    BufferRows mDestination;
};

class TextureToTextureCopy final : public Command {
public:
    TextureToTextureCopy(const TextureBox& source, Size size, const TextureBox& destination);
    void execute() const override;

private:
    TextureBox mSource;
    Size mSize;
    TextureBox mDestination;
};

// Managed storage: the GPU copy into the CPU copy. Other storage modes: nothing.
class SynchronizeResource final : public Command {
public:
    explicit SynchronizeResource(const Resource* resource);
    void execute() const override;

private:
    const Resource* mResource;
};

}  // namespace mtl::exec
