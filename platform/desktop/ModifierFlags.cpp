/*
 * Holds the held modifier keys in one atomic value, so any thread may set or read them without a
 * lock.
 */
#include "desktop/ModifierFlags.h"

#include <atomic>

namespace desktop {

namespace {

std::atomic<uint64_t> gModifierFlags{0};

}  // namespace

uint64_t GetModifierFlags() { return gModifierFlags.load(); }

void SetModifierFlags(uint64_t flags) { gModifierFlags.store(flags); }

}  // namespace desktop
