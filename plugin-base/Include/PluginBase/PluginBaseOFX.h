#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "PluginBase/HostKinds.h"
#include "PluginBase/PluginBaseCommon.h"
#include "openfx/OpenFX.h"

namespace tq {

namespace render {
class Render;
}

struct SpatialValues;
struct ParametersInstanceDataOFX;


// The OpenFX implementation of the plug-in interface: the host, its suites, its description
// and the plug-in record the host finds through the exported entry points.
class PluginBaseOFX : public PluginBaseCommon {
public:
    enum class Context : int32_t { Generator = 1, Filter = 2, Transition = 3, Paint = 4, General = 5, Retimer = 6 };

    // What the host reported about itself at load; every field starts at zero.
    struct HostDescription {
        int32_t mAPIVersion[2] = {};
        std::string mName;
        HostKind mHostKind = HostKind::Generic;
        std::string mLabel;
        int32_t mVersion[3] = {};
        std::string mVersionLabel;
        bool mIsBackground = false;
        bool mSupportsOverlays = false;
        bool mSupportsMultiResolution = false;
        bool mSupportsTiles = false;
        bool mTemporalClipAccess = false;
        bool mMultipleClipDepths = false;
        bool mSupportsMultipleClipPARs = false;
        bool mSetableFrameRate = false;
        bool mSetableFielding = false;
        int32_t mSequentialRender = 0;
        bool mSupportsStringAnimation = false;
        bool mSupportsCustomInteract = false;
        bool mSupportsChoiceAnimation = false;
        bool mSupportsBooleanAnimation = false;
        bool mSupportsCustomAnimation = false;
        void* mHostOSHandle = nullptr;
        bool mHasParametricParameterSuite = false;
        bool mSupportsParametricAnimation = false;
        bool mRenderQualityDraft = false;
        NativeOrigin mNativeOrigin = NativeOrigin::BottomLeft;
        bool mOpenGLRenderSupported = false;
        bool mHasProgressSuite = false;
        bool mHasProgressSuiteV2 = false;
        int32_t mMaxParameters = 0;
        int32_t mMaxPages = 0;
        int32_t mPageRowColumnCount[2] = {};
        std::vector<PixelChannels> mSupportedComponents;
        std::vector<Context> mSupportedContexts;
        std::vector<ChannelFormat> mSupportedPixelDepths;
    };

    // The record kept under an instance's "OfxPropInstanceData".
    struct EffectInstanceData {
        UniquePtr<ParametersInstanceDataOFX> mParametersData;
    };

    // Runs in the static initialiser: may use no namespace-scope object of another unit.
    PluginBaseOFX();
    ~PluginBaseOFX() override;

    std::string GetRenderDescription() const override;
    nlohmann::json DumpParametersJson(int group) override;
    // Code 4 when the running action's instance has no handle table.
    UniquePtr<ParameterTemporalValueGetter> MakeParameterTemporalValueGetter() override;
    UniquePtr<ParameterCurrentValueGetter> MakeParameterCurrentValueGetter() override;
    // A camera looking down the z axis from the scene width's distance, with the effect's
    // near and far distances and the scene width as focal length.
    CameraInfo GetCameraInfo(const ParameterCurrentValueGetter& current,
                             const ParameterTemporalValueGetter& temporal) const override;
    std::vector<LightInfo> GetLights() const override;
    std::pair<int32_t, int32_t> GetSceneSize() const override;
    // The spatial values every parameter getter and setter of an action is built with: scene
    // units follow the project's size (DaVinci Resolve: first block (w, -w, -w); any other
    // host: second block (1/w, 1/h, 1/h)).
    SpatialValues MakeSceneSpatialValues() const;
    void ShowMessage(const std::string& text, MessageType type) override;
    void StartUndoGroup(const std::string& name) override;
    void EndUndoGroup() override;
    void DrawingProgressStart(const std::string& label, const std::string& id) override;
    void DrawingProgressUpdate(int done, int total) override;
    void DrawingProgressEnd() override;
    void DoApplyParametersDefaultValues(int group) override;
    void DoLoadParametersJson(const nlohmann::json& values) override;
    bool SupportsCustomInteract() const override;
    bool SupportsOverlay() const override;

    // Action handlers.
    virtual void Describe();
    virtual void DescribeInContext();
    virtual void OnLoad();
    virtual void OnUnload();
    virtual void CreateInstance();
    virtual void DestroyInstance();
    // The region-of-definition action: the effect's region in the out-arguments.
    virtual void GetSpatialRoD();
    // Handles the user's edits of parameters; false for every other change.
    virtual bool InstanceChanged();
    virtual void GetClipPreferences();
    // The render action: the effect's frame at the action's time into the output clip's image.
    void DrawOFX();

    // The instance's handle table, built from the host by the parameters' string ids.
    UniquePtr<ParametersInstanceDataOFX> MakeParametersInstanceData() const;
    // The running action's instance record; code 4 when the instance has none.
    EffectInstanceData& GetInstanceDataInternal() const;
    ParametersInstanceDataOFX& GetParametersInstanceDataOFX() const;
    render::Render* GetRender() const { return mRender.get(); }

    // Runs the handler of an action by its exact name; 14 for any action it does not handle.
    OfxStatus PluginMain(const char* action);

    // Fetches the host's suites; the four required ones throw code 4 when missing.
    void FetchSuites();
    // Reads the host's description from its property set; rejected reads leave defaults.
    void FetchHostDescription();
    // Reads Nuke's global settings of the current effect, when the host offers them.
    void FetchNukeSettings();

    OfxPlugin* GetPluginRecord() { return &mPlugin; }
    void SetHost(OfxHost* host) { mHost = host; }
    OfxHost* GetHost() const { return mHost; }
    const HostDescription& GetHostDescription() const { return mHostDescription; }
    const std::unordered_map<std::string, std::string>& GetNukeStringSettings() const { return mNukeStringSettings; }
    const std::unordered_map<std::string, double>& GetNukeDoubleSettings() const { return mNukeDoubleSettings; }

    // The required suites throw code 4 while they are not fetched; the others may be null.
    const OfxImageEffectSuiteV1* GetEffectHost() const;
    const OfxPropertySuiteV1* GetPropHost() const;
    const OfxParameterSuiteV1* GetParamHost() const;
    const OfxMemorySuiteV1* GetMemoryHost() const;
    const OfxInteractSuiteV1* GetInteractHost() const { return mInteractHost; }
    const OfxMessageSuiteV1* GetMessageHost() const { return mMessageHost; }
    const void* GetDrawHost() const { return mDrawHost; }
    const OfxParametricParameterSuiteV1* GetParametricParamHost() const { return mParametricParamHost; }
    const OfxImageEffectOpenGLRenderSuiteV1* GetOpenGLRenderHost() const { return mOpenGLRenderHost; }
    const OfxProgressSuiteV1* GetProgressHost() const { return mProgressHost; }
    const OfxProgressSuiteV2* GetProgressHostV2() const { return mProgressHostV2; }
    const NukeOfxCameraSuiteV1* GetNukeOfxCameraSuite() const { return mNukeOfxCameraSuite; }

protected:
    HostDescription mHostDescription;
    std::unordered_map<std::string, std::string> mNukeStringSettings;
    std::unordered_map<std::string, double> mNukeDoubleSettings;
    UniquePtr<render::Render> mRender;
    OfxPlugin mPlugin{};
    OfxHost* mHost = nullptr;

    const OfxImageEffectSuiteV1* mEffectHost = nullptr;
    const OfxPropertySuiteV1* mPropHost = nullptr;
    const OfxInteractSuiteV1* mInteractHost = nullptr;
    const OfxParameterSuiteV1* mParamHost = nullptr;
    const OfxMemorySuiteV1* mMemoryHost = nullptr;
    const OfxMessageSuiteV1* mMessageHost = nullptr;
    const void* mDrawHost = nullptr;
    const OfxParametricParameterSuiteV1* mParametricParamHost = nullptr;
    const OfxImageEffectOpenGLRenderSuiteV1* mOpenGLRenderHost = nullptr;
    const OfxProgressSuiteV1* mProgressHost = nullptr;
    const OfxProgressSuiteV2* mProgressHostV2 = nullptr;
    const NukeOfxCameraSuiteV1* mNukeOfxCameraSuite = nullptr;
};

}  // namespace tq
