#pragma once

// What the renderer's compute passes share when they bind and dispatch the splat kernels: the
// kernels' registers, their threadgroup size and the checked narrowing of offsets and counts.

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "PluginBase/Exception.h"
#include "SplatRecords.h"

namespace splat_kernels {

inline constexpr int kThreadsPerGroup = int(kSplatThreadsPerGroup);

// Registers of the kernels' arguments.
enum Register : int {
    kChunksRegister = 1,
    kPositionsRegister = 2,
    kOtherRegister = 3,
    kSHRegister = 4,
    kColorRegister = 5,
    kSplatConstantsRegister = 6,
    kViewConstantsRegister = 7,
    kDistancesRegister = 8,
    kOrderRegister = 9,
    kSplatCountRegister = 10,
    kNoiseRegister = 11,
    kParameterTexturesRegister = 12,
    kSamplerRegister = 14,
    kModelConstantsRegister = 15,
    kDistanceConstantsRegister = 16,
    kViewDataRegister = 17,
    kLightsRegister = 18,
    kExportRecordsRegister = 19,
    kExportConstantsRegister = 20,
};

// A byte offset or count handed to the device layer's 32-bit arguments. The buffers behind them
// are at most 2147483647 bytes, so a larger value is a fault of the caller.
inline int ToInt(uint64_t value) {
    if (value > uint64_t(std::numeric_limits<int>::max())) {
        TQ_THROW(1, fmt::format("The GPU offset {} is more than the maximum of {}", value,
                                std::numeric_limits<int>::max()));
    }
    return static_cast<int>(value);
}

// Threadgroups of one thread per splat.
inline int GroupsFor(uint64_t count) { return ToInt((count + kThreadsPerGroup - 1) / kThreadsPerGroup); }

}  // namespace splat_kernels
