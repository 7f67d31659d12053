#pragma once

#include "PluginBase/Render/DownCast.h"

// Defines the mutable and the constant down-cast from an interface to one implementation, both
// named Function, with the two class names as the message gives them.
#define TQ_DEFINE_DOWN_CAST(Function, Interface, Implementation)                                  \
    Implementation& Function(const char* file, int line, const char* function,                   \
                             const char* expression, Interface& object) {                       \
        return detail::DownCast<Implementation>(file, line, function, expression, object,        \
                                                #Interface, #Implementation);                    \
    }                                                                                            \
    const Implementation& Function(const char* file, int line, const char* function,             \
                                   const char* expression, const Interface& object) {           \
        return detail::DownCast<const Implementation>(file, line, function, expression, object,  \
                                                      #Interface, #Implementation);              \
    }
