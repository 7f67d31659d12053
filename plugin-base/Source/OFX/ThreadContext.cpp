/*
 * Keeps a per-thread stack of action contexts, each holding an effect handle, in-args and
 * out-args. Init pushes a context, Deinit pops one, and nested actions on one thread see the
 * innermost context. Effect, InArgs and OutArgs throw kOfxStatErrFatal when the stack is empty or
 * the handle is null, while PeekEffect returns null instead.
 */
#include "PluginBase/ThreadContext.h"

#include <vector>

#include "PluginBase/Exception.h"
#include "PluginBase/PluginBase.h"

namespace tq {
namespace {

// Because the stack is thread_local, each thread has its own stack and no locking is needed.
std::vector<ActionContext>& Stack() {
    thread_local std::vector<ActionContext> stack;
    return stack;
}

}  // namespace

void ThreadContext::Init(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs) {
    Stack().push_back({effect, inArgs, outArgs});
}

// Popping an empty stack does nothing, so an extra Deinit is harmless.
void ThreadContext::Deinit() noexcept {
    auto& stack = Stack();
    if (!stack.empty()) {
        stack.pop_back();
    }
}

const ActionContext* ThreadContext::Innermost() noexcept {
    const auto& stack = Stack();
    return stack.empty() ? nullptr : &stack.back();
}

std::size_t ThreadContext::Depth() noexcept { return Stack().size(); }

OfxImageEffectHandle Effect() {
    const ActionContext* context = ThreadContext::Innermost();
    if (!context || !context->mEffect) {
        TQ_THROW(kOfxStatErrFatal, "Accessing 'effect' from non OpenFX thread");
    }
    return context->mEffect;
}

OfxPropertySetHandle InArgs() {
    const ActionContext* context = ThreadContext::Innermost();
    if (!context || !context->mInArgs) {
        TQ_THROW(kOfxStatErrFatal, "Accessing 'in args' from non OpenFX thread");
    }
    return context->mInArgs;
}

OfxPropertySetHandle OutArgs() {
    const ActionContext* context = ThreadContext::Innermost();
    if (!context || !context->mOutArgs) {
        TQ_THROW(kOfxStatErrFatal, "Accessing 'out args' from non OpenFX thread");
    }
    return context->mOutArgs;
}

OfxImageEffectHandle PeekEffect() noexcept {
    const ActionContext* context = ThreadContext::Innermost();
    return context ? context->mEffect : nullptr;
}

// Reads kOfxPropTime from the innermost action's in-args, and throws with the host's status if the
// read fails.
double GetCurrentClipTime() {
    double time = 0.0;
    const OfxStatus status = GetPluginBase().GetPropHost()->propGetDouble( InArgs(), kOfxPropTime, 0, &time);
    if (status != kOfxStatOK) {
        TQ_THROW(status,
                 "Failed to call tq::GetPluginBase().GetPropHost()->propGetDouble( tq::InArgs(), kOfxPropTime, 0, "
                 "&time)");
    }
    return time;
}

}  // namespace tq
