/*
 * Turns the command line into Options. ParseOptions walks the arguments once, takes the single
 * word without a leading -- as the bundle, and passes the value after each known option to its
 * parser. Any malformed text throws std::runtime_error through Fail. An option given twice keeps
 * its last value, except --set, where each use adds one setting parsed by ParseSetting. DepthName
 * maps a PixelDepth back to its OFX bit-depth string.
 */
#include "Options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace nimbrel_render {

namespace {

// Marked noreturn so the parse helpers can end on a call to Fail without a return statement.
[[noreturn]] void Fail(std::string message) { throw std::runtime_error(std::move(message)); }

// Names are matched exactly and case-sensitively, so "Nuke" fails.
ofxhost::HostKind ParseHostKind(std::string_view name) {
    if (name == "nuke") {
        return ofxhost::HostKind::Nuke;
    }
    if (name == "resolve") {
        return ofxhost::HostKind::DaVinciResolve;
    }
    if (name == "generic") {
        return ofxhost::HostKind::Generic;
    }
    Fail(fmt::format("unknown host \"{}\"", name));
}

PixelDepth ParseDepth(std::string_view name) {
    constexpr std::pair<std::string_view, PixelDepth> kDepths[] = {
        {"byte", PixelDepth::Byte}, {"short", PixelDepth::Short}, {"half", PixelDepth::Half}, {"float", PixelDepth::Float}};
    for (const auto& [text, depth] : kDepths) {
        if (name == text) {
            return depth;
        }
    }
    Fail(fmt::format("unknown depth \"{}\"", name));
}

int ParsePositive(std::string_view text, std::string_view what) {
    int value = 0;
    // from_chars must consume the whole text. "12px", "0", "-3", "+5" and values past int's range
    // all fail.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
        Fail(fmt::format("{} must be a positive integer, not \"{}\"", what, text));
    }
    return value;
}

std::pair<int, int> ParseSize(std::string_view text) {
    // Splits at the first 'x': "1920x1080" gives (1920, 1080). "1920x1080x2" fails because the
    // height text "1080x2" is not all digits, and "1920X1080" fails for lack of a lower-case x.
    const size_t x = text.find('x');
    if (x == std::string_view::npos) {
        Fail(fmt::format("--size needs WIDTHxHEIGHT, not \"{}\"", text));
    }
    return {ParsePositive(text.substr(0, x), "the width"), ParsePositive(text.substr(x + 1), "the height")};
}

// Four integers X0,Y0,X1,Y1 with X0 <= X1 and Y0 <= Y1.
OfxRectI ParseWindow(std::string_view text) {
    int corners[4] = {};
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        const auto [next, error] = std::from_chars(at, end, corners[i]);
        // Each of the first three numbers must be followed directly by a comma, and the fourth
        // must end the text. "0,0,10,10" parses, while "0, 0,10,10" and a trailing comma fail.
        const bool separated = i == 3 ? next == end : next != end && *next == ',';
        if (error != std::errc() || !separated) {
            Fail(fmt::format("--window needs four integers X0,Y0,X1,Y1, not \"{}\"", text));
        }
        at = i == 3 ? next : next + 1;
    }
    // The fields go to x1, y1, x2, y2 in that order; equal corners give an empty window, which is
    // accepted.
    const OfxRectI window{corners[0], corners[1], corners[2], corners[3]};
    if (window.x1 > window.x2 || window.y1 > window.y2) {
        Fail(fmt::format("--window needs X0 <= X1 and Y0 <= Y1, not \"{}\"", text));
    }
    return window;
}

double ParseTime(std::string_view text) {
    double value = 0.0;
    // The whole text must be one finite number, so "inf" and "nan" fail even though from_chars
    // reads them.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        Fail(fmt::format("--time needs a number, not \"{}\"", text));
    }
    return value;
}

}  // namespace

Options ParseOptions(const std::vector<std::string_view>& arguments) {
    Options options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (!argument.starts_with("--")) {
            // A second plain word fails, so only one bundle can be named. Option values never
            // reach this branch because ++i below consumes them.
            if (!options.mBundle.empty()) {
                Fail(fmt::format("unexpected argument \"{}\"", argument));
            }
            options.mBundle = argument;
            continue;
        }
        constexpr std::string_view kWithValue[] = {"--host",   "--size", "--window", "--depth", "--time",
                                                   "--values", "--set",  "--export", "--output"};
        // Every known option takes a value, so an unknown one such as --help fails before any
        // value check.
        if (std::find(std::begin(kWithValue), std::end(kWithValue), argument) == std::end(kWithValue)) {
            Fail(fmt::format("unknown option \"{}\"", argument));
        }
        // An option as the last argument has nothing to take as its value.
        if (i + 1 == arguments.size()) {
            Fail(fmt::format("{} needs a value", argument));
        }
        // The next argument is taken even if it starts with --, so "--output --size" names a file
        // called --size.
        const std::string_view value = arguments[++i];
        if (argument == "--host") {
            options.mHostKind = ParseHostKind(value);
        } else if (argument == "--size") {
            options.mSize = ParseSize(value);
        } else if (argument == "--window") {
            options.mWindow = ParseWindow(value);
        } else if (argument == "--depth") {
            options.mDepth = ParseDepth(value);
        } else if (argument == "--time") {
            options.mTime = ParseTime(value);
        } else if (argument == "--values") {
            options.mValuesFile = value;
        } else if (argument == "--set") {
            options.mSettings.push_back(ParseSetting(value));
        } else if (argument == "--export") {
            options.mExport = value;
        } else {
            options.mOutput = value;
        }
    }
    // The missing bundle is reported only after every option has parsed, so option errors come
    // first.
    if (options.mBundle.empty()) {
        Fail("no bundle given");
    }
    return options;
}

const char* DepthName(PixelDepth depth) {
    switch (depth) {
    case PixelDepth::Byte:
        return kOfxBitDepthByte;
    case PixelDepth::Short:
        return kOfxBitDepthShort;
    case PixelDepth::Half:
        return kOfxBitDepthHalf;
    case PixelDepth::Float:
        return kOfxBitDepthFloat;
    }
    // Reached only for a depth value outside the enum, which falls back to the byte name.
    return kOfxBitDepthByte;
}

}  // namespace nimbrel_render
