/*
 * Declares the descriptor a sampler is made from, which defaults to nearest filtering, no
 * mipmapping, an anisotropy of 1 and clamp-to-edge addressing on all three axes, and the sampler
 * object that keeps its own descriptor together with a pointer to its device.
 */
#pragma once

#include <string>

#include "mtl/Enums.h"
#include "mtl/Object.h"

namespace mtl {

class Device;

class SamplerDescriptor {
public:
    SamplerMinMagFilter minFilter = SamplerMinMagFilter::Nearest;
    SamplerMinMagFilter magFilter = SamplerMinMagFilter::Nearest;
    SamplerMipFilter mipFilter = SamplerMipFilter::NotMipmapped;
    UInteger maxAnisotropy = 1;
    SamplerAddressMode sAddressMode = SamplerAddressMode::ClampToEdge;
    SamplerAddressMode tAddressMode = SamplerAddressMode::ClampToEdge;
    SamplerAddressMode rAddressMode = SamplerAddressMode::ClampToEdge;
    std::string label;
};

// A sampler keeps its descriptor; the texture sampling of kernels reads it.
class SamplerState final : public Object {
public:
    SamplerState(Device& device, const SamplerDescriptor& descriptor);
    ~SamplerState() override;

    Device& device() const noexcept { return *mDevice; }
    const SamplerDescriptor& descriptor() const noexcept { return mDescriptor; }

private:
    Device* mDevice;
    // This is a value member, so later changes to the caller's descriptor never reach an existing
    // sampler.
    SamplerDescriptor mDescriptor;
};

}  // namespace mtl
