#pragma once

#include <mtl/Texture.h>

#include "PluginBase/Render/DownCast.h"
#include "PluginBase/Render/Texture.h"

namespace tq::render {

class DeviceMetal;

class TextureMetal final : public Texture {
public:
    // Makes a Metal texture from the description; it is owned.
    TextureMetal(DeviceMetal& device, const std::string& name, const TextureDescription& description,
                 ResourceHeapType heapType, TextureState state);
    // Wraps an existing Metal texture without owning it: the caller keeps it alive.
    TextureMetal(DeviceMetal& device, const std::string& name, mtl::Texture& texture,
                 TextureState state);

    Footprint GetCopyableFootprint(const TextureSubresource& subresource) const override;

    DeviceMetal& GetDevice() const noexcept { return mDevice; }
    mtl::Texture& GetTexture() const noexcept { return *mTexture; }

private:
    DeviceMetal& mDevice;
    mtl::Ref<mtl::Texture> mOwnedTexture;
    mtl::Texture* mTexture;
};

TextureMetal& DownCastMetal(const char* file, int line, const char* function,
                            const char* expression, Texture& object);
const TextureMetal& DownCastMetal(const char* file, int line, const char* function,
                                  const char* expression, const Texture& object);

}  // namespace tq::render
