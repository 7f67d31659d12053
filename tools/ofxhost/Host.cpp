/*
 * Hosts one OpenFX image-effect plug-in inside this process. Host opens a bundle's Linux binary,
 * or attaches entry points given directly, checks plug-in 0 and hands it the host record, whose
 * fetchSuite reaches the single current Host. Effect objects serve as the main descriptor,
 * per-context descriptors and instances, each owning clips, cameras and parameters by name.
 * Actions go through CallAction with property sets built for their arguments, in the order Load,
 * Describe, DescribeInContext, CreateInstance, then InstanceChanged or Render, DestroyInstance and
 * Unload. Logs, held images, suite overrides and injected faults are read and written under one
 * mutex.
 */
#include "ofxhost/Host.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "Suites.h"

namespace ofxhost {
namespace {

// Set by the Host constructor and cleared by its destructor. Current reads it, which lets the
// capture-free fetchSuite lambda reach the host.
Host* gCurrentHost = nullptr;

// For example, "/x/Foo.ofx.bundle/" normalises to a path with an empty filename, so the parent's
// filename "Foo.ofx.bundle" is used. The suffix is stripped to "Foo", giving
// "/x/Foo.ofx.bundle/Contents/Linux-x86-64/Foo.ofx". A name that is only the suffix is refused by
// the <= test.
std::string BinaryInBundle(const std::string& bundlePath) {
    const std::filesystem::path bundle = std::filesystem::path(bundlePath).lexically_normal();
    std::string name = (bundle.has_filename() ? bundle.filename() : bundle.parent_path().filename()).string();
    const std::string suffix = ".ofx.bundle";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        throw std::runtime_error(fmt::format("\"{}\" is not an OpenFX bundle (X.ofx.bundle)", bundlePath));
    }
    name.resize(name.size() - suffix.size());
    return (std::filesystem::path(bundlePath) / "Contents" / "Linux-x86-64" / (name + ".ofx")).string();
}

}  // namespace

// All three kinds share a 1920 by 1080 project. Nuke and the generic host have a bottom-left
// origin, Resolve a top-left one. Generic, and any value outside the enum, falls through to the
// final return.
HostProfile HostProfile::For(HostKind kind) {
    switch (kind) {
        case HostKind::Nuke: return {kHostNameNuke, kOfxHostNativeOriginBottomLeft, 1920.0, 1080.0};
        case HostKind::DaVinciResolve: return {kHostNameDaVinciResolve, kOfxHostNativeOriginTopLeft, 1920.0, 1080.0};
        case HostKind::Generic: break;
    }
    return {"org.nimbrel.ofxhost", kOfxHostNativeOriginBottomLeft, 1920.0, 1080.0};
}

Effect::Effect(Host& host, std::string label)
    : mHost(host), mLabel(label), mProps(host, label), mParamSet(host, label + " parameters") {}

// operator[] creates an empty slot for a new name, and only such a slot gets the defaults: name
// and label equal to the clip name, no supported components, not optional, connected.
Clip& Effect::DefineClip(const std::string& name) {
    auto& clip = mClips[name];
    if (!clip) {
        clip = std::make_unique<Clip>(mHost, mLabel + " clip " + name);
        clip->mProps.DeclareString(kOfxPropName, {name});
        clip->mProps.DeclareString(kOfxPropLabel, {name});
        clip->mProps.DeclareString(kOfxImageEffectPropSupportedComponents, {});
        clip->mProps.DeclareInt(kOfxImageClipPropOptional, {0});
        clip->mProps.DeclareInt(kOfxImageClipPropConnected, {1});
    }
    return *clip;
}

Clip* Effect::FindClip(const std::string& name) {
    const auto found = mClips.find(name);
    return found == mClips.end() ? nullptr : found->second.get();
}

// Like DefineClip, defaults are set only for a new name. A camera is declared animating, with an
// empty parent and its name as its script name.
Camera& Effect::DefineCamera(const std::string& name) {
    auto& camera = mCameras[name];
    if (!camera) {
        camera = std::make_unique<Camera>(mHost, mLabel + " camera " + name);
        camera->mProps.DeclareString(kOfxPropName, {name});
        camera->mProps.DeclareString(kOfxPropLabel, {name});
        camera->mProps.DeclareString(kOfxParamPropScriptName, {name});
        camera->mProps.DeclareString(kOfxParamPropParent, {""});
        camera->mProps.DeclareInt(kOfxParamPropAnimates, {1});
    }
    return *camera;
}

Camera* Effect::FindCamera(const std::string& name) {
    const auto found = mCameras.find(name);
    return found == mCameras.end() ? nullptr : found->second.get();
}

// Unlike ParamSet::Find, which returns null for an unknown name, this throws std::out_of_range
// naming the effect.
Param& Effect::GetParam(const std::string& name) {
    Param* param = mParamSet.Find(name);
    if (!param) {
        throw std::out_of_range(fmt::format("{} has no parameter \"{}\"", mLabel, name));
    }
    return *param;
}

void Clip::SetImage(const ImageSpec& spec) {
    mImage = spec;
    // Heights below zero count as zero, computed in 64 bits so that y2 minus y1 cannot overflow
    // int.
    const auto height = static_cast<size_t>(std::max<int64_t>(0, int64_t(spec.mBounds.y2) - spec.mBounds.y1));
    // The buffer is rows times row bytes plus a guard region on each side, all zeroed on every
    // call. For bounds 0 to 1080 high with 7680 row bytes and no guard, that is 8,294,400 bytes.
    mPixels.assign(height * static_cast<size_t>(std::max(0, spec.mRowBytes)) + 2 * size_t(spec.mGuardBytes), 0);
}

Host::Host(HostKind kind) : Host(kind, HostProfile::For(kind)) {}

Host::Host(HostKind kind, HostProfile profile)
    : mKind(kind), mProfile(std::move(profile)), mHostProps(*this, "host") {
    // Refused before gCurrentHost is taken, so a failed second construction leaves the first host
    // current.
    if (gCurrentHost) {
        throw std::logic_error("Only one ofxhost::Host may exist at a time");
    }
    gCurrentHost = this;
    DeclareHostProperties();
    mOfxHost.host = mHostProps.Handle();
    // The lambda captures nothing, since the plug-in calls it as a plain function pointer, so it
    // finds the host through Current. That requires gCurrentHost to be set above.
    mOfxHost.fetchSuite = [](OfxPropertySetHandle, const char* name, int version) {
        return Current().FetchSuite(name, version);
    };
    // The main descriptor exists from construction, so Describe can run right after a plug-in is
    // loaded or attached.
    mDescriptor = std::make_unique<Effect>(*this, "descriptor");
    DeclareDescriptorProperties(*mDescriptor);
}

Host::~Host() {
    // Instances and descriptors go before the plug-in's code does; like a closing host, it
    // destroys the instances the plug-in still holds.
    for (const auto& instance : mInstances) {
        // The destroy action is sent only while a plug-in is attached, and its status is ignored.
        if (mPlugin) {
            CallAction(kOfxActionDestroyInstance, instance->Handle());
        }
    }
    // All effects are released before dlclose, so no instance, descriptor or property set outlives
    // the library code the plug-in gave.
    mInstances.clear();
    mContextDescriptors.clear();
    mDescriptor.reset();
    if (mLibrary) {
        dlclose(mLibrary);
    }
    gCurrentHost = nullptr;
}

// Throws std::logic_error when no host exists, so a suite call arriving without a host fails
// loudly instead of dereferencing null.
Host& Host::Current() {
    if (!gCurrentHost) {
        throw std::logic_error("No ofxhost::Host exists");
    }
    return *gCurrentHost;
}

void Host::DeclareHostProperties() {
    mHostProps.DeclareString(kOfxPropName, {mProfile.mName});
    mHostProps.DeclareString(kOfxPropLabel, {mProfile.mName});
    // Declares API 1.4 with three contexts, four depths and the RGBA and Alpha components. Tiles
    // and multiple resolutions are supported; overlays, temporal access and animation of strings,
    // choices, booleans and custom parameters are not.
    mHostProps.DeclareInt(kOfxPropAPIVersion, {1, 4});
    mHostProps.DeclareInt(kOfxPropVersion, {1, 0, 0});
    mHostProps.DeclareString(kOfxPropVersionLabel, {"1.0"});
    mHostProps.DeclareString(kOfxImageEffectHostPropNativeOrigin, {mProfile.mNativeOrigin});
    mHostProps.DeclareInt(kOfxImageEffectHostPropIsBackground, {0});
    mHostProps.DeclareInt(kOfxImageEffectPropSupportsOverlays, {0});
    mHostProps.DeclareInt(kOfxImageEffectPropSupportsMultiResolution, {1});
    mHostProps.DeclareInt(kOfxImageEffectPropSupportsTiles, {1});
    mHostProps.DeclareInt(kOfxImageEffectPropTemporalClipAccess, {0});
    mHostProps.DeclareInt(kOfxImageEffectPropMultipleClipDepths, {0});
    mHostProps.DeclareInt(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
    mHostProps.DeclareInt(kOfxImageEffectPropSetableFrameRate, {0});
    mHostProps.DeclareInt(kOfxImageEffectPropSetableFielding, {0});
    mHostProps.DeclareInt(kOfxImageEffectInstancePropSequentialRender, {0});
    mHostProps.DeclareInt(kOfxParamHostPropSupportsStringAnimation, {0});
    mHostProps.DeclareInt(kOfxParamHostPropSupportsCustomInteract, {0});
    mHostProps.DeclareInt(kOfxParamHostPropSupportsChoiceAnimation, {0});
    mHostProps.DeclareInt(kOfxParamHostPropSupportsBooleanAnimation, {0});
    mHostProps.DeclareInt(kOfxParamHostPropSupportsCustomAnimation, {0});
    mHostProps.DeclarePointer(kOfxPropHostOSHandle, nullptr);
    mHostProps.DeclareInt(kOfxParamHostPropSupportsParametricAnimation, {0});
    mHostProps.DeclareInt(kOfxImageEffectPropRenderQualityDraft, {0});
    mHostProps.DeclareString(kOfxImageEffectPropOpenGLRenderSupported, {"false"});
    mHostProps.DeclareInt(kOfxParamHostPropMaxParameters, {-1});
    mHostProps.DeclareInt(kOfxParamHostPropMaxPages, {0});
    mHostProps.DeclareInt(kOfxParamHostPropPageRowColumnCount, {0, 0});
    mHostProps.DeclareString(kOfxImageEffectPropSupportedContexts,
                             {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral,
                              kOfxImageEffectContextGenerator});
    mHostProps.DeclareString(kOfxImageEffectPropSupportedPixelDepths,
                             {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthHalf, kOfxBitDepthFloat});
    mHostProps.DeclareString(kOfxImageEffectPropSupportedComponents,
                             {kOfxImageComponentRGBA, kOfxImageComponentAlpha});
}

// Placeholders the plug-in overwrites while describing: an empty label and grouping, and empty
// depth and context lists. They are shared by the main descriptor and each per-context descriptor.
void Host::DeclareDescriptorProperties(Effect& descriptor) {
    PropertySet& props = descriptor.Props();
    props.DeclareString(kOfxPropLabel, {""});
    props.DeclareString(kOfxImageEffectPluginPropGrouping, {""});
    props.DeclareInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, {1});
    props.DeclareInt(kOfxImageEffectPropMultipleClipDepths, {0});
    props.DeclareString(kOfxImageEffectPropSupportedPixelDepths, {});
    props.DeclareString(kOfxImageEffectPropSupportedContexts, {});
    props.DeclarePointer(kOfxImageEffectPluginPropOverlayInteractV1, nullptr);
}

void Host::LoadBundle(const std::string& bundlePath) {
    const std::string binary = BinaryInBundle(bundlePath);
    // RTLD_NOW resolves all symbols at open, so an unresolved dependency fails here rather than in
    // the middle of an action.
    mLibrary = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!mLibrary) {
        throw std::runtime_error(fmt::format("Cannot open \"{}\": {}", binary, dlerror()));
    }
    const auto getNumberOfPlugins =
        reinterpret_cast<OfxGetNumberOfPluginsFunction>(dlsym(mLibrary, "OfxGetNumberOfPlugins"));
    const auto getPlugin = reinterpret_cast<OfxGetPluginFunction>(dlsym(mLibrary, "OfxGetPlugin"));
    // Both entry points are required before any plug-in record is read.
    if (!getNumberOfPlugins || !getPlugin) {
        throw std::runtime_error(fmt::format("\"{}\" does not export the OpenFX entry points", binary));
    }
    UsePlugin(getNumberOfPlugins, getPlugin);
}

// Takes entry points already present in the process. No library handle is kept, so the destructor
// closes nothing.
void Host::Attach(OfxGetNumberOfPluginsFunction getNumberOfPlugins, OfxGetPluginFunction getPlugin) {
    UsePlugin(getNumberOfPlugins, getPlugin);
}

// Only plug-in 0 is used, even when the binary offers more. It must be an image effect of API
// version 1 with an identifier, setHost and mainEntry, and setHost is called before any action is
// sent.
void Host::UsePlugin(OfxGetNumberOfPluginsFunction getNumberOfPlugins, OfxGetPluginFunction getPlugin) {
    if (getNumberOfPlugins() < 1) {
        throw std::runtime_error("The binary offers no plug-in");
    }
    OfxPlugin* plugin = getPlugin(0);
    if (!plugin) {
        throw std::runtime_error("The binary returns no record for plug-in 0");
    }
    if (!plugin->pluginApi || std::string(plugin->pluginApi) != kOfxImageEffectPluginApi ||
        plugin->apiVersion != kOfxImageEffectPluginApiVersion) {
        throw std::runtime_error("Plug-in 0 is not an image effect of API version 1");
    }
    if (!plugin->pluginIdentifier || !plugin->setHost || !plugin->mainEntry) {
        throw std::runtime_error("The record of plug-in 0 is incomplete");
    }
    mPlugin = plugin;
    mPlugin->setHost(&mOfxHost);
}

const OfxPlugin& Host::Plugin() const {
    if (!mPlugin) {
        throw std::logic_error("No plug-in is loaded");
    }
    return *mPlugin;
}

// Passing false hands the plug-in a null host record. Plugin throws when nothing is loaded.
void Host::SetHostOnPlugin(bool withHost) { Plugin().setHost(withHost ? &mOfxHost : nullptr); }

OfxStatus Host::CallAction(const char* action, const void* handle, PropertySet* inArgs, PropertySet* outArgs) {
    // Absent argument sets become null handles. Plugin() throws std::logic_error before a load or
    // attach.
    return Plugin().mainEntry(action, handle, inArgs ? inArgs->Handle() : nullptr,
                              outArgs ? outArgs->Handle() : nullptr);
}

OfxStatus Host::Load() { return CallAction(kOfxActionLoad, nullptr); }

OfxStatus Host::Unload() { return CallAction(kOfxActionUnload, nullptr); }

OfxStatus Host::Describe() { return CallAction(kOfxActionDescribe, mDescriptor->Handle()); }

Effect* Host::ContextDescriptor(const std::string& context) {
    const auto found = mContextDescriptors.find(context);
    return found == mContextDescriptors.end() ? nullptr : found->second.get();
}

// A fresh descriptor replaces any earlier one for the same context. It is stored in the map before
// the action runs, so the clips, cameras and parameters the plug-in defines on it persist for
// CreateInstance.
OfxStatus Host::DescribeInContext(const std::string& context) {
    auto descriptor = std::make_unique<Effect>(*this, "descriptor " + context);
    DeclareDescriptorProperties(*descriptor);
    descriptor->Props().DeclareString(kOfxImageEffectPropContext, {context});
    Effect& described = *(mContextDescriptors[context] = std::move(descriptor));
    PropertySet inArgs(*this, "describe in context in-arguments");
    inArgs.DeclareString(kOfxImageEffectPropContext, {context});
    return CallAction(kOfxImageEffectActionDescribeInContext, described.Handle(), &inArgs);
}

OfxStatus Host::CreateInstance(const std::string& context, Effect** created, const RestoredValues& restored) {
    // Instances are labelled by the count held at creation, so after a destroy a new instance can
    // reuse an earlier label.
    auto instance = std::make_unique<Effect>(*this, "instance " + std::to_string(mInstances.size()));
    PropertySet& props = instance->Props();
    props.DeclareString(kOfxImageEffectPropContext, {context});
    props.DeclarePointer(kOfxPropInstanceData, nullptr);
    props.DeclareDouble(kOfxImageEffectPropProjectExtent, {mProfile.mProjectWidth, mProfile.mProjectHeight});
    // Clips, cameras and parameters are copied from the context's descriptor. Without a
    // DescribeInContext for that context, the instance starts with none of them.
    if (Effect* descriptor = ContextDescriptor(context)) {
        for (const auto& [name, clip] : descriptor->Clips()) {
            instance->DefineClip(name).mProps.CopyFrom(clip->mProps);
        }
        for (const auto& [name, camera] : descriptor->Cameras()) {
            instance->DefineCamera(name).mProps.CopyFrom(camera->mProps);
        }
        instance->Params().InstantiateFrom(descriptor->Params());
    }
    // Restored values are set before the create action, so the plug-in sees them from its first
    // call. An unknown name throws from GetParam before the instance is stored.
    for (const auto& [name, value] : restored) {
        instance->GetParam(name).SetValue(value);
    }
    // The instance is owned before the action runs, so *created stays valid even when the create
    // action fails. The caller still ends it with DestroyInstance.
    Effect& made = *mInstances.emplace_back(std::move(instance));
    if (created) {
        *created = &made;
    }
    return CallAction(kOfxActionCreateInstance, made.Handle());
}

OfxStatus Host::DestroyInstance(Effect& instance) {
    // The instance is removed whatever status the action returns, and any reference to it is
    // invalid afterwards.
    const OfxStatus status = CallAction(kOfxActionDestroyInstance, instance.Handle());
    std::erase_if(mInstances, [&](const auto& owned) { return owned.get() == &instance; });
    return status;
}

OfxStatus Host::InstanceChanged(Effect& instance, const std::string& reason, const std::string& type,
                                const std::string& name, double time) {
    PropertySet inArgs(*this, "instance changed in-arguments");
    inArgs.DeclareString(kOfxPropChangeReason, {reason});
    inArgs.DeclareString(kOfxPropType, {type});
    inArgs.DeclareString(kOfxPropName, {name});
    inArgs.DeclareDouble(kOfxPropTime, {time});
    // The render scale is fixed at 1 by 1 for every change notice.
    inArgs.DeclareDouble(kOfxImageEffectPropRenderScale, {1.0, 1.0});
    return CallAction(kOfxActionInstanceChanged, instance.Handle(), &inArgs);
}

OfxStatus Host::GetClipPreferences(Effect& instance) {
    PropertySet outArgs(*this, "clip preferences out-arguments");
    return CallAction(kOfxImageEffectActionGetClipPreferences, instance.Handle(), nullptr, &outArgs);
}

OfxStatus Host::Render(Effect& instance, double time, OfxPointD renderScale, std::optional<OfxRectI> renderWindow) {
    const Clip* output = instance.FindClip(kOfxImageEffectOutputClipName);
    // Without a window, the whole output image is rendered. With no Output clip or no image set on
    // it, the window is empty at 0,0,0,0.
    const OfxRectI wholeImage = output && output->mImage ? output->mImage->mBounds : OfxRectI{0, 0, 0, 0};
    const OfxRectI window = renderWindow.value_or(wholeImage);
    PropertySet inArgs(*this, "render in-arguments");
    inArgs.DeclareDouble(kOfxPropTime, {time});
    inArgs.DeclareString(kOfxImageEffectPropFieldToRender, {kOfxImageFieldNone});
    inArgs.DeclareInt(kOfxImageEffectPropRenderWindow, {window.x1, window.y1, window.x2, window.y2});
    inArgs.DeclareDouble(kOfxImageEffectPropRenderScale, {renderScale.x, renderScale.y});
    return CallAction(kOfxImageEffectActionRender, instance.Handle(), &inArgs);
}

OfxStatus Host::GetRegionOfDefinition(Effect& instance, double time, OfxPointD renderScale, OfxRectD& region) {
    PropertySet inArgs(*this, "region of definition in-arguments");
    inArgs.DeclareDouble(kOfxPropTime, {time});
    inArgs.DeclareDouble(kOfxImageEffectPropRenderScale, {renderScale.x, renderScale.y});
    PropertySet outArgs(*this, "region of definition out-arguments");
    // Preset to zeros and read back whatever the status, so a plug-in that fails without writing
    // the region yields an all-zero rectangle.
    outArgs.DeclareDouble(kOfxImageEffectPropRegionOfDefinition, {0.0, 0.0, 0.0, 0.0});
    const OfxStatus status = CallAction(kOfxImageEffectActionGetRegionOfDefinition, instance.Handle(), &inArgs, &outArgs);
    const std::vector<double> values = outArgs.Doubles(kOfxImageEffectPropRegionOfDefinition);
    region = {values.at(0), values.at(1), values.at(2), values.at(3)};
    return status;
}

void Host::SetTestDevice(int maxTextureDimension, bool captureSupported) {
    mHostProps.DeclareInt(kTestDeviceMaxTextureDimension, {maxTextureDimension});
    mHostProps.DeclareInt(kTestDeviceCaptureSupported, {captureSupported ? 1 : 0});
}

const void* Host::FetchSuite(const char* name, int version) {
    // A null name is treated as the empty name, which matches no built-in suite.
    const std::string suite = name ? name : "";
    std::lock_guard lock(mMutex);
    const bool withheld =
        std::find(mWithheld.begin(), mWithheld.end(), std::pair(suite, version)) != mWithheld.end();
    const auto ownSuite = mOfferedByCaller.find({suite, version});
    // Only Nuke offers its camera suite.
    const bool foreign = suite == kNukeOfxCameraSuite && mKind != HostKind::Nuke;
    // Precedence: a withheld name and version gives null, then a suite the caller offered, then
    // the camera suite is refused for any host but Nuke, and last the built-in suite.
    const void* offered = withheld                            ? nullptr
                          : ownSuite != mOfferedByCaller.end() ? ownSuite->second
                          : foreign                            ? nullptr
                                                               : OfferedSuite(suite, version);
    // Every fetch is logged, with whether a suite was handed out.
    mFetchLog.push_back({suite, version, offered != nullptr});
    return offered;
}

std::vector<FetchRecord> Host::FetchLog() const {
    std::lock_guard lock(mMutex);
    // The log is copied under the lock, so callers get a snapshot that later suite calls cannot
    // change.
    return mFetchLog;
}

std::vector<PropertySetRecord> Host::PropertyLog() const {
    std::lock_guard lock(mMutex);
    return mPropertyLog;
}

std::vector<MessageRecord> Host::Messages() const {
    std::lock_guard lock(mMutex);
    return mMessages;
}

std::vector<ProgressRecord> Host::Progress() const {
    std::lock_guard lock(mMutex);
    return mProgress;
}

std::vector<EditRecord> Host::Edits() const {
    std::lock_guard lock(mMutex);
    return mEdits;
}

std::vector<ParamSetRecord> Host::ParamSets() const {
    std::lock_guard lock(mMutex);
    return mParamSets;
}

// Only the logs are cleared. Held images, withheld or offered suites and injected faults stay.
void Host::ClearLogs() {
    std::lock_guard lock(mMutex);
    mFetchLog.clear();
    mPropertyLog.clear();
    mMessages.clear();
    mProgress.clear();
    mEdits.clear();
    mParamSets.clear();
}

size_t Host::OutstandingImages() const {
    std::lock_guard lock(mMutex);
    return mImages.size();
}

PropertySet& Host::AddImage(const std::string& label) {
    std::lock_guard lock(mMutex);
    // Each image's property set lives behind its own unique_ptr, so its address and handle stay
    // fixed while the vector grows, until ReleaseImage.
    return *mImages.emplace_back(std::make_unique<PropertySet>(*this, label));
}

bool Host::ReleaseImage(OfxPropertySetHandle image) {
    std::lock_guard lock(mMutex);
    // True only when some held image had this handle.
    return std::erase_if(mImages, [&](const auto& held) { return held->Handle() == image; }) != 0;
}

void Host::WithholdSuite(const std::string& name, int version) {
    std::lock_guard lock(mMutex);
    mWithheld.emplace_back(name, version);
}

void Host::OfferSuite(const std::string& name, int version, const void* suite) {
    std::lock_guard lock(mMutex);
    mOfferedByCaller[{name, version}] = suite;
}

void Host::FailFunction(const std::string& function, OfxStatus status, Times times, int after) {
    std::lock_guard lock(mMutex);
    // A later fault for the same function replaces the earlier one. "*" as the name, per
    // TakeFault, applies to any function without its own entry.
    mFunctionFaults[function] = {status, times, after};
}

void Host::FailPropertyGet(const std::string& property, OfxStatus status, Times times) {
    std::lock_guard lock(mMutex);
    mPropertyGetFaults[property] = {status, times};
}

void Host::FailPropertySet(const std::string& property, OfxStatus status, Times times) {
    std::lock_guard lock(mMutex);
    mPropertySetFaults[property] = {status, times};
}

std::optional<OfxStatus> Host::TakeFault(std::map<std::string, Fault>& faults, const std::string& key) {
    // The exact key is checked before "*", and the first entry found decides. While its count is
    // above zero it is decremented and nothing fails: with an after count of 2, the third call
    // fails. When an exact entry is counting down, "*" is not consulted for that call.
    for (const std::string& name : {key, std::string("*")}) {
        const auto found = faults.find(name);
        if (found != faults.end()) {
            if (found->second.mAfter > 0) {
                --found->second.mAfter;
                return std::nullopt;
            }
            const OfxStatus status = found->second.mStatus;
            // A Once fault is removed after it fires; any other fault fires on every later call.
            if (found->second.mTimes == Times::Once) {
                faults.erase(found);
            }
            return status;
        }
    }
    return std::nullopt;
}

std::optional<OfxStatus> Host::TakeFunctionFault(const char* function) {
    std::lock_guard lock(mMutex);
    return TakeFault(mFunctionFaults, function);
}

std::optional<OfxStatus> Host::TakePropertyGetFault(const std::string& property) {
    std::lock_guard lock(mMutex);
    return TakeFault(mPropertyGetFaults, property);
}

std::optional<OfxStatus> Host::TakePropertySetFault(const std::string& property) {
    std::lock_guard lock(mMutex);
    return TakeFault(mPropertySetFaults, property);
}

// Records are appended under the lock so concurrent suite calls cannot interleave a push.
void Host::LogPropertySet(PropertySetRecord record) {
    std::lock_guard lock(mMutex);
    mPropertyLog.push_back(std::move(record));
}

void Host::LogMessage(MessageRecord record) {
    std::lock_guard lock(mMutex);
    mMessages.push_back(std::move(record));
}

void Host::LogProgress(ProgressRecord record) {
    std::lock_guard lock(mMutex);
    mProgress.push_back(std::move(record));
}

void Host::LogEdit(EditRecord record) {
    std::lock_guard lock(mMutex);
    mEdits.push_back(std::move(record));
}

void Host::LogParamSet(ParamSetRecord record) {
    std::lock_guard lock(mMutex);
    mParamSets.push_back(std::move(record));
}

}  // namespace ofxhost
