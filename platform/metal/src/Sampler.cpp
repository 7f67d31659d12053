/*
 * SamplerState copies its descriptor, applies the descriptor's label, and retains the device from
 * construction until its destructor releases it.
 */
#include "mtl/Sampler.h"

#include "mtl/Device.h"

namespace mtl {

SamplerState::SamplerState(Device& device, const SamplerDescriptor& descriptor)
    : Object(ObjectKind::SamplerState), mDevice(&device), mDescriptor(descriptor) {
    setLabel(descriptor.label);
    mDevice->retain();
}

SamplerState::~SamplerState() { mDevice->release(); }

}  // namespace mtl
