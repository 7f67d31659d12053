/*
 * Lets nlohmann::json read and write glm vectors and 4×4 matrices as flat arrays of numbers, in
 * glm's memory order: columns one after another for mat4.
 */
#include "PluginBase/Misc/Json/GlmJson.h"

#include <glm/gtc/type_ptr.hpp>

namespace nlohmann {

namespace {

// Replaces whatever j held with an array of doubles; vec3(1, 2, 3) becomes [1.0, 2.0, 3.0].
void WriteFloats(json& j, const float* values, int count) {
    j = json::array();
    for (int i = 0; i < count; ++i) {
        j.push_back(static_cast<double>(values[i]));
    }
}

// Reads only the first count elements and ignores any extras. A shorter array makes at() throw
// json's out_of_range, leaving the values read so far already written.
void ReadFloats(const json& j, float* values, int count) {
    for (int i = 0; i < count; ++i) {
        values[i] = j.at(static_cast<size_t>(i)).get<float>();
    }
}

}  // namespace

void adl_serializer<glm::vec2>::to_json(json& j, const glm::vec2& value) { WriteFloats(j, glm::value_ptr(value), 2); }
void adl_serializer<glm::vec2>::from_json(const json& j, glm::vec2& value) { ReadFloats(j, glm::value_ptr(value), 2); }

void adl_serializer<glm::vec3>::to_json(json& j, const glm::vec3& value) { WriteFloats(j, glm::value_ptr(value), 3); }
void adl_serializer<glm::vec3>::from_json(const json& j, glm::vec3& value) { ReadFloats(j, glm::value_ptr(value), 3); }

void adl_serializer<glm::vec4>::to_json(json& j, const glm::vec4& value) { WriteFloats(j, glm::value_ptr(value), 4); }
void adl_serializer<glm::vec4>::from_json(const json& j, glm::vec4& value) { ReadFloats(j, glm::value_ptr(value), 4); }

void adl_serializer<glm::mat4>::to_json(json& j, const glm::mat4& value) { WriteFloats(j, glm::value_ptr(value), 16); }
void adl_serializer<glm::mat4>::from_json(const json& j, glm::mat4& value) { ReadFloats(j, glm::value_ptr(value), 16); }

}  // namespace nlohmann
