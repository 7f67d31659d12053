/*
 * Creates the Metal sampler state behind a Sampler by passing each field of the description
 * through the Metal constant converters. The state is built in the constructor's initializer list,
 * so a failure throws before the object exists and a constructed SamplerMetal holds a non-null
 * state.
 */
#include "PluginBase/Render/Metal/SamplerMetal.h"

#include <mtl/Device.h>

#include "PluginBase/Exception.h"
#include "PluginBase/Render/Metal/ConstantsMetal.h"
#include "PluginBase/Render/Metal/DeviceMetal.h"
#include "PluginBase/Render/Metal/ErrorMetal.h"
#include "Render/DownCastDefinition.h"

namespace tq::render {
namespace {

mtl::Ref<mtl::SamplerState> NewSamplerState(DeviceMetal& device, const std::string& name,
                                            const SamplerDescription& description) {
    mtl::SamplerDescriptor descriptor;
    descriptor.minFilter = GetMinMagFilterMetal(description.mMinFilter);
    descriptor.magFilter = GetMinMagFilterMetal(description.mMagFilter);
    descriptor.mipFilter = GetMipFilterMetal(description.mMipFilter);
    descriptor.maxAnisotropy = static_cast<mtl::UInteger>(description.mMaxAnisotropy);
    // U, V and W map to Metal's s, t and r coordinates.
    descriptor.sAddressMode = GetSamplerAddressModeMetal(description.mAddressU);
    descriptor.tAddressMode = GetSamplerAddressModeMetal(description.mAddressV);
    descriptor.rAddressMode = GetSamplerAddressModeMetal(description.mAddressW);
    auto samplerState = device.GetDevice().newSamplerState(descriptor);
    // The sampler call returns no error object, so the message carries only the sampler name and
    // the call.
    if (!samplerState) {
        TQ_THROW(1, ErrorStringMeral(nullptr, name, "[MTLDevice newSamplerStateWithDescriptor:]"));
    }
    return samplerState;
}

}  // namespace

SamplerMetal::SamplerMetal(DeviceMetal& device, const std::string& name,
                           const SamplerDescription& description)
    : Sampler(name, description),
      mDevice(device),
      mSamplerState(NewSamplerState(device, name, description)) {}

TQ_DEFINE_DOWN_CAST(DownCastMetal, Sampler, SamplerMetal)

}  // namespace tq::render
