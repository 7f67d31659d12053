#pragma once

// Parameter values given on the command line or in a values file, decoded by the type the
// plug-in declared for the parameter.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ofxhost/Parameters.h"

namespace nimbrel_render {

// One value to set: the parameter's name (the decimal text of its identifier) and the value.
struct ParameterSetting {
    std::string mId;
    nlohmann::json mValue;
};

// "ID=VALUE" of --set. VALUE is kept as text; DecodeValue reads it by the parameter's type.
ParameterSetting ParseSetting(std::string_view argument);
// The settings of a values file: an array of {"id", "value"} objects.
std::vector<ParameterSetting> ReadValuesFile(const std::string& path);

// The value for the parameter: numbers (one per dimension; separated by commas in a text),
// booleans as true, false, 1 or 0, a choice as its option index or label, texts as given.
// Throws std::runtime_error naming the parameter when the value does not fit its type.
ofxhost::ParamValue DecodeValue(ofxhost::Param& param, const nlohmann::json& value);

}  // namespace nimbrel_render
