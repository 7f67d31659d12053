#pragma once

#include "PluginBase/Exception.h"
#include "openfx/OpenFX.h"

// Throws the host's status with the given text when a host call fails. A macro so that the
// exception names the function that made the call.
#define TQ_CHECK_STATUS(call, failureText)        \
    do {                                          \
        const OfxStatus tqStatus_ = (call);       \
        if (tqStatus_ != kOfxStatOK) {            \
            TQ_THROW(tqStatus_, (failureText));   \
        }                                         \
    } while (false)
