/*
 * Backs Texture with a Metal texture, either created here from a TextureDescription or wrapping
 * one made elsewhere. A created texture is owned through mOwnedTexture and mTexture points at it;
 * a wrapped one leaves mOwnedTexture empty, mTexture points at the caller's texture, and the
 * description is read back from Metal. Copy footprints come from the shared description-based
 * calculation.
 */
#include "PluginBase/Render/Metal/TextureMetal.h"

#include <mtl/Device.h>

#include "PluginBase/Exception.h"
#include "PluginBase/Render/Metal/ConstantsMetal.h"
#include "PluginBase/Render/Metal/DeviceMetal.h"
#include "PluginBase/Render/Metal/ErrorMetal.h"
#include "Render/DownCastDefinition.h"

namespace tq::render {
namespace {

mtl::Ref<mtl::Texture> NewTexture(DeviceMetal& device, const std::string& name,
                                  const TextureDescription& description, ResourceHeapType heapType) {
    // The heap is checked first: a read-back texture is refused before Metal is asked.
    const auto resourceOptions = GetResourceOptionsMetal(heapType);
    const auto storageMode = GetStorageModeMetal(heapType);

    mtl::TextureDescriptor descriptor;
    descriptor.textureType = GetTextureTypeMetal(description.mTextureType, description.mIsArray,
                                                 description.mSampleCount);
    descriptor.pixelFormat = GetPixelFormatMetal(description.mFormat);
    descriptor.width = static_cast<mtl::UInteger>(description.mWidth);
    descriptor.height = static_cast<mtl::UInteger>(description.mHeight);
    // The same field serves as depth for 3D textures and as length for arrays, and each other case
    // gets 1. Example: a 2D array of 6 layers gives depth 1 and arrayLength 6.
    descriptor.depth = description.mTextureType == TextureType::Texture3D
                           ? static_cast<mtl::UInteger>(description.mDepthOrArraySize)
                           : 1;
    descriptor.mipmapLevelCount = static_cast<mtl::UInteger>(description.mMipLevels);
    descriptor.sampleCount = static_cast<mtl::UInteger>(description.mSampleCount);
    descriptor.arrayLength =
        description.mIsArray ? static_cast<mtl::UInteger>(description.mDepthOrArraySize) : 1;
    descriptor.setResourceOptions(resourceOptions);
    descriptor.setStorageMode(storageMode);
    descriptor.usage = GetTextureUsageMetal(description.mFlags);

    auto texture = device.GetDevice().newTexture(descriptor);
    if (!texture) {
        TQ_THROW(1, ErrorStringMeral(nullptr, name, "[MTLDevice newTextureWithDescriptor:]"));
    }
    // Reached only with a non-null texture, which is then labelled with the texture's name.
    texture->setLabel(name);
    return texture;
}

TextureDescription DescribeTexture(const mtl::Texture& texture) {
    // The Metal type splits back into the engine's base type plus an array flag.
    const auto [textureType, isArray] = GetTextureTypeMetal(texture.textureType());
    TextureDescription description;
    description.mTextureType = textureType;
    description.mFormat = GetFormatMetal(texture.pixelFormat());
    description.mWidth = static_cast<int32_t>(texture.width());
    description.mHeight = static_cast<int32_t>(texture.height());
    description.mDepthOrArraySize = static_cast<int32_t>(texture.depth());
    description.mIsArray = isArray;
    description.mMipLevels = static_cast<int32_t>(texture.mipmapLevelCount());
    description.mSampleCount = static_cast<int32_t>(texture.sampleCount());
    // Metal has no sample quality, so it is recorded as 0.
    description.mSampleQuality = 0;
    description.mFlags = GetTextureFlagsMetal(texture.usage());
    return description;
}

}  // namespace

TextureMetal::TextureMetal(DeviceMetal& device, const std::string& name,
                           const TextureDescription& description, ResourceHeapType heapType,
                           TextureState state)
    : Texture(name, heapType, description, state),
      mDevice(device),
      mOwnedTexture(NewTexture(device, name, description, heapType)),
      mTexture(mOwnedTexture.get()) {}

// Only a pointer is kept, so the wrapped texture must outlive this object.
TextureMetal::TextureMetal(DeviceMetal& device, const std::string& name, mtl::Texture& texture,
                           TextureState state)
    : Texture(name, ResourceHeapType::Default, DescribeTexture(texture), state),
      mDevice(device),
      mTexture(&texture) {}

Footprint TextureMetal::GetCopyableFootprint(const TextureSubresource& subresource) const {
    // Only the mip level is used; the subresource's other fields do not change the footprint.
    return render::GetCopyableFootprint(GetDescription(), subresource.mMipLevel, GetName());
}

TQ_DEFINE_DOWN_CAST(DownCastMetal, Texture, TextureMetal)

}  // namespace tq::render
