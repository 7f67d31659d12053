#pragma once

#include <cstddef>
#include <cstdint>

#include "mtl/Object.h"

namespace mtl::exec {

// The registry of objects alive, kept in test builds so that the executor can refuse a command
// whose object was released before it ran (without touching the freed object). In other builds
// every call is free and IsAlive answers true.
bool LiveObjectRegistryEnabled() noexcept;
void RegisterLiveObject(std::uint64_t serial, ObjectKind kind) noexcept;
void UnregisterLiveObject(std::uint64_t serial, ObjectKind kind) noexcept;
bool IsAlive(std::uint64_t serial) noexcept;
std::size_t LiveObjectCount(ObjectKind kind) noexcept;

}  // namespace mtl::exec
