#pragma once

// The command line of nimbrel-render.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ImageWriter.h"
#include "ParameterValues.h"
#include "ofxhost/Host.h"

namespace nimbrel_render {

inline constexpr const char* kUsage =
    "usage: nimbrel-render <X.ofx.bundle> [--host nuke|resolve|generic] [--size WIDTHxHEIGHT]\n"
    "                      [--depth byte|short|half|float] [--time T] [--values FILE.json]\n"
    "                      [--set ID=VALUE]... [--output FILE.png|FILE.pfm]\n"
    "Without --output the effect is described only.";

struct Options {
    std::string mBundle;
    ofxhost::HostKind mHostKind = ofxhost::HostKind::Generic;
    std::optional<std::pair<int, int>> mSize;  // the host's project size when not given
    PixelDepth mDepth = PixelDepth::Byte;
    double mTime = 0.0;
    std::string mValuesFile;
    std::vector<ParameterSetting> mSettings;  // --set, in order; applied after the values file
    std::string mOutput;
};

// The options; throws std::runtime_error saying what is wrong with the command line.
Options ParseOptions(const std::vector<std::string_view>& arguments);

// The host's name of a depth ("OfxBitDepthByte" and the like).
const char* DepthName(PixelDepth depth);

}  // namespace nimbrel_render
