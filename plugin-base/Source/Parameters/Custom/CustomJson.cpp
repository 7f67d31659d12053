/*
 * Reads JSON numbers strictly for custom parameter values. Any value that is not a number, or that
 * is out of range, throws the JSON library's own type_error or out_of_range.
 */
#include "Parameters/Custom/CustomJson.h"

#include <cmath>
#include <limits>

namespace tq::custom_json {
namespace {

void RequireNumber(const nlohmann::json& value) {
    if (!value.is_number()) {
        throw nlohmann::json::type_error::create(
            302, std::string("type must be number, but is ") + value.type_name(), &value);
    }
}

[[noreturn]] void ThrowOutOfRange(const nlohmann::json& value, const char* what) {
    throw nlohmann::json::out_of_range::create(
        406, std::string(what) + " out of range: " + value.dump(), &value);
}

}  // namespace

// Floats are truncated first: 3.9 gives 3, and -0.5 gives -0.0, which passes and returns 0. A NaN
// fails both comparisons and throws. Integers are checked against 0 and 4294967295.
uint32_t ReadU32(const nlohmann::json& value) {
    RequireNumber(value);
    // This is 2^32, the first value that does not fit.
    constexpr double kLimit = 4294967296.0;
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        if (!(number >= 0.0 && number < kLimit)) {
            ThrowOutOfRange(value, "unsigned 32-bit integer");
        }
        return static_cast<uint32_t>(number);
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        if (number > std::numeric_limits<uint32_t>::max()) {
            ThrowOutOfRange(value, "unsigned 32-bit integer");
        }
        return static_cast<uint32_t>(number);
    }
    const auto number = value.get<int64_t>();
    if (number < 0 || number > std::numeric_limits<uint32_t>::max()) {
        ThrowOutOfRange(value, "unsigned 32-bit integer");
    }
    return static_cast<uint32_t>(number);
}

float ReadFloat(const nlohmann::json& value) {
    RequireNumber(value);
    // Doubles from here on round to infinity as floats (the largest float plus half its spacing).
    constexpr double kFloatOverflow = 3.4028235677973366e38;
    const double number = value.get<double>();
    if (!std::isfinite(number) || std::fabs(number) >= kFloatOverflow) {
        ThrowOutOfRange(value, "float");
    }
    return static_cast<float>(number);
}

// Parses with no callback and with exceptions on, so malformed text throws parse_error; comments
// are not accepted.
nlohmann::json Parse(std::string_view text) {
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, true, false);
}

}  // namespace tq::custom_json
