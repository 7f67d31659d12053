#pragma once

#include <cstddef>

#include "openfx/OpenFX.h"

namespace tq {

// The handle and arguments of one host call into the plug-in.
struct ActionContext {
    OfxImageEffectHandle mEffect = nullptr;
    OfxPropertySetHandle mInArgs = nullptr;
    OfxPropertySetHandle mOutArgs = nullptr;
};

// Each thread's stack of action contexts; only the innermost entry is visible.
class ThreadContext {
public:
    static void Init(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs);
    // Pops the innermost entry; does nothing on an empty stack.
    static void Deinit() noexcept;
    // The innermost entry, or null when this thread is in no host call.
    static const ActionContext* Innermost() noexcept;
    static std::size_t Depth() noexcept;
};

// Pushes one action context for the lifetime of a host call.
class ThreadContextGuard {
public:
    ThreadContextGuard(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
        ThreadContext::Init(effect, inArgs, outArgs);
    }
    ~ThreadContextGuard() { ThreadContext::Deinit(); }
    ThreadContextGuard(const ThreadContextGuard&) = delete;
    ThreadContextGuard& operator=(const ThreadContextGuard&) = delete;
};

// The innermost action's effect handle and arguments; each throws code 2 off an action thread
// or when its own pointer is null.
OfxImageEffectHandle Effect();
OfxPropertySetHandle InArgs();
OfxPropertySetHandle OutArgs();

// The innermost action's effect handle, or null (during load and unload, off an action thread).
OfxImageEffectHandle PeekEffect() noexcept;

// The in-arguments' time of the running action.
double GetCurrentClipTime();

}  // namespace tq
