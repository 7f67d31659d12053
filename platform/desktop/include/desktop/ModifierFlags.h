#pragma once

#include <cstdint>

namespace desktop {

// Keyboard modifier flags in the macOS bit encoding.
inline constexpr uint64_t kModifierShift = 0x20000;
inline constexpr uint64_t kModifierOption = 0x80000;
inline constexpr uint64_t kModifierCommand = 0x100000;

// The modifier keys currently held, 0 until set. The overlay binding sets them from the host's
// key state; tests set them directly.
uint64_t GetModifierFlags();
void SetModifierFlags(uint64_t flags);

}  // namespace desktop
