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
    "                      [--window X0,Y0,X1,Y1] [--depth byte|short|half|float] [--time T]\n"
    "                      [--values FILE.json] [--set ID=VALUE]... [--export FILE.ply]\n"
    "                      [--output FILE.png|FILE.pfm]\n"
    "  --host    the host the tool acts as (default generic)\n"
    "  --size    the size of the frame and of the image (default the host's 1920x1080)\n"
    "  --window  renders only this window of the frame, in the host's pixel coordinates;\n"
    "            the rest of the image stays transparent black (default the whole frame)\n"
    "  --depth   the image's channel depth (default byte)\n"
    "  --time    the frame's time (default 0)\n"
    "  --values  parameter values [{\"id\": ID, \"value\": VALUE}, ...], applied before --set\n"
    "  --set     one parameter value, by the parameter's identifier\n"
    "  --export  presses the effect's Export button, saving the scene to this file\n"
    "  --output  the image file to write; without it or --export the effect is described only";

struct Options {
    std::string mBundle;
    ofxhost::HostKind mHostKind = ofxhost::HostKind::Generic;
    std::optional<std::pair<int, int>> mSize;  // the host's project size when not given
    std::optional<OfxRectI> mWindow;            // the whole image when not given
    PixelDepth mDepth = PixelDepth::Byte;
    double mTime = 0.0;
    std::string mValuesFile;
    std::vector<ParameterSetting> mSettings;  // --set, in order; applied after the values file
    std::string mExport;  // the scene export's file; none when empty
    std::string mOutput;
};

// The options; throws std::runtime_error saying what is wrong with the command line.
Options ParseOptions(const std::vector<std::string_view>& arguments);

// The host's name of a depth ("OfxBitDepthByte" and the like).
const char* DepthName(PixelDepth depth);

}  // namespace nimbrel_render
