// nimbrel-render <bundle> [--host nuke|resolve|generic]
// Loads the bundle, runs load and describe, and prints what the effect declares and every
// message it sent. Exits with 1 when the plug-in fails, 2 on a usage error.

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "ofxhost/Host.h"

namespace {

constexpr int kPluginFailed = 1;
constexpr int kUsageError = 2;

constexpr const char* kUsage = "usage: nimbrel-render <X.ofx.bundle> [--host nuke|resolve|generic]";

struct Options {
    std::string mBundle;
    ofxhost::HostKind mHostKind = ofxhost::HostKind::Generic;
};

std::optional<ofxhost::HostKind> ParseHostKind(std::string_view name) {
    if (name == "nuke") {
        return ofxhost::HostKind::Nuke;
    }
    if (name == "resolve") {
        return ofxhost::HostKind::DaVinciResolve;
    }
    if (name == "generic") {
        return ofxhost::HostKind::Generic;
    }
    return std::nullopt;
}

// The options, or a text saying what is wrong with the command line.
std::optional<Options> ParseOptions(const std::vector<std::string_view>& arguments, std::string& error) {
    Options options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--host") {
            if (i + 1 == arguments.size()) {
                error = "--host needs a value";
                return std::nullopt;
            }
            const auto kind = ParseHostKind(arguments[++i]);
            if (!kind) {
                error = fmt::format("unknown host \"{}\"", arguments[i]);
                return std::nullopt;
            }
            options.mHostKind = *kind;
        } else if (argument.starts_with("--")) {
            error = fmt::format("unknown option \"{}\"", argument);
            return std::nullopt;
        } else if (options.mBundle.empty()) {
            options.mBundle = argument;
        } else {
            error = fmt::format("unexpected argument \"{}\"", argument);
            return std::nullopt;
        }
    }
    if (options.mBundle.empty()) {
        error = "no bundle given";
        return std::nullopt;
    }
    return options;
}

void PrintMessages(const ofxhost::Host& host) {
    for (const ofxhost::MessageRecord& message : host.Messages()) {
        fmt::print("Message ({}): {}\n", message.mType, message.mText);
    }
}

bool Succeeded(const ofxhost::Host& host, const char* action, OfxStatus status) {
    if (status == kOfxStatOK) {
        return true;
    }
    PrintMessages(host);
    fmt::print(stderr, "nimbrel-render: {} failed with status {}\n", action, status);
    return false;
}

int Run(const Options& options) {
    ofxhost::Host host(options.mHostKind);
    host.LoadBundle(options.mBundle);
    const OfxPlugin& plugin = host.Plugin();
    if (!Succeeded(host, "load", host.Load()) || !Succeeded(host, "describe", host.Describe())) {
        return kPluginFailed;
    }
    const ofxhost::PropertySet& described = host.Descriptor().Props();
    fmt::print("Host: {}\n", host.Profile().mName);
    fmt::print("Identifier: {}\n", plugin.pluginIdentifier);
    fmt::print("Version: {}.{}\n", plugin.pluginVersionMajor, plugin.pluginVersionMinor);
    fmt::print("Label: {}\n", fmt::join(described.Strings(kOfxPropLabel), ", "));
    fmt::print("Group: {}\n", fmt::join(described.Strings(kOfxImageEffectPluginPropGrouping), ", "));
    fmt::print("Contexts: {}\n", fmt::join(described.Strings(kOfxImageEffectPropSupportedContexts), ", "));
    fmt::print("Pixel depths: {}\n", fmt::join(described.Strings(kOfxImageEffectPropSupportedPixelDepths), ", "));
    PrintMessages(host);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = ParseOptions(std::vector<std::string_view>(argv + 1, argv + argc), error);
    if (!options) {
        fmt::print(stderr, "nimbrel-render: {}\n{}\n", error, kUsage);
        return kUsageError;
    }
    try {
        return Run(*options);
    } catch (const std::exception& exception) {
        fmt::print(stderr, "nimbrel-render: {}\n", exception.what());
        return kPluginFailed;
    }
}
