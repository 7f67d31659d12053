/*
 * Registers the effect with an OpenFX host and answers the host's actions. The constructor fills
 * the plug-in record with the API name and version, the identifier, the version numbers and the
 * two entry functions. PluginMain matches each action name against a fixed table and runs the
 * matching member. The Load action fetches the host's suites before anything else, and the getters
 * throw when a required suite is missing. The remaining members describe the effect, post messages
 * and report what the host supports.
 */
#include "PluginBase/PluginBaseOFX.h"

#include <cstdio>
#include <cstring>

#include "PluginBase/EntryPoint.h"
#include "PluginBase/Parameters/OFX/InteractEventsOFX.h"
#include "PluginBase/Parameters/OFX/ParameterDefinerOFX.h"
#include "PluginBase/Parameters/ParameterProperties.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/Parameters/SpatialValues.h"
#include "PluginBase/Render/Render.h"
#include "PluginBase/Exception.h"
#include "PluginBase/PluginBase.h"
#include "PluginBase/PluginHooks.h"
#include "PluginBase/ThreadContext.h"

namespace tq {
namespace {

// The host calls this through the plug-in record to pass its host struct, which is stored on the
// process-wide plug-in object.
void SetHostEntry(OfxHost* host) { GetPluginBase().SetHost(host); }

// The host calls this for every action. It hands the arguments to RunEntryPoint together with a
// callback that routes the action name into PluginMain.
OfxStatus PluginMainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                          OfxPropertySetHandle outArgs) {
    return RunEntryPoint(action, handle, inArgs, outArgs,
                         [](const char* name) { return GetPluginBase().PluginMain(name); });
}

// Fatal, Error and Warning map to the matching OpenFX message types; every other type becomes a
// plain message.
const char* MessageTypeName(PluginBaseCommon::MessageType type) {
    switch (type) {
        case PluginBaseCommon::MessageType::Fatal: return kOfxMessageFatal;
        case PluginBaseCommon::MessageType::Error: return kOfxMessageError;
        case PluginBaseCommon::MessageType::Warning: return kOfxMessageWarning;
        default: return kOfxMessageMessage;
    }
}

// Passes a fetched suite through unchanged, or throws kOfxStatErrMissingHostFeature with the given
// text when the host did not supply it.
template <typename Suite>
const Suite* Required(const Suite* suite, const char* missingText) {
    if (!suite) {
        TQ_THROW(kOfxStatErrMissingHostFeature, missingText);
    }
    return suite;
}

constexpr const char* kMissingEffectSuite = "Failed to fetch the image effect suite.";
constexpr const char* kMissingPropertySuite = "Failed to fetch the property suite.";
constexpr const char* kMissingParameterSuite = "Failed to fetch the parameter suite.";
constexpr const char* kMissingMemorySuite = "Failed to fetch the memory suite.";

}  // namespace

// Both settings maps get a load factor of 1.0, so they rehash once they hold more elements than
// buckets.
PluginBaseOFX::PluginBaseOFX() {
    mNukeStringSettings.max_load_factor(1.0f);
    mNukeDoubleSettings.max_load_factor(1.0f);
    mPlugin.pluginApi = kOfxImageEffectPluginApi;
    mPlugin.apiVersion = kOfxImageEffectPluginApiVersion;
    mPlugin.pluginIdentifier = GetPluginID();
    mPlugin.pluginVersionMajor = static_cast<unsigned int>(GetMajorVersion());
    mPlugin.pluginVersionMinor = static_cast<unsigned int>(GetMinorVersion());
    mPlugin.setHost = &SetHostEntry;
    mPlugin.mainEntry = &PluginMainEntry;
}

PluginBaseOFX::~PluginBaseOFX() = default;

// Finds the action by string comparison in a fixed table. An action that is null, or that matches
// no row, returns kOfxStatReplyDefault so the host falls back to its default behaviour. For
// example, kOfxActionLoad runs OnLoad and then returns kOfxStatOK. An exception thrown by a member
// leaves this function.
OfxStatus PluginBaseOFX::PluginMain(const char* action) {
    struct Row {
        const char* mAction;
        OfxStatus (*mRun)(PluginBaseOFX& plugin);
    };
    // The lambdas capture nothing, so they convert to plain function pointers and the table can be
    // constexpr.
    static constexpr Row kRows[] = {
        {kOfxActionDescribe, [](PluginBaseOFX& plugin) { plugin.Describe(); return kOfxStatOK; }},
        {kOfxImageEffectActionDescribeInContext,
         [](PluginBaseOFX& plugin) { plugin.DescribeInContext(); return kOfxStatOK; }},
        {kOfxActionLoad, [](PluginBaseOFX& plugin) { plugin.OnLoad(); return kOfxStatOK; }},
        {kOfxActionUnload, [](PluginBaseOFX& plugin) { plugin.OnUnload(); return kOfxStatOK; }},
        {kOfxActionCreateInstance, [](PluginBaseOFX& plugin) { plugin.CreateInstance(); return kOfxStatOK; }},
        {kOfxActionDestroyInstance, [](PluginBaseOFX& plugin) { plugin.DestroyInstance(); return kOfxStatOK; }},
        {kOfxImageEffectActionRender, [](PluginBaseOFX& plugin) { plugin.DrawOFX(); return kOfxStatOK; }},
        {kOfxImageEffectActionGetRegionOfDefinition,
         [](PluginBaseOFX& plugin) { plugin.GetSpatialRoD(); return kOfxStatOK; }},
        {kOfxImageEffectActionGetClipPreferences,
         [](PluginBaseOFX& plugin) { plugin.GetClipPreferences(); return kOfxStatOK; }},
        {kOfxActionInstanceChanged,
         [](PluginBaseOFX& plugin) { return plugin.InstanceChanged() ? kOfxStatOK : kOfxStatReplyDefault; }},
    };
    // A null action cannot be passed to strcmp, so it is answered before the table search.
    if (!action) {
        return kOfxStatReplyDefault;
    }
    for (const Row& row : kRows) {
        if (std::strcmp(action, row.mAction) == 0) {
            return row.mRun(*this);
        }
    }
    return kOfxStatReplyDefault;
}

// With a message suite, the text goes to the host. Without one, only MessageBoxWaitResult is
// called. If anything in the try block throws, the text is written to stderr with a newline.
void PluginBaseOFX::ShowMessage(const std::string& text, MessageType type) {
    try {
        if (mMessageHost) {
            // During load and unload there is no effect handle; the suite accepts null.
            mMessageHost->message(PeekEffect(), MessageTypeName(type), "", "%s", text.c_str());
            // On Nuke, the host's message is the only notice; every other host also gets the
            // message box.
            if (mHostDescription.mHostKind == HostKind::Nuke) {
                return;
            }
        }
        MessageBoxWaitResult(text, GetPluginName());
    } catch (...) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fputc('\n', stderr);
    }
}

// Nuke is refused by host name, whatever it reports. Any other host needs both the custom-interact
// flag and a fetched interact suite.
bool PluginBaseOFX::SupportsCustomInteract() const {
    if (mHostDescription.mName == kHostNameNuke) {
        return false;
    }
    return mHostDescription.mSupportsCustomInteract && mInteractHost;
}

bool PluginBaseOFX::SupportsOverlay() const { return mHostDescription.mSupportsOverlays; }

// These four getters throw until FetchSuites has stored the suite, so callers never see a null
// required suite.
const OfxImageEffectSuiteV1* PluginBaseOFX::GetEffectHost() const {
    return Required(mEffectHost, kMissingEffectSuite);
}

const OfxPropertySuiteV1* PluginBaseOFX::GetPropHost() const { return Required(mPropHost, kMissingPropertySuite); }

const OfxParameterSuiteV1* PluginBaseOFX::GetParamHost() const {
    return Required(mParamHost, kMissingParameterSuite);
}

const OfxMemorySuiteV1* PluginBaseOFX::GetMemoryHost() const { return Required(mMemoryHost, kMissingMemorySuite); }

// Fetches every suite version 1 from the host, and the progress suite as version 2 as well. The
// effect, property, parameter and memory suites are required: the first one missing throws, and
// every suite after it stays null. The other suites are optional and may stay null.
void PluginBaseOFX::FetchSuites() {
    // A reload must not keep an earlier host's suites when it stops early.
    mEffectHost = nullptr;
    mPropHost = nullptr;
    mInteractHost = nullptr;
    mParamHost = nullptr;
    mMemoryHost = nullptr;
    mMessageHost = nullptr;
    mDrawHost = nullptr;
    mParametricParamHost = nullptr;
    mOpenGLRenderHost = nullptr;
    mProgressHost = nullptr;
    mProgressHostV2 = nullptr;
    mNukeOfxCameraSuite = nullptr;

    // Without a host struct there is nothing to fetch from, so loading fails with
    // kOfxStatErrMissingHostFeature.
    if (!mHost) {
        TQ_THROW(kOfxStatErrMissingHostFeature, "");
    }
    const auto fetch = [this](const char* name, int version) {
        return mHost->fetchSuite(mHost->host, name, version);
    };
    mEffectHost = Required(static_cast<const OfxImageEffectSuiteV1*>(fetch(kOfxImageEffectSuite, 1)),
                           kMissingEffectSuite);
    mPropHost = Required(static_cast<const OfxPropertySuiteV1*>(fetch(kOfxPropertySuite, 1)), kMissingPropertySuite);
    mParamHost = Required(static_cast<const OfxParameterSuiteV1*>(fetch(kOfxParameterSuite, 1)),
                          kMissingParameterSuite);
    mMemoryHost = Required(static_cast<const OfxMemorySuiteV1*>(fetch(kOfxMemorySuite, 1)), kMissingMemorySuite);
    // From here on, a missing suite is stored as null and does not fail the load.
    mMessageHost = static_cast<const OfxMessageSuiteV1*>(fetch(kOfxMessageSuite, 1));
    mInteractHost = static_cast<const OfxInteractSuiteV1*>(fetch(kOfxInteractSuite, 1));
    mDrawHost = fetch(kOfxDrawSuite, 1);
    mParametricParamHost = static_cast<const OfxParametricParameterSuiteV1*>(fetch(kOfxParametricParameterSuite, 1));
    mOpenGLRenderHost = static_cast<const OfxImageEffectOpenGLRenderSuiteV1*>(fetch(kOfxOpenGLRenderSuite, 1));
    mProgressHost = static_cast<const OfxProgressSuiteV1*>(fetch(kOfxProgressSuite, 1));
    mProgressHostV2 = static_cast<const OfxProgressSuiteV2*>(fetch(kOfxProgressSuite, 2));
    mNukeOfxCameraSuite = static_cast<const NukeOfxCameraSuiteV1*>(fetch(kNukeOfxCameraSuite, 1));
}

// The order matters: suites first, then the host description, then Init, then the render with heap
// sizes taken from GetRenderSettings. A throw at any step skips every later step.
void PluginBaseOFX::OnLoad() {
    FetchSuites();
    FetchHostDescription();
    Init();
    mRender = render::Render::Create(render::GAPI::Default);
    const RenderSettings settings = GetRenderSettings();
    mRender->SetCbvSrvUavHeapSize(settings.mCbvSrvUavHeapSize);
    mRender->SetRenderTargetHeapSize(settings.mRenderTargetHeapSize);
    mRender->SetSamplerHeapSize(settings.mSamplerHeapSize);
}

// The render is released before Cleanup runs.
void PluginBaseOFX::OnUnload() {
    mRender.reset();
    Cleanup();
}

// Builds the initial parameter properties and has the manager define every parameter through an
// OFX definer. Spatial defaults are scaled by a multiplier chosen from the host kind.
void PluginBaseOFX::DescribeInContext() {
    ParametersManagerBase& manager = GetParametersManagerBase();
    const UniquePtr<ParameterInitialProperties> initialProperties = manager.MakeInitialProperties();
    ParameterDefinerOFX definer(manager, *initialProperties,
                                GetSpatialDefinitionMultiplier(mHostDescription.mHostKind));
    manager.Define(definer);
}

// Only a failure of getPropertySet throws. The status of each property set below is not checked.
void PluginBaseOFX::Describe() {
    OfxPropertySetHandle effectProps = nullptr;
    const OfxStatus status = GetEffectHost()->getPropertySet(Effect(), &effectProps);
    if (status != kOfxStatOK) {
        TQ_THROW(status, "Failed to call mEffectHost->getPropertySet(tq::Effect(), &effectProps)");
    }
    // The host's answers to these settings are ignored: a host that rejects one still gets
    // a described effect.
    const OfxPropertySuiteV1& props = *GetPropHost();
    props.propSetInt(effectProps, kOfxImageEffectPluginPropFieldRenderTwiceAlways, 0, 0);
    props.propSetInt(effectProps, kOfxImageEffectPropMultipleClipDepths, 0, 1);
    props.propSetString(effectProps, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthByte);
    props.propSetString(effectProps, kOfxImageEffectPropSupportedPixelDepths, 1, kOfxBitDepthShort);
    props.propSetString(effectProps, kOfxImageEffectPropSupportedPixelDepths, 2, kOfxBitDepthFloat);
    props.propSetString(effectProps, kOfxPropLabel, 0, GetPluginName());
    props.propSetString(effectProps, kOfxImageEffectPluginPropGrouping, 0, GetPluginCategory());
    // The overlay entry point is registered only when the host supports overlays and its interact
    // suite was fetched.
    if (SupportsOverlay() && mInteractHost) {
        props.propSetPointer(effectProps, kOfxImageEffectPluginPropOverlayInteractV1, 0,
                             reinterpret_cast<void*>(&InteractEventsOFX::OverlayEntryPoint));
    }
    // The effect offers the filter and general contexts.
    props.propSetString(effectProps, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter);
    props.propSetString(effectProps, kOfxImageEffectPropSupportedContexts, 1, kOfxImageEffectContextGeneral);
}

// Does nothing, so the host gets kOfxStatOK and keeps its own clip preferences.
void PluginBaseOFX::GetClipPreferences() {}

}  // namespace tq
