#pragma once

// Byte and JSON helpers shared by the packer's two halves. Packs sit at any alignment, so
// values are copied in and out, never dereferenced in place.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "PluginBase/Parameters/ParameterPacker.h"

namespace tq::packer {

template <typename T>
T Load(const uint8_t* data) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

template <typename T>
void Store(uint8_t* data, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(data, &value, sizeof(T));
}

// A JSON number or boolean as an integer: a boolean is 0 or 1, a fraction is truncated toward
// zero and clamped to the int64 range (NaN reads 0); any other JSON type is the library's error.
int64_t ReadInteger(const nlohmann::json& value);
// The same, clamped to the int32 range.
int32_t ReadInt32(const nlohmann::json& value);
// The same, kept as its low 32 bits, as a 32-bit store of a signed or unsigned value does.
uint32_t ReadWord(const nlohmann::json& value);

// The bytes a member takes in its pack: a scalar one element, an array arraySize of them.
int64_t MemberByteSize(const ParameterPacker::Member& member);

}  // namespace tq::packer
