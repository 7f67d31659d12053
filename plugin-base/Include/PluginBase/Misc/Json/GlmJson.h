#pragma once

#include <glm/glm.hpp>
#include <nlohmann/json.hpp>

// JSON forms of glm values: a vector is the array of its components, a 4x4 matrix the array of
// its 16 floats column by column. Readers use checked element access, so a short array fails
// with the library's out-of-range error and a non-number element with its type error.
namespace nlohmann {

template <>
struct adl_serializer<glm::vec2> {
    static void to_json(json& j, const glm::vec2& value);
    static void from_json(const json& j, glm::vec2& value);
};

template <>
struct adl_serializer<glm::vec3> {
    static void to_json(json& j, const glm::vec3& value);
    static void from_json(const json& j, glm::vec3& value);
};

template <>
struct adl_serializer<glm::vec4> {
    static void to_json(json& j, const glm::vec4& value);
    static void from_json(const json& j, glm::vec4& value);
};

template <>
struct adl_serializer<glm::mat4> {
    static void to_json(json& j, const glm::mat4& value);
    static void from_json(const json& j, glm::mat4& value);
};

}  // namespace nlohmann
