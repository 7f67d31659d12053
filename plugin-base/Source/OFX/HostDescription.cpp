// Reading the host's description and Nuke's global settings.

#include <string>
#include <utility>
#include <vector>

#include "PluginBase/PluginBaseOFX.h"
#include "PluginBase/ThreadContext.h"

namespace tq {

namespace {

// Reads of the host's own properties. The host's status is ignored: a rejected read gives 0,
// false or "" (and a null string reads as "").
class HostPropertyReader {
public:
    HostPropertyReader(const OfxPropertySuiteV1& props, OfxPropertySetHandle host) : mProps(props), mHost(host) {}

    int Int(const char* name, int index = 0) const {
        int value = 0;
        return mProps.propGetInt(mHost, name, index, &value) == kOfxStatOK ? value : 0;
    }

    // Any non-zero integer, negative ones included, counts as true.
    bool Flag(const char* name) const { return Int(name) != 0; }

    std::string String(const char* name, int index = 0) const {
        char* value = nullptr;
        if (mProps.propGetString(mHost, name, index, &value) != kOfxStatOK || value == nullptr) {
            return {};
        }
        // The host's characters are copied into the returned string, so the result does not depend
        // on how long the host keeps them.
        return value;
    }

    // Leaves the pointer as it was when the read is rejected.
    void Pointer(const char* name, void*& pointer) const {
        void* value = nullptr;
        if (mProps.propGetPointer(mHost, name, 0, &value) == kOfxStatOK) {
            pointer = value;
        }
    }

    // Every string of the property that the table names, in order; other strings are skipped.
    template <typename T, size_t N>
    std::vector<T> List(const char* name, const std::pair<const char*, T> (&table)[N]) const {
        int count = 0;
        // A failed dimension read is treated as zero entries, so the list comes back empty.
        if (mProps.propGetDimension(mHost, name, &count) != kOfxStatOK) {
            count = 0;
        }
        std::vector<T> values;
        for (int index = 0; index < count; ++index) {
            const std::string text = String(name, index);
            // Example: the RGBA component string, then a string missing from the table, then the
            // Alpha string give RGBA then Alpha; the result follows the host's order, and a string
            // the host repeats is added again.
            for (const auto& [entry, value] : table) {
                if (text == entry) {
                    values.push_back(value);
                    break;
                }
            }
        }
        return values;
    }

private:
    // Held by reference, so the suite must outlive the reader.
    const OfxPropertySuiteV1& mProps;
    OfxPropertySetHandle mHost;
};

// Tables for List: each maps a host string to the plug-in's value, and a host string that is not
// in its table is dropped.
constexpr std::pair<const char*, PixelChannels> kComponents[] = {
    {kOfxImageComponentRGBA, PixelChannels::RGBA},
    {kOfxImageComponentRGB, PixelChannels::RGB},
    {kOfxImageComponentAlpha, PixelChannels::Alpha},
};

constexpr std::pair<const char*, PluginBaseOFX::Context> kContexts[] = {
    {kOfxImageEffectContextGenerator, PluginBaseOFX::Context::Generator},
    {kOfxImageEffectContextFilter, PluginBaseOFX::Context::Filter},
    {kOfxImageEffectContextTransition, PluginBaseOFX::Context::Transition},
    {kOfxImageEffectContextPaint, PluginBaseOFX::Context::Paint},
    {kOfxImageEffectContextGeneral, PluginBaseOFX::Context::General},
    {kOfxImageEffectContextRetimer, PluginBaseOFX::Context::Retimer},
};

constexpr std::pair<const char*, ChannelFormat> kPixelDepths[] = {
    {kOfxBitDepthByte, ChannelFormat::U8},
    {kOfxBitDepthShort, ChannelFormat::U16},
    {kOfxBitDepthHalf, ChannelFormat::F16},
    {kOfxBitDepthFloat, ChannelFormat::F32},
};

// Any other name, including the empty one a rejected read gives, is Generic.
HostKind HostKindOf(const std::string& name) {
    if (name == kHostNameNuke) {
        return HostKind::Nuke;
    }
    if (name == "DaVinciResolveLite" || name == "DaVinciResolve") {
        return HostKind::DaVinciResolve;
    }
    return HostKind::Generic;
}

// rfind starting at position 0 can only match at the very start, so this tests the prefix without
// searching the rest of the text.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool EndsWith(const std::string& text, const std::string& suffix) {
    // The size check comes first so that the unsigned subtraction cannot wrap when the suffix is
    // longer than the text.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The origin of hosts that do not report one, guessed from their names.
NativeOrigin GuessNativeOrigin(const std::string& hostName) {
    // Every name the Center test below does not match gives bottom-left, the hosts named here and
    // unknown ones alike.
    if (hostName == kHostNameFusion || EndsWith(hostName, "Fusion") || hostName == kHostNameNuke) {
        return NativeOrigin::BottomLeft;
    }
    if (StartsWith(hostName, "Autodesk Toxik") || EndsWith(hostName, "Toxik")) {
        return NativeOrigin::Center;
    }
    return NativeOrigin::BottomLeft;
}

// An unrecognised origin keeps the value it had: the default bottom-left.
NativeOrigin NativeOriginOf(const std::string& reported, const std::string& hostName, NativeOrigin current) {
    // An empty answer, which is also what a rejected read gives, counts as no report, so the host
    // name decides.
    if (reported.empty()) {
        return GuessNativeOrigin(hostName);
    }
    if (reported == kOfxHostNativeOriginBottomLeft) {
        return NativeOrigin::BottomLeft;
    }
    if (reported == kOfxHostNativeOriginTopLeft) {
        return NativeOrigin::TopLeft;
    }
    if (reported == kOfxHostNativeOriginCenter) {
        return NativeOrigin::Center;
    }
    return current;
}

}  // namespace

// The description is built in a local and moved into mHostDescription only at the end, so the
// member changes only once every read has been made; rejected reads give zero values rather than
// throwing.
void PluginBaseOFX::FetchHostDescription() {
    HostDescription description;
    const HostPropertyReader read(*GetPropHost(), mHost->host);

    description.mAPIVersion[0] = read.Int(kOfxPropAPIVersion, 0);
    description.mAPIVersion[1] = read.Int(kOfxPropAPIVersion, 1);
    // A host that reports no API version, or a major version of 0, is taken to be major version 1;
    // the minor stays as read.
    if (description.mAPIVersion[0] == 0) {
        description.mAPIVersion[0] = 1;
    }
    description.mName = read.String(kOfxPropName);
    // Needs mName from the line above, and the same name later drives the origin guess.
    description.mHostKind = HostKindOf(description.mName);
    description.mLabel = read.String(kOfxPropLabel);
    for (int index = 0; index < 3; ++index) {
        description.mVersion[index] = read.Int(kOfxPropVersion, index);
    }
    description.mVersionLabel = read.String(kOfxPropVersionLabel);
    description.mIsBackground = read.Flag(kOfxImageEffectHostPropIsBackground);
    description.mSupportsOverlays = read.Flag(kOfxImageEffectPropSupportsOverlays);
    description.mSupportsMultiResolution = read.Flag(kOfxImageEffectPropSupportsMultiResolution);
    description.mSupportsTiles = read.Flag(kOfxImageEffectPropSupportsTiles);
    description.mTemporalClipAccess = read.Flag(kOfxImageEffectPropTemporalClipAccess);
    description.mMultipleClipDepths = read.Flag(kOfxImageEffectPropMultipleClipDepths);
    description.mSupportsMultipleClipPARs = read.Flag(kOfxImageEffectPropSupportsMultipleClipPARs);
    description.mSetableFrameRate = read.Flag(kOfxImageEffectPropSetableFrameRate);
    description.mSetableFielding = read.Flag(kOfxImageEffectPropSetableFielding);
    // Stored as 1 or 0: any non-zero value the host gives becomes 1.
    description.mSequentialRender = read.Flag(kOfxImageEffectInstancePropSequentialRender) ? 1 : 0;
    description.mSupportsStringAnimation = read.Flag(kOfxParamHostPropSupportsStringAnimation);
    description.mSupportsCustomInteract = read.Flag(kOfxParamHostPropSupportsCustomInteract);
    description.mSupportsChoiceAnimation = read.Flag(kOfxParamHostPropSupportsChoiceAnimation);
    description.mSupportsBooleanAnimation = read.Flag(kOfxParamHostPropSupportsBooleanAnimation);
    description.mSupportsCustomAnimation = read.Flag(kOfxParamHostPropSupportsCustomAnimation);
    read.Pointer(kOfxPropHostOSHandle, description.mHostOSHandle);
    // Suite presence comes from the suite handles this object already holds, not from host
    // properties, so those handles must be fetched before this runs for these flags to be true.
    description.mHasParametricParameterSuite = mParametricParamHost != nullptr;
    description.mSupportsParametricAnimation = read.Flag(kOfxParamHostPropSupportsParametricAnimation);
    description.mRenderQualityDraft = read.Flag(kOfxImageEffectPropRenderQualityDraft);
    description.mNativeOrigin = NativeOriginOf(read.String(kOfxImageEffectHostPropNativeOrigin), description.mName,
                                               description.mNativeOrigin);
    // The property is only meaningful, and only read, when the OpenGL render suite is there.
    description.mOpenGLRenderSupported =
        mOpenGLRenderHost != nullptr && read.String(kOfxImageEffectPropOpenGLRenderSupported) == "true";
    description.mHasProgressSuite = mProgressHost != nullptr;
    description.mHasProgressSuiteV2 = mProgressHostV2 != nullptr;
    description.mMaxParameters = read.Int(kOfxParamHostPropMaxParameters);
    description.mMaxPages = read.Int(kOfxParamHostPropMaxPages);
    // Two values, the host's row and column counts for parameter pages, each 0 when unreported.
    description.mPageRowColumnCount[0] = read.Int(kOfxParamHostPropPageRowColumnCount, 0);
    description.mPageRowColumnCount[1] = read.Int(kOfxParamHostPropPageRowColumnCount, 1);
    description.mSupportedComponents = read.List(kOfxImageEffectPropSupportedComponents, kComponents);
    description.mSupportedContexts = read.List(kOfxImageEffectPropSupportedContexts, kContexts);
    description.mSupportedPixelDepths = read.List(kOfxImageEffectPropSupportedPixelDepths, kPixelDepths);

    mHostDescription = std::move(description);
}

// Reads every global setting through Nuke's settings suite when the host offers it, storing each
// under its name as a string when the string read succeeds and otherwise as a double; without the
// suite both maps are left untouched.
void PluginBaseOFX::FetchNukeSettings() {
    const auto* suite =
        static_cast<const NukeOfxGlobalSettingsSuiteV1*>(mHost->fetchSuite(mHost->host, kNukeOfxGlobalSettingsSuite, 1));
    if (suite == nullptr) {
        return;
    }
    const OfxImageEffectHandle effect = Effect();
    int count = 0;
    // A failed count read means no setting is read.
    if (suite->getSettingCount(effect, &count) != kOfxStatOK) {
        count = 0;
    }
    for (int index = 0; index < count; ++index) {
        const char* name = nullptr;
        // A setting whose name cannot be read, or reads as null, is skipped, and the loop moves on
        // to the next index.
        if (suite->getSettingName(effect, index, &name) != kOfxStatOK || name == nullptr) {
            continue;
        }
        const char* text = nullptr;
        if (suite->getSettingString(effect, name, &text) == kOfxStatOK) {
            // A null string is stored as empty, and a string setting never reaches the double
            // read; a repeated name overwrites its earlier value.
            mNukeStringSettings[name] = text ? text : "";
            continue;
        }
        double value = 0.0;
        if (suite->getSettingDouble(effect, name, 0, &value) == kOfxStatOK) {
            // A setting that neither read accepts is left out of both maps.
            mNukeDoubleSettings[name] = value;
        }
    }
}

}  // namespace tq
