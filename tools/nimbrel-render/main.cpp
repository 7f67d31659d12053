// nimbrel-render: the command-line host. Loads a bundle through ofxhost, describes the effect,
// and, given an output path, makes an instance, sets the parameter values given, renders one
// frame into an RGBA image of the chosen depth and writes it as PNG or PFM. --size sets the
// frame's size (the host's project extent, as the effect reads it) and the image's together, so
// the image shows the whole frame; without it the host kind's project size stands. --window
// asks the effect for only that window of the frame, in the host's pixel coordinates. --export
// presses the effect's Export button with the save dialog answering that file, before any
// render. Prints every action's status and every message the plug-in sent. Exits with 1 when an
// action fails or the export does not report success, 2 on a usage error (including an unknown
// parameter or a value its type refuses).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ImageWriter.h"
#include "Options.h"
#include "ParameterValues.h"
#include "ofxhost/Host.h"

namespace {

using namespace nimbrel_render;

constexpr int kPluginFailed = 1;
constexpr int kUsageError = 2;

// The Export button's identifier, and the message of an export that wrote its file.
constexpr const char* kExportButton = "1696";
constexpr std::string_view kExported = "The scene has been successfully exported.";

// A command-line value the effect cannot take: reported like a usage error.
struct SettingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const char* StatusName(OfxStatus status) {
    constexpr const char* kNames[] = {
        "kOfxStatOK",          "kOfxStatFailed",     "kOfxStatErrFatal",     "kOfxStatErrUnknown",
        "kOfxStatErrMissingHostFeature", "kOfxStatErrUnsupported", "kOfxStatErrExists", "kOfxStatErrFormat",
        "kOfxStatErrMemory",   "kOfxStatErrBadHandle", "kOfxStatErrBadIndex", "kOfxStatErrValue",
        "kOfxStatReplyYes",    "kOfxStatReplyNo",    "kOfxStatReplyDefault"};
    return status >= 0 && status < OfxStatus(std::size(kNames)) ? kNames[status] : "unknown status";
}

// Prints an action's status and the messages the plug-in sent meanwhile; true when it succeeded.
bool Report(ofxhost::Host& host, std::string_view action, OfxStatus status, bool defaultIsSuccess = false) {
    for (const ofxhost::MessageRecord& message : host.Messages()) {
        fmt::print("Message ({}): {}\n", message.mType, message.mText);
    }
    host.ClearLogs();
    fmt::print("{}: {} ({})\n", action, StatusName(status), status);
    const bool succeeded = status == kOfxStatOK || (defaultIsSuccess && status == kOfxStatReplyDefault);
    if (!succeeded) {
        std::fflush(stdout);
        fmt::print(stderr, "nimbrel-render: {} failed with {}\n", action, StatusName(status));
    }
    return succeeded;
}

void PrintDescription(ofxhost::Host& host) {
    const OfxPlugin& plugin = host.Plugin();
    const ofxhost::PropertySet& described = host.Descriptor().Props();
    fmt::print("Host: {}\n", host.Profile().mName);
    fmt::print("Identifier: {}\n", plugin.pluginIdentifier);
    fmt::print("Version: {}.{}\n", plugin.pluginVersionMajor, plugin.pluginVersionMinor);
    fmt::print("Label: {}\n", fmt::join(described.Strings(kOfxPropLabel), ", "));
    fmt::print("Group: {}\n", fmt::join(described.Strings(kOfxImageEffectPluginPropGrouping), ", "));
    fmt::print("Contexts: {}\n", fmt::join(described.Strings(kOfxImageEffectPropSupportedContexts), ", "));
    fmt::print("Pixel depths: {}\n", fmt::join(described.Strings(kOfxImageEffectPropSupportedPixelDepths), ", "));
}

// The values file first, then --set in order, each handed to the effect as the user's edit.
bool SetParameters(ofxhost::Host& host, ofxhost::Effect& instance, const Options& options) {
    std::vector<ParameterSetting> settings;
    if (!options.mValuesFile.empty()) {
        settings = ReadValuesFile(options.mValuesFile);
    }
    settings.insert(settings.end(), options.mSettings.begin(), options.mSettings.end());
    for (const ParameterSetting& setting : settings) {
        ofxhost::Param* param = instance.Params().Find(setting.mId);
        if (!param) {
            throw SettingError(fmt::format("the effect has no parameter \"{}\"", setting.mId));
        }
        try {
            param->SetValue(DecodeValue(*param, setting.mValue));
        } catch (const std::runtime_error& error) {
            throw SettingError(error.what());
        }
        const OfxStatus status =
            host.InstanceChanged(instance, kOfxChangeUserEdited, kOfxTypeParameter, setting.mId, options.mTime);
        if (!Report(host, fmt::format("instance changed ({})", setting.mId), status, true)) {
            return false;
        }
    }
    return true;
}

int BytesPerChannel(PixelDepth depth) {
    return depth == PixelDepth::Byte ? 1 : (depth == PixelDepth::Float ? 4 : 2);
}

// Presses Export with the save dialog answering the chosen file (the dialog reads the path
// from NIMBREL_SAVE_PATH). Succeeds only when the effect reports the file written.
int ExportScene(ofxhost::Host& host, ofxhost::Effect& instance, const Options& options) {
    if (::setenv("NIMBREL_SAVE_PATH", options.mExport.c_str(), 1) != 0) {
        throw std::runtime_error("cannot set NIMBREL_SAVE_PATH for the export");
    }
    const OfxStatus status =
        host.InstanceChanged(instance, kOfxChangeUserEdited, kOfxTypeParameter, kExportButton, options.mTime);
    const std::vector<ofxhost::MessageRecord> messages = host.Messages();
    const bool exported = std::any_of(messages.begin(), messages.end(),
                                      [](const ofxhost::MessageRecord& message) { return message.mText == kExported; });
    if (!Report(host, "export", status, true)) {
        return kPluginFailed;
    }
    if (!exported) {
        fmt::print(stderr, "nimbrel-render: the scene was not exported\n");
        return kPluginFailed;
    }
    return 0;
}

// Renders the frame into the Output clip's image and writes it.
int RenderFrame(ofxhost::Host& host, ofxhost::Effect& instance, const Options& options) {
    // The image is the whole frame.
    const ofxhost::HostProfile& profile = host.Profile();
    const int width = int(profile.mProjectWidth);
    const int height = int(profile.mProjectHeight);
    const int64_t rowBytes = int64_t(width) * 4 * BytesPerChannel(options.mDepth);
    if (rowBytes > std::numeric_limits<int>::max()) {
        throw SettingError(fmt::format("an image {} pixels wide is too wide for this host", width));
    }
    ofxhost::Clip* output = instance.FindClip(kOfxImageEffectOutputClipName);
    if (!output) {
        throw std::runtime_error("the effect has no Output clip");
    }
    ofxhost::ImageSpec spec;
    spec.mBounds = {0, 0, width, height};
    spec.mRowBytes = int(rowBytes);
    spec.mPixelDepth = DepthName(options.mDepth);
    output->SetImage(spec);
    if (!Report(host, "render", host.Render(instance, options.mTime, {1.0, 1.0}, options.mWindow))) {
        return kPluginFailed;
    }
    const HostImage image{width, height, rowBytes, options.mDepth,
                          profile.mNativeOrigin != kOfxHostNativeOriginTopLeft, output->mPixels.data()};
    WriteImage(options.mOutput, image);
    fmt::print("Wrote {} x {} pixels ({}) to {}\n", width, height, spec.mPixelDepth, options.mOutput);
    return 0;
}

// Sets the values, then exports and renders as asked.
int UseInstance(ofxhost::Host& host, ofxhost::Effect& instance, const Options& options) {
    if (!SetParameters(host, instance, options)) {
        return kPluginFailed;
    }
    if (!options.mExport.empty()) {
        if (const int result = ExportScene(host, instance, options); result != 0) {
            return result;
        }
    }
    return options.mOutput.empty() ? 0 : RenderFrame(host, instance, options);
}

// The host kind's profile, with the project size --size gives.
ofxhost::HostProfile MakeProfile(const Options& options) {
    ofxhost::HostProfile profile = ofxhost::HostProfile::For(options.mHostKind);
    if (options.mSize) {
        profile.mProjectWidth = options.mSize->first;
        profile.mProjectHeight = options.mSize->second;
    }
    return profile;
}

int Run(const Options& options) {
    ofxhost::Host host(options.mHostKind, MakeProfile(options));
    host.LoadBundle(options.mBundle);
    if (!Report(host, "load", host.Load()) || !Report(host, "describe", host.Describe())) {
        return kPluginFailed;
    }
    PrintDescription(host);
    if (options.mOutput.empty() && options.mExport.empty()) {
        return 0;
    }
    // The effect takes no source: the general context.
    ofxhost::Effect* instance = nullptr;
    if (!Report(host, "describe in context", host.DescribeInContext(kOfxImageEffectContextGeneral)) ||
        !Report(host, "create instance", host.CreateInstance(kOfxImageEffectContextGeneral, &instance))) {
        return kPluginFailed;
    }
    int result = kPluginFailed;
    try {
        result = UseInstance(host, *instance, options);
    } catch (...) {
        Report(host, "destroy instance", host.DestroyInstance(*instance));
        Report(host, "unload", host.Unload());
        throw;
    }
    const bool destroyed = Report(host, "destroy instance", host.DestroyInstance(*instance));
    const bool unloaded = Report(host, "unload", host.Unload());
    return result == 0 && !(destroyed && unloaded) ? kPluginFailed : result;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = ParseOptions(std::vector<std::string_view>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        fmt::print(stderr, "nimbrel-render: {}\n{}\n", error.what(), kUsage);
        return kUsageError;
    }
    try {
        return Run(options);
    } catch (const SettingError& error) {
        fmt::print(stderr, "nimbrel-render: {}\n", error.what());
        return kUsageError;
    } catch (const std::exception& error) {
        fmt::print(stderr, "nimbrel-render: {}\n", error.what());
        return kPluginFailed;
    }
}
