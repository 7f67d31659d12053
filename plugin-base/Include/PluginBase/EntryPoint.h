#pragma once

#include "openfx/OpenFX.h"

namespace tq {

// Runs one host call: pushes its action context, calls the handler and turns anything it
// throws into a message to the user and a status. Nothing leaves it.
//  - tq::Exception: its text, its code;
//  - other std::exception: "Unexpected exception with message \"...\"", 3;
//  - int: "Unexpected exception with code <status name>", the int;
//  - anything else: "Unexpected exception", 3.
// The message is shown while the call's context is still pushed.
using ActionHandler = OfxStatus (*)(const char* action);
OfxStatus RunEntryPoint(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                        OfxPropertySetHandle outArgs, ActionHandler handler) noexcept;

}  // namespace tq
