/*
 * Turns parameter settings from the command line or a values file into values of the declared
 * parameter types. ParseSetting and ReadValuesFile both produce ParameterSetting records.
 * DecodeValue then reads each record's JSON by the parameter's value kind and OFX type. Its
 * helpers share Numbers, which accepts one number, an array of numbers or a comma-separated text.
 * Every refusal goes through Refuse, so each bad value surfaces as one std::runtime_error naming
 * the parameter, its type, what was expected and what was given.
 */
#include "ParameterValues.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace nimbrel_render {

namespace {

using nlohmann::json;

// A string value is shown as its bare text and any other JSON as its dump, so the text abc prints
// as abc rather than as a quoted JSON string inside the quotes.
[[noreturn]] void Refuse(const ofxhost::Param& param, const json& value, std::string_view expected) {
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    throw std::runtime_error(
        fmt::format("parameter {} ({}) needs {}, not \"{}\"", param.Name(), param.Type(), expected, text));
}

// Accepts only when from_chars consumes the whole text. "1.5x" stops at x and is refused, and a
// leading space or plus sign is refused too, so "1, 2" fails at " 2". The empty check refuses the
// piece between two adjacent commas.
std::optional<double> ParseNumber(std::string_view text) {
    double number = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return number;
}

// The numbers of a value: a number, an array of numbers, or a text of numbers separated by commas.
std::optional<std::vector<double>> Numbers(const json& value) {
    // A bare number counts as one value; the callers check that the count matches the parameter's
    // dimension.
    if (value.is_number()) {
        return std::vector<double>{value.get<double>()};
    }
    std::vector<double> numbers;
    // Every element must be a number, so a nested array or a string element refuses the whole
    // value. An empty array yields no numbers, which the callers then refuse on the count.
    if (value.is_array()) {
        for (const json& element : value) {
            if (!element.is_number()) {
                return std::nullopt;
            }
            numbers.push_back(element.get<double>());
        }
        return numbers;
    }
    if (!value.is_string()) {
        return std::nullopt;
    }
    const std::string text = value.get<std::string>();
    size_t start = 0;
    // Splits at each comma, for example "1,2.5,3" into 1, 2.5 and 3. On the last piece comma is
    // npos and substr clamps the length to the rest of the text. A trailing comma, as in "1,",
    // leaves an empty last piece that ParseNumber refuses.
    while (true) {
        const size_t comma = text.find(',', start);
        const auto number = ParseNumber(std::string_view(text).substr(start, comma - start));
        if (!number) {
            return std::nullopt;
        }
        numbers.push_back(*number);
        if (comma == std::string::npos) {
            return numbers;
        }
        start = comma + 1;
    }
}

// The count must equal the parameter's dimension, so "1,2" for a three-dimensional parameter is
// refused with "3 numbers".
std::vector<double> DoubleValues(const ofxhost::Param& param, const json& value) {
    const auto numbers = Numbers(value);
    if (!numbers || int(numbers->size()) != param.Dimension()) {
        Refuse(param, value, param.Dimension() == 1 ? "a number" : fmt::format("{} numbers", param.Dimension()));
    }
    return *numbers;
}

std::vector<int> IntegerValues(const ofxhost::Param& param, const json& value, std::string_view expected) {
    const auto numbers = Numbers(value);
    if (!numbers || int(numbers->size()) != param.Dimension()) {
        Refuse(param, value, expected);
    }
    std::vector<int> ints;
    for (const double number : *numbers) {
        if (number != std::trunc(number) || number < std::numeric_limits<int>::min() ||
            number > std::numeric_limits<int>::max()) {
            Refuse(param, value, expected);
        }
        ints.push_back(int(number));
    }
    return ints;
}

// Accepts a JSON boolean, the texts "true" and "false", or a single 0 or 1 given as a number or as
// text, yielding 1 or 0.
int BooleanValue(const ofxhost::Param& param, const json& value) {
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    // Comparing a JSON value with a text literal is false for any value that is not a string, so
    // numbers fall through to the check below.
    if (value == "true" || value == "false") {
        return value == "true" ? 1 : 0;
    }
    const auto numbers = Numbers(value);
    // "1" gives {1} and passes, "2" fails the 0-or-1 test, and "0,1" fails the size test.
    if (!numbers || numbers->size() != 1 || ((*numbers)[0] != 0.0 && (*numbers)[0] != 1.0)) {
        Refuse(param, value, "true, false, 1 or 0");
    }
    return int((*numbers)[0]);
}

// An option's index, given as the index or as the option's label.
int ChoiceValue(ofxhost::Param& param, const json& value) {
    // A label match is tried first, so if an option's label is the text "2", that label wins over
    // index 2.
    const std::vector<std::string> options = param.Props().Strings(kOfxParamPropChoiceOption);
    if (value.is_string()) {
        for (size_t i = 0; i < options.size(); ++i) {
            if (options[i] == value.get<std::string>()) {
                return int(i);
            }
        }
    }
    const auto numbers = Numbers(value);
    const std::string expected = fmt::format("an option index below {} or an option's label", options.size());
    if (!numbers || numbers->size() != 1) {
        Refuse(param, value, expected);
    }
    const double index = (*numbers)[0];
    // The index must be whole and fall in 0 to count minus one. With three options, 3 and 1.5 are
    // both refused.
    if (index != std::trunc(index) || index < 0.0 || index >= double(options.size())) {
        Refuse(param, value, expected);
    }
    return int(index);
}

}  // namespace

// Splits at the first '=', so the value may itself contain '=': "a=b=c" gives id "a" and value
// "b=c". An empty id is refused, while an empty value is kept as empty text. The value is stored
// as a JSON string for DecodeValue to read.
ParameterSetting ParseSetting(std::string_view argument) {
    const size_t equals = argument.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        throw std::runtime_error(fmt::format("--set needs ID=VALUE, not \"{}\"", argument));
    }
    return {std::string(argument.substr(0, equals)), std::string(argument.substr(equals + 1))};
}

std::vector<ParameterSetting> ReadValuesFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error(fmt::format("cannot open the values file \"{}\"", path));
    }
    // Parsing with exceptions turned off yields a discarded value for malformed JSON. That value
    // is not an array, so a malformed file gets the same message as a file with the wrong shape.
    const json values = json::parse(file, nullptr, false);
    if (!values.is_array()) {
        throw std::runtime_error(
            fmt::format("the values file \"{}\" must hold an array of {{\"id\", \"value\"}} objects", path));
    }
    std::vector<ParameterSetting> settings;
    for (const json& entry : values) {
        if (!entry.is_object() || !entry.contains("id") || !entry.contains("value") ||
            !(entry["id"].is_string() || entry["id"].is_number_integer())) {
            throw std::runtime_error(
                fmt::format("the values file \"{}\" has an entry without an \"id\" and a \"value\": {}", path,
                            entry.dump()));
        }
        const json& id = entry["id"];
        // An integer id is turned into its decimal text by dump, so 1696 becomes "1696" and
        // matches a parameter found by that name.
        settings.push_back({id.is_string() ? id.get<std::string>() : id.dump(), entry["value"]});
    }
    return settings;
}

ofxhost::ParamValue DecodeValue(ofxhost::Param& param, const json& value) {
    ofxhost::ParamValue decoded;
    const std::string& type = param.Type();
    // The value kind chooses the decoder, and within the Int kind the OFX type separates booleans
    // and choices from plain integers.
    switch (param.Kind()) {
    case ofxhost::ValueKind::Double:
        decoded.mDoubles = DoubleValues(param, value);
        break;
    case ofxhost::ValueKind::Int:
        if (type == kOfxParamTypeBoolean) {
            decoded.mInts = {BooleanValue(param, value)};
        } else if (type == kOfxParamTypeChoice) {
            decoded.mInts = {ChoiceValue(param, value)};
        } else {
            decoded.mInts = IntegerValues(param, value,
                                          param.Dimension() == 1 ? "an integer"
                                                                 : fmt::format("{} integers", param.Dimension()));
        }
        break;
    case ofxhost::ValueKind::Text:
        // Custom parameters hold JSON text; a values file may give that JSON as it is.
        if (!value.is_string() && type != kOfxParamTypeCustom) {
            Refuse(param, value, "a text");
        }
        // A custom parameter given non-string JSON keeps that JSON as its dumped text.
        decoded.mText = value.is_string() ? value.get<std::string>() : value.dump();
        break;
    case ofxhost::ValueKind::None:
        // A kind that holds no value refuses whatever is given.
        Refuse(param, value, "no value (it holds none)");
    }
    return decoded;
}

}  // namespace nimbrel_render
