/*
 * Maps a custom type name to a default-constructed value. "Ramp" and "Gradient" are known; any
 * other name throws with code 1.
 */
#include <functional>
#include <unordered_map>

#include <fmt/format.h>

#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/Custom/Gradient.h"
#include "PluginBase/Parameters/Custom/Ramp.h"

namespace tq {

UniquePtr<CustomBase> CreatePluginBaseCustomByType(const std::string& typeName) {
    using Factory = std::function<UniquePtr<CustomBase>()>;
    // The static map is built once, on the first call, and the language makes that first
    // construction thread-safe.
    static const std::unordered_map<std::string, Factory> registry = {
        {"Ramp", [] { return UniquePtr<CustomBase>(MakeUnique<Ramp>()); }},
        {"Gradient", [] { return UniquePtr<CustomBase>(MakeUnique<Gradient>()); }},
    };
    const auto found = registry.find(typeName);
    if (found == registry.end()) {
        TQ_THROW(1, fmt::format("Failed to create a cutom parameter value of type {}", typeName));
    }
    return found->second();
}

}  // namespace tq
