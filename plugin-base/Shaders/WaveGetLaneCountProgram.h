#pragma once

// The SIMD-width probe: one thread stores its SIMD group's width (the thread execution width)
// into element 0 of the uint32 buffer at argument 0.

#include <array>
#include <cstdint>

#include <mtl/KernelContext.h>
#include <mtl/ProgramList.h>

namespace tq::shaders {

inline void WaveGetLaneCountKernel(const mtl::KernelContext& context) {
    context.Buffer<uint32_t>(0)[0] = context.SimdWidth();
}

inline constexpr std::array<mtl::ProgramLibrary, 1> kWaveGetLaneCountPrograms{
    mtl::ProgramLibrary{"WaveGetLaneCount", {}, {}, {"WaveGetLaneCountKernel", mtl::Kernel(&WaveGetLaneCountKernel)}},
};

}  // namespace tq::shaders
