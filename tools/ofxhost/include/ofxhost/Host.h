#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "ofxhost/Parameters.h"
#include "ofxhost/PropertySet.h"
#include "openfx/OpenFX.h"

namespace ofxhost {

enum class HostKind { Generic, Nuke, DaVinciResolve };

// Names of the host properties of Host::SetTestDevice.
inline constexpr const char* kTestDeviceMaxTextureDimension = "org.nimbrel.ofxhost.TestDeviceMaxTextureDimension";
inline constexpr const char* kTestDeviceCaptureSupported = "org.nimbrel.ofxhost.TestDeviceCaptureSupported";

// What a host kind reports about itself.
struct HostProfile {
    std::string mName;
    std::string mNativeOrigin;
    double mProjectWidth = 1920.0;
    double mProjectHeight = 1080.0;

    static HostProfile For(HostKind kind);
};

// The image a clip hands out: bounds, bytes per row (may be padded) and the property texts.
struct ImageSpec {
    OfxRectI mBounds{0, 0, 0, 0};
    int mRowBytes = 0;
    std::string mPixelDepth = kOfxBitDepthFloat;
    std::string mComponents = kOfxImageComponentRGBA;
    std::string mPreMultiplication = kOfxImagePreMultiplied;
    // Bytes kept before and after the rows, for tests that check nothing is written there.
    int mGuardBytes = 0;
};

// A clip of an effect descriptor or instance. An instance's clip can hold a host-owned image
// (set by the test) and reports a preset region of definition.
struct Clip {
    Clip(Host& host, const std::string& label) : mProps(host, label) {}
    static Clip* FromHandle(OfxImageClipHandle handle) { return reinterpret_cast<Clip*>(handle); }
    OfxImageClipHandle Handle() { return reinterpret_cast<OfxImageClipHandle>(this); }
    // Allocates zeroed pixels of height × row bytes for the image, between its guard bytes.
    void SetImage(const ImageSpec& spec);
    // The image's first row as the plug-in receives it.
    unsigned char* ImageData() { return mPixels.data() + (mImage ? mImage->mGuardBytes : 0); }

    PropertySet mProps;
    std::optional<ImageSpec> mImage;
    std::vector<unsigned char> mPixels;
    OfxRectD mRegionOfDefinition{0.0, 0.0, 0.0, 0.0};
};

// A Nuke camera of an effect descriptor or instance.
struct Camera {
    Camera(Host& host, const std::string& label) : mProps(host, label) {}
    static Camera* FromHandle(NukeOfxCameraHandle handle) { return reinterpret_cast<Camera*>(handle); }
    NukeOfxCameraHandle Handle() { return reinterpret_cast<NukeOfxCameraHandle>(this); }
    PropertySet mProps;
};

// An effect descriptor (describe, describe in context) or an effect instance.
class Effect {
public:
    Effect(Host& host, std::string label);
    OfxImageEffectHandle Handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
    static Effect* FromHandle(OfxImageEffectHandle handle) { return reinterpret_cast<Effect*>(handle); }

    PropertySet& Props() { return mProps; }
    ParamSet& Params() { return mParamSet; }
    OfxParamSetHandle ParamSetHandle() { return mParamSet.Handle(); }
    Clip& DefineClip(const std::string& name);
    Clip* FindClip(const std::string& name);
    const std::map<std::string, std::unique_ptr<Clip>>& Clips() const { return mClips; }
    Camera& DefineCamera(const std::string& name);
    Camera* FindCamera(const std::string& name);
    const std::map<std::string, std::unique_ptr<Camera>>& Cameras() const { return mCameras; }
    // The parameter of that name; throws std::out_of_range when there is none.
    Param& GetParam(const std::string& name);

private:
    Host& mHost;
    std::string mLabel;
    PropertySet mProps;
    ParamSet mParamSet;
    std::map<std::string, std::unique_ptr<Clip>> mClips;
    std::map<std::string, std::unique_ptr<Camera>> mCameras;
};

struct FetchRecord {
    std::string mName;
    int mVersion;
    bool mProvided;
};

struct PropertySetRecord {
    std::string mSet;
    std::string mName;
    int mIndex;
    std::string mValue;
    OfxStatus mStatus;
};

struct MessageRecord {
    void* mHandle;
    std::string mType;
    std::string mId;
    std::string mText;
    bool mPersistent;
};

struct ProgressRecord {
    int mSuiteVersion;
    std::string mCall;  // "start", "update" or "end"
    void* mHandle;
    std::string mLabel;
    std::string mId;
    double mValue;
};

// One begin or end of an undo group (paramEditBegin, paramEditEnd).
struct EditRecord {
    std::string mCall;  // "begin" or "end"
    OfxParamSetHandle mParamSet;
    std::string mName;
};

// One paramSetValue call: the parameter's name and the value as text (numbers separated by
// spaces, or the text itself).
struct ParamSetRecord {
    std::string mName;
    std::string mValue;
};

enum class Times { Once, Always };

// Parameter values by name, as a project being opened restores them.
using RestoredValues = std::map<std::string, ParamValue>;

// A small OpenFX host. It loads one plug-in (a bundle through dlopen, or entry points linked
// into the calling program), offers the property, image effect, parameter, memory, message,
// progress and interact suites, keeps descriptors and instances, drives actions (the overlay's
// through ofxhost::Overlay), logs what the plug-in asks of it, and can be told to fail. One
// host exists at a time.
class Host {
public:
    explicit Host(HostKind kind = HostKind::Generic);
    Host(HostKind kind, HostProfile profile);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static Host& Current();

    // Loading; both check the plug-in record and then hand it this host. They throw
    // std::runtime_error with the reason when the plug-in cannot be used.
    void LoadBundle(const std::string& bundlePath);
    void Attach(OfxGetNumberOfPluginsFunction getNumberOfPlugins, OfxGetPluginFunction getPlugin);
    const OfxPlugin& Plugin() const;
    // Hands the plug-in a host structure again, or none (null).
    void SetHostOnPlugin(bool withHost);

    HostKind Kind() const { return mKind; }
    const HostProfile& Profile() const { return mProfile; }
    PropertySet& HostProps() { return mHostProps; }
    Effect& Descriptor() { return *mDescriptor; }

    // Drivers: one per action, plus any action by name.
    OfxStatus Load();
    OfxStatus Unload();
    OfxStatus Describe();
    OfxStatus DescribeInContext(const std::string& context);
    // The instance holds the restored values from the start, before the create-instance action,
    // and hears of none of them; an unknown name throws std::out_of_range.
    OfxStatus CreateInstance(const std::string& context, Effect** instance = nullptr,
                             const RestoredValues& restored = {});
    OfxStatus DestroyInstance(Effect& instance);
    OfxStatus InstanceChanged(Effect& instance, const std::string& reason, const std::string& type,
                              const std::string& name, double time = 0.0);
    OfxStatus GetClipPreferences(Effect& instance);
    // The render action over a window of the image of the instance's "Output" clip (set it with
    // Clip::SetImage first); without a window, over the whole image.
    OfxStatus Render(Effect& instance, double time, OfxPointD renderScale = {1.0, 1.0},
                     std::optional<OfxRectI> window = std::nullopt);
    // The region-of-definition action; region receives what the plug-in set.
    OfxStatus GetRegionOfDefinition(Effect& instance, double time, OfxPointD renderScale, OfxRectD& region);
    // Host properties that a test effect reads at load to configure its stand-in GPU device:
    // the maximum texture size and whether frame capture is supported. Set before Load.
    void SetTestDevice(int maxTextureDimension, bool captureSupported);
    OfxStatus CallAction(const char* action, const void* handle, PropertySet* inArgs = nullptr,
                         PropertySet* outArgs = nullptr);
    Effect* ContextDescriptor(const std::string& context);

    // Logs.
    std::vector<FetchRecord> FetchLog() const;
    std::vector<PropertySetRecord> PropertyLog() const;
    std::vector<MessageRecord> Messages() const;
    std::vector<ProgressRecord> Progress() const;
    std::vector<EditRecord> Edits() const;
    std::vector<ParamSetRecord> ParamSets() const;
    void ClearLogs();

    // Images handed out by clipGetImage and not yet released.
    size_t OutstandingImages() const;

    // Faults. A property fault names one property, or "*" for every property.
    void WithholdSuite(const std::string& name, int version);
    // Offers a suite of the caller's own under a name and version, in place of this host's.
    void OfferSuite(const std::string& name, int version, const void* suite);
    // A function fault may let the first `after` calls pass.
    void FailFunction(const std::string& function, OfxStatus status, Times times = Times::Always, int after = 0);
    void FailPropertyGet(const std::string& property, OfxStatus status, Times times = Times::Always);
    void FailPropertySet(const std::string& property, OfxStatus status, Times times = Times::Always);

    // Used by the suites.
    const void* FetchSuite(const char* name, int version);
    std::optional<OfxStatus> TakeFunctionFault(const char* function);
    std::optional<OfxStatus> TakePropertyGetFault(const std::string& property);
    std::optional<OfxStatus> TakePropertySetFault(const std::string& property);
    void LogPropertySet(PropertySetRecord record);
    void LogMessage(MessageRecord record);
    void LogProgress(ProgressRecord record);
    void LogEdit(EditRecord record);
    void LogParamSet(ParamSetRecord record);
    // A property set describing a clip's image, kept until the plug-in releases it.
    PropertySet& AddImage(const std::string& label);
    bool ReleaseImage(OfxPropertySetHandle image);

private:
    struct Fault {
        OfxStatus mStatus;
        Times mTimes;
        int mAfter = 0;
    };
    static std::optional<OfxStatus> TakeFault(std::map<std::string, Fault>& faults, const std::string& key);
    void UsePlugin(OfxGetNumberOfPluginsFunction getNumberOfPlugins, OfxGetPluginFunction getPlugin);
    void DeclareHostProperties();
    void DeclareDescriptorProperties(Effect& descriptor);

    HostKind mKind;
    HostProfile mProfile;
    PropertySet mHostProps;
    OfxHost mOfxHost{};
    void* mLibrary = nullptr;
    OfxPlugin* mPlugin = nullptr;
    std::unique_ptr<Effect> mDescriptor;
    std::map<std::string, std::unique_ptr<Effect>> mContextDescriptors;
    std::vector<std::unique_ptr<Effect>> mInstances;

    mutable std::mutex mMutex;
    std::vector<FetchRecord> mFetchLog;
    std::vector<PropertySetRecord> mPropertyLog;
    std::vector<MessageRecord> mMessages;
    std::vector<ProgressRecord> mProgress;
    std::vector<EditRecord> mEdits;
    std::vector<ParamSetRecord> mParamSets;
    std::map<std::pair<std::string, int>, const void*> mOfferedByCaller;
    std::vector<std::unique_ptr<PropertySet>> mImages;
    std::vector<std::pair<std::string, int>> mWithheld;
    std::map<std::string, Fault> mFunctionFaults;
    std::map<std::string, Fault> mPropertyGetFaults;
    std::map<std::string, Fault> mPropertySetFaults;
};

}  // namespace ofxhost
