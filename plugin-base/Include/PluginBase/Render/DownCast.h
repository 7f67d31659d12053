#pragma once

#include <fmt/format.h>

#include "PluginBase/Exception.h"

namespace tq::render::detail {

// Verified down-cast from an interface to one of its implementations. The caller names its own
// source position and the expression it casts; the type names are spelled by the caller too.
template <typename Derived, typename Base>
Derived& DownCast(const char* file, int line, const char* function, const char* expression,
                  Base& object, const char* baseName, const char* derivedName) {
    auto* derived = dynamic_cast<Derived*>(&object);
    if (derived == nullptr) {
        throw Exception(file, line, function, 1,
                        fmt::format("Failed to convert \"{}\" of type \"{}\" to type \"{}\".",
                                    expression, baseName, derivedName));
    }
    return *derived;
}

}  // namespace tq::render::detail

// Each overload set is declared next to its implementation classes.
#define TQ_DOWN_CAST_GENERAL(expression) \
    ::tq::render::DownCastGeneral(__FILE__, __LINE__, __func__, #expression, expression)
#define TQ_DOWN_CAST_METAL(expression) \
    ::tq::render::DownCastMetal(__FILE__, __LINE__, __func__, #expression, expression)
