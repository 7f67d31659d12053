#pragma once

#include "PluginBase/ThreadContext.h"
#include "openfx/OpenFX.h"

namespace tq {

// Shows the exception in flight to the user and answers its status; call it only inside a
// catch block. Nothing leaves it.
//  - tq::Exception: its text, its code;
//  - other std::exception: "Unexpected exception with message \"...\"", 3;
//  - int: "Unexpected exception with code <status name>", the int;
//  - anything else: "Unexpected exception", 3.
OfxStatus ReportCurrentException() noexcept;

// Runs one host call: pushes the action context, calls the action and turns anything it
// throws into a message to the user and a status. The message is shown while the context is
// still pushed, so it carries the call's effect handle. Nothing leaves it.
template <typename Action>
OfxStatus RunEntryPoint(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs, OfxPropertySetHandle outArgs,
                        Action&& action) noexcept {
    try {
        const ThreadContextGuard guard(effect, inArgs, outArgs);
        try {
            return action();
        } catch (...) {
            return ReportCurrentException();
        }
    } catch (...) {
        // The context could not be pushed.
        return ReportCurrentException();
    }
}

// The plug-in's main entry: the handle is the effect's.
using ActionHandler = OfxStatus (*)(const char* action);
OfxStatus RunEntryPoint(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                        OfxPropertySetHandle outArgs, ActionHandler handler) noexcept;

}  // namespace tq
