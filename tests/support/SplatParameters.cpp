/*
 * Builds a splat renderer parameter table from hand-set structures. The constructor creates
 * default packs for model numbers 1 to kModelNumbers, and the accessors return references that
 * tests edit in place. Packed then rebuilds a table pointing at the current bytes. Names passed to
 * Omit are skipped at build time, so Omit must come before the Packed call it should affect.
 */
#include "SplatParameters/SplatParameters.h"

#include <algorithm>

#include <fmt/format.h>

namespace splattest {

SplatParameters::SplatParameters() {
    mCommon.debug_startSplatIndex = 0;
    mCommon.debug_splatsCount = -1;
    for (int32_t number = 1; number <= kModelNumbers; ++number) {
        Packs(number);
    }
}

SplatParameters::ModelPacks& SplatParameters::Packs(int32_t number) {
    // Any number, even one outside 1 to kModelNumbers, gets default packs on first use and keeps
    // them afterwards. Packed emits every number in the map in ascending order.
    std::unique_ptr<ModelPacks>& packs = mModels[number];
    if (!packs) {
        packs = std::make_unique<ModelPacks>();
        ModelConstants1& m = packs->model;
        m.model_showModel = 1;
        // The half sizes get w = 0, while noise_scale below is set to 1 in all four components.
        const glm::vec4 unit(1.0f, 1.0f, 1.0f, 0.0f);
        m.crop_shape_halfSize = m.splatColor_shape_halfSize = m.splatOpacity_shape_halfSize =
            m.splatScale_shape_halfSize = unit;
        m.model_effects_colorGrading_temperature = 6600.0f;
        m.model_effects_splatOpacity_maxValue = 1.0f;
        m.model_effects_splatScale_maxValue = 1.0f;
        NoiseConstants1& n = packs->noise;
        n.noise_scale = glm::vec4(1.0f);
        n.noise_shape_halfSize = n.displacement_shape_halfSize = unit;
        n.displacement_scale = unit;
        std::fill(packs->ramps.begin(), packs->ramps.end(), 1.0f);
        std::fill(packs->gradient.begin(), packs->gradient.end(), glm::vec4(1.0f));
    }
    return *packs;
}

std::span<float, kRampSamples> SplatParameters::Ramp(int32_t number, uint32_t row) {
    // Row r starts r × kRampSamples floats into the block; row must stay below kRampRows to remain
    // inside it.
    return std::span<float, kRampSamples>(Packs(number).ramps.data() + row * kRampSamples, kRampSamples);
}

void SplatParameters::Add(tq::PackedParameters& table, const std::string& name, const void* data, uint64_t size) {
    if (mOmitted.count(name) != 0) {
        return;
    }
    // A deque keeps earlier strings in place when more are appended, so each name handed to the
    // table keeps its address.
    const std::string& kept = mNames.emplace_back(name);
    table.AddStruct(kept, {static_cast<const uint8_t*>(data), size});
}

const tq::PackedParameters& SplatParameters::Packed() {
    // emplace replaces the previous table with an empty one, so a reference from an earlier call
    // now names the rebuilt table.
    mPacked.emplace(tq::PluginStatePart{tq::PluginStatePart::Type::PackedParameters, nullptr, 0});
    tq::PackedParameters& table = *mPacked;
    Add(table, "CommonCpp", &mCommon, sizeof mCommon);
    for (const auto& [number, packs] : mModels) {
        Add(table, fmt::format("ModelConstants{}", number), &packs->model, sizeof packs->model);
        Add(table, fmt::format("ModelCpp{}", number), packs->cpp.data(), packs->cpp.size());
        Add(table, fmt::format("NoiseConstants{}", number), &packs->noise, sizeof packs->noise);
        Add(table, fmt::format("Ramps{}", number), packs->ramps.data(), sizeof packs->ramps);
        Add(table, fmt::format("Gradients{}", number), packs->gradient.data(), sizeof packs->gradient);
    }
    return table;
}

tq::DrawInfo PerspectiveFrame(int32_t width, int32_t height, float focal, float nearPlane, float farPlane) {
    tq::DrawInfo info;
    info.mFullWidth = info.mOutputWidth = width;
    info.mFullHeight = info.mOutputHeight = height;
    info.mScaleX = info.mScaleY = 1.0f;
    info.mCameraInfo.mView = glm::mat4(1.0f);
    info.mCameraInfo.mCameraType = tq::CameraType::Perspective;
    info.mCameraInfo.mFocalLength = focal;
    info.mCameraInfo.mNear = nearPlane;
    info.mCameraInfo.mFar = farPlane;
    return info;
}

}  // namespace splattest
