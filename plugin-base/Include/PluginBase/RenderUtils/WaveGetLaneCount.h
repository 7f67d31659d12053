#pragma once

#include <cstdint>

#include "PluginBase/Render/Device.h"

namespace tq {

// The number of lanes of a SIMD group on the device, asked of the GPU itself. Builds, runs and
// releases its own objects on the calling thread's queue; callers ask once when they set up.
int32_t WaveGetLaneCount(render::Device& device);

}  // namespace tq
