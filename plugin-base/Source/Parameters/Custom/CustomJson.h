#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

// Strict number reads of the custom values' text forms. The JSON library would accept booleans
// and null and silently wrap or overflow; these refuse them with the library's own exceptions, so
// that any text a value reads back is one it could have written.
namespace tq::custom_json {

// An unsigned 32-bit integer; a fraction is cut toward zero.
uint32_t ReadU32(const nlohmann::json& value);
// A finite number that fits a float.
float ReadFloat(const nlohmann::json& value);
// The float widened to double (the library writes a non-finite value as null).
inline nlohmann::json WriteFloat(float value) { return static_cast<double>(value); }

nlohmann::json Parse(std::string_view text);

}  // namespace tq::custom_json
