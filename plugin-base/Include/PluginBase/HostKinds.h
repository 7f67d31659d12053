#pragma once

#include <cstdint>

namespace tq {

// The host classification that selects host-specific behaviour.
enum class HostKind : int32_t { Generic = 0, DaVinciResolve = 1, Nuke = 2 };

// Where the host puts pixel row 0.
enum class NativeOrigin : int32_t { BottomLeft = 0, TopLeft = 1, Center = 2 };

}  // namespace tq
