#pragma once

#include <cstring>
#include <string_view>

#include "PluginBase/PluginState.h"

// A copy of the packed structure of that name, which must hold the whole record.
template <typename T>
T ReadPackedStruct(const tq::PackedParameters& packed, std::string_view name) {
    const tq::PackedParameters::PackedStruct& found = packed.GetStructInfoByName(name);
    tq::PackedParameters::CheckStructSize(sizeof(T), found.mSize);
    T record;
    std::memcpy(&record, found.mData, sizeof(T));
    return record;
}
