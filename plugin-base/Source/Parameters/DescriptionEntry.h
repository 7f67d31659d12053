#pragma once

// Reading one entry of the description's "parameters" list. A key counts as present only when
// the entry is an object holding it; a value object holds its number, flag or text in "value".

#include "PluginBase/Exception.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdint>

namespace tq::entry {

using nlohmann::json;

inline bool Has(const json& entry, const char* key) {
    return entry.is_object() && entry.contains(key);
}

inline const json& Required(const json& entry, const char* key, int32_t position) {
    if (!Has(entry, key)) {
        TQ_THROW(1, fmt::format("Failed to find the key \"{}\" in parameter entry {}", key, position));
    }
    return entry[key];
}

inline const json& ValueOf(const json& entry, const char* key, int32_t position) {
    const json& object = entry[key];
    if (!object.is_object() || !object.contains("value")) {
        TQ_THROW(1, fmt::format("Failed to find the key \"value\" of \"{}\" in parameter entry {}",
                                key, position));
    }
    return object["value"];
}

template <typename T>
T RequiredValue(const json& entry, const char* key, int32_t position) {
    Required(entry, key, position);
    return ValueOf(entry, key, position).get<T>();
}

template <typename T>
T OptionalValue(const json& entry, const char* key, int32_t position, T fallback) {
    return Has(entry, key) ? ValueOf(entry, key, position).get<T>() : fallback;
}

// Visits the items of a list by position; null is an empty list, and anything else that is not
// a list fails with the JSON library's error.
template <typename Visit>
void ForEachItem(const json& list, Visit&& visit) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (!visit(list[i])) {
            return;
        }
    }
}

}  // namespace tq::entry
