#pragma once

#include <cstddef>

#include "mtl/Enums.h"
#include "mtl/Resource.h"
#include "mtl/Types.h"

namespace mtl {

// What a texture is made from. Resource options, storage mode and CPU cache mode describe the
// same bits, as in the real interface: setting one updates the others.
class TextureDescriptor {
public:
    TextureType textureType = TextureType::Type2D;
    PixelFormat pixelFormat = PixelFormat::RGBA8Unorm;
    UInteger width = 1;
    UInteger height = 1;
    UInteger depth = 1;
    UInteger mipmapLevelCount = 1;
    UInteger sampleCount = 1;
    UInteger arrayLength = 1;
    TextureUsage usage = TextureUsage::ShaderRead;

    ResourceOptions resourceOptions() const noexcept { return mOptions; }
    StorageMode storageMode() const noexcept { return StorageModeOf(mOptions); }
    CPUCacheMode cpuCacheMode() const noexcept { return CPUCacheModeOf(mOptions); }
    void setResourceOptions(ResourceOptions options) noexcept { mOptions = options; }
    void setStorageMode(StorageMode mode) noexcept;
    void setCpuCacheMode(CPUCacheMode mode) noexcept;

private:
    ResourceOptions mOptions = ResourceOptions::StorageModeManaged;
};

// Where one mip level lies in a texture's memory. Texels are stored in their pixel format, rows
// tightly packed; each level holds its slices one after the other, each slice its depth planes.
struct TextureLevelLayout {
    std::size_t offset = 0;        // of slice 0, plane 0, row 0
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t depth = 0;
    std::size_t bytesPerRow = 0;   // width × texel size (samples included)
    std::size_t bytesPerImage = 0; // one depth plane
    std::size_t bytesPerSlice = 0; // all depth planes of one slice
};

// An image in GPU memory. Made by Device::newTexture; samples of a multisample texel lie
// together.
class Texture final : public Resource {
public:
    // Use Device::newTexture, which checks the descriptor first.
    Texture(Device& device, const TextureDescriptor& descriptor, std::size_t bytesPerTexel) noexcept;

    TextureType textureType() const noexcept { return mDescriptor.textureType; }
    PixelFormat pixelFormat() const noexcept { return mDescriptor.pixelFormat; }
    UInteger width() const noexcept { return mDescriptor.width; }
    UInteger height() const noexcept { return mDescriptor.height; }
    UInteger depth() const noexcept { return mDescriptor.depth; }
    UInteger mipmapLevelCount() const noexcept { return mDescriptor.mipmapLevelCount; }
    UInteger sampleCount() const noexcept { return mDescriptor.sampleCount; }
    UInteger arrayLength() const noexcept { return mDescriptor.arrayLength; }
    TextureUsage usage() const noexcept { return mDescriptor.usage; }

    // Slices a blit can address: array layers, times six faces for cube textures.
    UInteger sliceCount() const noexcept;
    std::size_t bytesPerTexel() const noexcept { return mBytesPerTexel; }
    const TextureLevelLayout& levelLayout(UInteger level) const noexcept { return mLevels[level]; }

    // Total bytes of a descriptor's texels, 0 when the size overflows.
    static std::size_t StorageLength(const TextureDescriptor& descriptor, std::size_t bytesPerTexel) noexcept;

private:
    static constexpr int kMaxLevels = 16;

    TextureDescriptor mDescriptor;
    std::size_t mBytesPerTexel;
    TextureLevelLayout mLevels[kMaxLevels];
};

}  // namespace mtl
