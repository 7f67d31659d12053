#pragma once

// The parameter tests' effect: the framework with a small description (tests/fixtures/params/
// ofx-effect.json) covering every control type. Its UI handler shows "Offset" only while
// "Use Offset" is on; its buttons dump every value to the host's message log, load values from
// the "Values" text and reset every value. Its camera's near distance is the current "Count",
// its far distance "Count" at time 5, so a test sees both getters reach it.

#include "PluginBase/PluginBase.h"
#include "PluginBase/Render/CommandQueue.h"

namespace params_effect {

// Description indices of the fixture's entries.
enum Index : int {
    kOpacity = 1,
    kOffset = 2,
    kRoll = 4,
    kRotation = 5,
    kTint = 7,
    kCenter = 8,
    kUseOffset = 9,
    kShape = 10,
    kModel = 11,
    kCurve = 12,
    kCount = 13,
    kValues = 22,
    kDump = 23,
    kLoad = 24,
    kReset = 25,
};

class ParamsPlugin : public tq::PluginBase {
public:
    tq::UniquePtr<tq::ParametersManagerBase> CreateParametersManager() override;
    RenderSettings GetRenderSettings() override;
    // Parameters only: nothing is drawn.
    tq::render::Format GetRenderTargetFormat(tq::PixelChannels, tq::ChannelFormat) override {
        return tq::render::Format::R32G32B32A32_FLOAT;
    }
    tq::UniquePtr<tq::render::CommandList> Draw(tq::render::Device&, const tq::DrawInfo&,
                                                tq::render::Texture&) override {
        return nullptr;
    }
    bool NeedCamera(const tq::ParameterCurrentValueGetter&, const tq::ParameterTemporalValueGetter&) override {
        return false;
    }
    bool NeedLights(const tq::ParameterCurrentValueGetter&, const tq::ParameterTemporalValueGetter&) override {
        return false;
    }
    tq::RegionOfDefinition GetRegionOfDefinition(const nlohmann::json&, const tq::ClipInfoGetter&,
                                                 const glm::dvec2&) override {
        return {tq::RegionOfDefinition::Infinite, {}};
    }
    nlohmann::json MakePreDrawStateJson(const tq::ParameterCurrentValueGetter&,
                                        const tq::ParameterTemporalValueGetter&) override {
        return nullptr;
    }
    nlohmann::json MakeDrawStateJson(const tq::ParameterCurrentValueGetter&,
                                     const tq::ParameterTemporalValueGetter&) override {
        return nullptr;
    }
    void MakeDrawStateBinary(const tq::ParameterCurrentValueGetter&, const tq::ParameterTemporalValueGetter&,
                             tq::PluginStatePacker&) override {}
    glm::vec2 GetCameraNearFar(const tq::ParameterCurrentValueGetter& current,
                               const tq::ParameterTemporalValueGetter& temporal) const override;
};

ParamsPlugin& GetPlugin();

}  // namespace params_effect
