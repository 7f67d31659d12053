// The OpenFX implementations of the plug-in object's host services.

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <nlohmann/json.hpp>

#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/OFX/ParameterValuesOFX.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/Parameters/SpatialValues.h"
#include "PluginBase/PluginBaseOFX.h"
#include "PluginBase/Render/Render.h"
#include "PluginBase/ThreadContext.h"

namespace tq {

namespace {

// Truncates a project extent towards zero; NaN, infinite and out-of-range extents have no
// integer size.
bool TruncateExtent(double extent, int32_t& size) {
    // NaN and infinities are rejected first, since converting them to int32_t would be undefined.
    if (!std::isfinite(extent)) {
        return false;
    }
    const double truncated = std::trunc(extent);
    // The range is checked after truncation, so 2147483647.9 truncates to the int32 maximum and
    // passes, while 2147483648.0 fails.
    if (truncated < std::numeric_limits<int32_t>::min() || truncated > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    size = static_cast<int32_t>(truncated);
    return true;
}

// A setter of the running action's instance in scene units.
ParameterValueSetterOFX MakeValueSetter(const PluginBaseOFX& plugin) {
    // The instance table is fetched before the scene values, so a missing table throws before the
    // host is asked for the project extent.
    const ParametersInstanceDataOFX& instanceData = plugin.GetParametersInstanceDataOFX();
    return ParameterValueSetterOFX(plugin.GetParametersManagerBase(), plugin.MakeSceneSpatialValues(), instanceData);
}

}  // namespace

std::string PluginBaseOFX::GetRenderDescription() const {
    // Throws kOfxStatFailed when this object holds no render.
    if (!mRender) {
        TQ_THROW(kOfxStatFailed, "Failed to get a render");
    }
    return mRender->GetDescription();
}

// The instance's table is looked up first: without it, no host call is made.
UniquePtr<ParameterTemporalValueGetter> PluginBaseOFX::MakeParameterTemporalValueGetter() {
    const ParametersInstanceDataOFX& instanceData = GetParametersInstanceDataOFX();
    return MakeUnique<ParameterTemporalValueGetterOFX>(GetParametersManagerBase(), MakeSceneSpatialValues(),
                                                       instanceData);
}

UniquePtr<ParameterCurrentValueGetter> PluginBaseOFX::MakeParameterCurrentValueGetter() {
    const ParametersInstanceDataOFX& instanceData = GetParametersInstanceDataOFX();
    return MakeUnique<ParameterCurrentValueGetterOFX>(GetParametersManagerBase(), MakeSceneSpatialValues(),
                                                      instanceData);
}

nlohmann::json PluginBaseOFX::DumpParametersJson(int group) {
    // The getter is a temporary that lives to the end of the full expression, so it outlives the
    // DumpJson call.
    return GetParametersManagerBase().DumpJson(*MakeParameterCurrentValueGetter(), group);
}

void PluginBaseOFX::DoApplyParametersDefaultValues(int group) {
    // MakeValueSetter reads both the instance table and the project extent, so either failure
    // throws before the manager is called.
    GetParametersManagerBase().ApplyDefaultValues(MakeValueSetter(*this), group);
}

void PluginBaseOFX::DoLoadParametersJson(const nlohmann::json& values) {
    GetParametersManagerBase().LoadJson(MakeValueSetter(*this), values);
}

CameraInfo PluginBaseOFX::GetCameraInfo(const ParameterCurrentValueGetter& current,
                                        const ParameterTemporalValueGetter& temporal) const {
    CameraInfo camera;
    const glm::vec2 nearFar = GetCameraNearFar(current, temporal);
    camera.mNear = nearFar.x;
    camera.mFar = nearFar.y;
    const float width = static_cast<float>(GetSceneSize().first);
    // Focal length and camera distance both equal the scene width. Example: a 1920-wide scene
    // gives focal length 1920 and a view translated by (0, 0, 1920), with near and far taken from
    // GetCameraNearFar.
    camera.mFocalLength = width;
    camera.mCameraType = CameraType::None;
    camera.mView = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, width));
    return camera;
}

// No lights are reported for any instance.
std::vector<LightInfo> PluginBaseOFX::GetLights() const { return {}; }

// Reads the project extent from the effect's properties; a failed host call throws with the host's
// status, and an extent that TruncateExtent rejects throws kOfxStatFailed. Example: 1920.7 by
// 1080.2 gives (1920, 1080).
std::pair<int32_t, int32_t> PluginBaseOFX::GetSceneSize() const {
    OfxPropertySetHandle effectProps = nullptr;
    OfxStatus status = GetEffectHost()->getPropertySet(Effect(), &effectProps);
    if (status != kOfxStatOK) {
        TQ_THROW(status, "Failed to call GetPluginBase().GetEffectHost()->getPropertySet(tq::Effect(), &effectProps)");
    }
    double projectExtent[2] = {0.0, 0.0};
    status = GetPropHost()->propGetDoubleN(effectProps, kOfxImageEffectPropProjectExtent, 2, projectExtent);
    if (status != kOfxStatOK) {
        TQ_THROW(status,
                 "Failed to call GetPluginBase().GetPropHost()->propGetDoubleN( effectProps, "
                 "kOfxImageEffectPropProjectExtent, 2, projectExtent)");
    }
    std::pair<int32_t, int32_t> size;
    if (!TruncateExtent(projectExtent[0], size.first) || !TruncateExtent(projectExtent[1], size.second)) {
        TQ_THROW(kOfxStatFailed,
                 fmt::format("Unexpected project extent of {} by {}", projectExtent[0], projectExtent[1]));
    }
    return size;
}

SpatialValues PluginBaseOFX::MakeSceneSpatialValues() const {
    SpatialValues spatial;
    const auto [width, height] = GetSceneSize();
    // DaVinci Resolve gets absolute factors of the width, with the last two negated; other hosts
    // get relative factors of one over the width, then one over the height twice. Example: 1920 by
    // 1080 gives 1/1920, 1/1080, 1/1080.
    if (mHostDescription.mHostKind == HostKind::DaVinciResolve) {
        const float w = static_cast<float>(width);
        spatial.mScale = {true, w, -w, -w};
    } else {
        const double w = width;
        const double h = height;
        spatial.mRelativeScale = {true, static_cast<float>(1.0 / w), static_cast<float>(1.0 / h),
                                  static_cast<float>(1.0 / h)};
    }
    return spatial;
}

void PluginBaseOFX::StartUndoGroup(const std::string& name) {
    OfxParamSetHandle paramSet = nullptr;
    const OfxStatus status = GetEffectHost()->getParamSet(Effect(), &paramSet);
    if (status != kOfxStatOK) {
        TQ_THROW(status, "Failed to call mEffectHost->getParamSet(Effect(), &paramSet)");
    }
    // Each undo call looks the param set up again; the OpenFX API expects each paramEditBegin to
    // be closed by a matching paramEditEnd, here through EndUndoGroup.
    GetParamHost()->paramEditBegin(paramSet, name.c_str());
}

void PluginBaseOFX::EndUndoGroup() {
    OfxParamSetHandle paramSet = nullptr;
    const OfxStatus status = GetEffectHost()->getParamSet(Effect(), &paramSet);
    if (status != kOfxStatOK) {
        TQ_THROW(status, "Failed to call mEffectHost->getParamSet(Effect(), &paramSet)");
    }
    GetParamHost()->paramEditEnd(paramSet);
}

// Progress prefers version 2 of the suite; the host's answers (an abort request included) are
// not passed on.
void PluginBaseOFX::DrawingProgressStart(const std::string& label, const std::string& id) {
    // When neither suite was fetched, the call does nothing.
    if (mProgressHostV2) {
        mProgressHostV2->progressStart(Effect(), label.c_str(), id.c_str());
    } else if (mProgressHost) {
        mProgressHost->progressStart(Effect(), label.c_str());
    }
}

void PluginBaseOFX::DrawingProgressUpdate(int done, int total) {
    // Example: 3 done of a total of 4 gives 0.75; the same fraction goes to whichever suite
    // version is present.
    const double fraction = static_cast<double>(done) / static_cast<double>(total);
    if (mProgressHostV2) {
        mProgressHostV2->progressUpdate(Effect(), fraction);
    } else if (mProgressHost) {
        mProgressHost->progressUpdate(Effect(), fraction);
    }
}

void PluginBaseOFX::DrawingProgressEnd() {
    if (mProgressHostV2) {
        mProgressHostV2->progressEnd(Effect());
    } else if (mProgressHost) {
        mProgressHost->progressEnd(Effect());
    }
}

}  // namespace tq
