/*
 * Computes the byte layout of a texture's storage, level by level, and keeps that layout with the
 * texture. StorageLength and the constructor share one layout pass. StorageLength sizes the
 * storage handed to Resource, and the constructor then reruns the pass on its stored descriptor
 * copy to fill the per-level table. The descriptor's option setters rebuild the packed resource
 * options from both modes.
 */
#include "mtl/Texture.h"

#include <algorithm>

namespace mtl {

namespace {

bool IsCube(TextureType type) { return type == TextureType::TypeCube || type == TextureType::TypeCubeArray; }

UInteger SliceCount(const TextureDescriptor& descriptor) {
    // Cube types count six faces per array element, so a cube array of length 2 gives 12 slices.
    // Every other type gives arrayLength.
    return descriptor.arrayLength * (IsCube(descriptor.textureType) ? 6 : 1);
}

// Halves the side once per level and clamps at one. Side 100 gives 50, 25, 12, 6, 3 and 1 at
// levels 1 to 6, and 1 past that.
UInteger LevelSide(UInteger side, UInteger level) { return std::max<UInteger>(1, side >> level); }

// Lays out every level; false when a size overflows.
bool ComputeLayout(const TextureDescriptor& d, std::size_t bytesPerTexel, TextureLevelLayout* levels,
                   std::size_t& total) {
    // Levels sit back to back from offset 0. For example, a 4×4 single-sample 2D texture with 4
    // bytes per texel and three levels gets offsets 0, 64 and 80, for a total of 84.
    total = 0;
    const UInteger slices = SliceCount(d);
    for (UInteger level = 0; level < d.mipmapLevelCount; ++level) {
        TextureLevelLayout& layout = levels[level];
        layout.offset = total;
        layout.width = LevelSide(d.width, level);
        layout.height = LevelSide(d.height, level);
        // Only 3D textures shrink in depth. Other types keep one image per slice whatever d.depth
        // holds.
        layout.depth = d.textureType == TextureType::Type3D ? LevelSide(d.depth, level) : 1;
        std::size_t levelBytes = 0;
        // Each builtin stores the result in its destination and reports overflow of that
        // destination's type. The first overflow stops the pass with the layout only partly
        // written.
        if (__builtin_mul_overflow(layout.width, bytesPerTexel * d.sampleCount, &layout.bytesPerRow) ||
            __builtin_mul_overflow(layout.bytesPerRow, layout.height, &layout.bytesPerImage) ||
            __builtin_mul_overflow(layout.bytesPerImage, layout.depth, &layout.bytesPerSlice) ||
            __builtin_mul_overflow(layout.bytesPerSlice, slices, &levelBytes) ||
            __builtin_add_overflow(total, levelBytes, &total)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Both setters rebuild the options from scratch, reading the other mode back from the current
// options so that it stays as it was.
void TextureDescriptor::setStorageMode(StorageMode mode) noexcept {
    mOptions = MakeResourceOptions(mode, cpuCacheMode());
}

void TextureDescriptor::setCpuCacheMode(CPUCacheMode mode) noexcept {
    mOptions = MakeResourceOptions(storageMode(), mode);
}

std::size_t Texture::StorageLength(const TextureDescriptor& descriptor, std::size_t bytesPerTexel) noexcept {
    // Protects the fixed local table below. Too many levels, like an overflowing size, gives
    // length 0, and a level count of 0 gives 0 too.
    if (descriptor.mipmapLevelCount > kMaxLevels) return 0;
    TextureLevelLayout levels[kMaxLevels];
    std::size_t total = 0;
    return ComputeLayout(descriptor, bytesPerTexel, levels, total) ? total : 0;
}

Texture::Texture(Device& device, const TextureDescriptor& descriptor, std::size_t bytesPerTexel) noexcept
    : Resource(ObjectKind::Texture, device, descriptor.resourceOptions(), StorageLength(descriptor, bytesPerTexel)),
      mDescriptor(descriptor),
      mBytesPerTexel(bytesPerTexel) {
    std::size_t total = 0;
    // Fills mLevels from the same arithmetic that sized the storage passed to Resource.
    ComputeLayout(mDescriptor, mBytesPerTexel, mLevels, total);
}

UInteger Texture::sliceCount() const noexcept { return SliceCount(mDescriptor); }

}  // namespace mtl
