#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "PluginBase/PluginBase.h"
#include "PluginBase/Render/CommandQueue.h"

namespace spy {

// The framework tests' stand-in for the effect: the framework's behaviour, plus failures on
// demand and access to what the load action would fill in.
class SpyPlugin : public tq::PluginBase {
public:
    void OnLoad() override;
    void Describe() override;
    // A manager of an empty description, and the render object's default heap sizes.
    tq::UniquePtr<tq::ParametersManagerBase> CreateParametersManager() override;
    RenderSettings GetRenderSettings() override;
    tq::render::Format GetRenderTargetFormat(tq::PixelChannels channels, tq::ChannelFormat format) override;
    tq::UniquePtr<tq::render::CommandList> Draw(tq::render::Device& device, const tq::DrawInfo& info,
                                                tq::render::Texture& target) override;
    // The state parts answer what the members below hold; the region is infinite.
    bool NeedCamera(const tq::ParameterCurrentValueGetter&, const tq::ParameterTemporalValueGetter&) override {
        return mNeedCamera;
    }
    bool NeedLights(const tq::ParameterCurrentValueGetter&, const tq::ParameterTemporalValueGetter&) override {
        return mNeedLights;
    }
    tq::RegionOfDefinition GetRegionOfDefinition(const nlohmann::json&, const tq::ClipInfoGetter&,
                                                 const glm::dvec2&) override {
        return {tq::RegionOfDefinition::Infinite, {}};
    }
    nlohmann::json MakePreDrawStateJson(const tq::ParameterCurrentValueGetter&,
                                        const tq::ParameterTemporalValueGetter&) override {
        return mPreDrawState;
    }
    nlohmann::json MakeDrawStateJson(const tq::ParameterCurrentValueGetter&,
                                     const tq::ParameterTemporalValueGetter&) override {
        return mDrawState;
    }
    void MakeDrawStateBinary(const tq::ParameterCurrentValueGetter&, const tq::ParameterTemporalValueGetter&,
                             tq::PluginStatePacker& packer) override {
        packer.GetState().AppendBytes(mDrawBinary.data(), mDrawBinary.size());
    }
    std::vector<tq::LightInfo> GetLights() const override { return mLights; }
    tq::CameraInfo GetCameraInfo(const tq::ParameterCurrentValueGetter&,
                                 const tq::ParameterTemporalValueGetter&) const override {
        return mCamera;
    }
    glm::vec2 GetCameraNearFar(const tq::ParameterCurrentValueGetter&,
                               const tq::ParameterTemporalValueGetter&) const override {
        return {mCamera.mNear, mCamera.mFar};
    }

    bool mNeedCamera = false;
    tq::CameraInfo mCamera;
    bool mNeedLights = false;
    std::vector<tq::LightInfo> mLights;
    nlohmann::json mPreDrawState;
    nlohmann::json mDrawState;
    std::vector<uint8_t> mDrawBinary;

    // Run after load has fetched the suites, and in place of describe's own work.
    std::function<void()> mAfterLoad;
    std::function<void()> mOnDescribe;
    // The effect's frame; without one the spy draws nothing (a null list).
    std::function<tq::UniquePtr<tq::render::CommandList>(tq::render::Device&, const tq::DrawInfo&,
                                                         tq::render::Texture&)>
        mDraw;

    // A colour picker when set; without one the framework's answers stand (none).
    bool HasColorPicker() const override { return static_cast<bool>(mColorPicker); }
    glm::vec4 ColorPickerDialog(const glm::vec4& colour, std::string_view title) const override {
        return mColorPicker ? mColorPicker(colour, title) : PluginBase::ColorPickerDialog(colour, title);
    }
    std::function<glm::vec4(const glm::vec4&, std::string_view)> mColorPicker;

    HostDescription& EditHostDescription() { return mHostDescription; }
    // The text-file registry as the plug-in's initialisation makes it, made on first use; tests
    // register their scripts there.
    tq::TextFileLoader& TextFiles();

    // The interact suite as if the host had given it at load.
    void SetInteractHost(const OfxInteractSuiteV1* suite) { mInteractHost = suite; }
    // Replaces the parameters manager the plug-in's initialisation made.
    void SetParametersManager(tq::UniquePtr<tq::ParametersManagerBase> manager) {
        mParametersManager = std::move(manager);
    }
};

SpyPlugin& GetSpy();

// What the spy's version hooks answer; tests may change it.
struct Version {
    int mMajor = 2;
    int mMinor = 7;
    int mBug = 1;
    bool mBeta = true;
};
Version& GetVersion();

// The texts the spy's RegisterTextFiles hook registers, in order; tests may change them.
std::vector<std::pair<std::string, std::string_view>>& GetTextFiles();

}  // namespace spy
