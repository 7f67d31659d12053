/*
 * Wraps a Metal sampler state made for a sampler description on a device and keeps that device by
 * reference, so the device must outlive the sampler. DownCastMetal turns an interface sampler back
 * into this type and keeps its constness.
 */
#pragma once

#include <mtl/Sampler.h>

#include "PluginBase/Render/DownCast.h"
#include "PluginBase/Render/Sampler.h"

namespace tq::render {

class DeviceMetal;

class SamplerMetal final : public Sampler {
public:
    SamplerMetal(DeviceMetal& device, const std::string& name, const SamplerDescription& description);

    DeviceMetal& GetDevice() const noexcept { return mDevice; }
    mtl::SamplerState& GetSamplerState() const noexcept { return *mSamplerState; }

private:
    DeviceMetal& mDevice;
    mtl::Ref<mtl::SamplerState> mSamplerState;
};

SamplerMetal& DownCastMetal(const char* file, int line, const char* function,
                            const char* expression, Sampler& object);
const SamplerMetal& DownCastMetal(const char* file, int line, const char* function,
                                  const char* expression, const Sampler& object);

}  // namespace tq::render
