// The two actions about pixels: the render action, which draws the effect's frame into the
// output clip's image, and the region-of-definition action.

#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

#include <fmt/format.h>
#include <glm/ext/vector_double2.hpp>
#include <nlohmann/json.hpp>

#include "PluginBase/Exception.h"
#include "PluginBase/Misc/RunThenCleanup.h"
#include "PluginBase/Parameters/OFX/ClipOFX.h"
#include "PluginBase/Parameters/OFX/ParameterValuesOFX.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/Parameters/SpatialValues.h"
#include "PluginBase/PluginBaseOFX.h"
#include "PluginBase/Render/Device.h"
#include "PluginBase/Render/Render.h"
#include "PluginBase/ThreadContext.h"

namespace tq {
namespace {

using Type = PluginStatePart::Type;

// The action's render scale; a failed read names the action it failed in.
glm::dvec2 ReadRenderScale(const PluginBaseOFX& plugin, const char* function) {
    glm::dvec2 scale{0.0, 0.0};
    const OfxStatus status = plugin.GetPropHost()->propGetDoubleN(InArgs(), kOfxImageEffectPropRenderScale, 2, &scale.x);
    if (status != kOfxStatOK) {
        throw Exception(__FILE__, __LINE__, function, status,
                        "Failed to call GetPluginBase().GetPropHost()->propGetDoubleN( InArgs(), "
                        "kOfxImageEffectPropRenderScale, 2, &scale.mX)");
    }
    return scale;
}

// The pixels the host asks for, in the image's coordinates.
RenderWindow ReadRenderWindow(const PluginBaseOFX& plugin) {
    int32_t corners[4] = {0, 0, 0, 0};
    const OfxStatus status = plugin.GetPropHost()->propGetIntN(InArgs(), kOfxImageEffectPropRenderWindow, 4, corners);
    if (status != kOfxStatOK) {
        throw Exception(__FILE__, __LINE__, "DrawOFX", status,
                        "Failed to call GetPluginBase().GetPropHost()->propGetIntN( InArgs(), "
                        "kOfxImageEffectPropRenderWindow, 4, corners)");
    }
    return {corners[0], corners[1], corners[2], corners[3]};
}

// The host's render scale: positive floats, by which the frame's height stays an int32.
void SetRenderScale(const PluginBaseOFX& plugin, DrawInfo& info) {
    const glm::dvec2 scale = ReadRenderScale(plugin, "DrawOFX");
    const auto isFloatScale = [](double value) {
        return std::isfinite(value) && value > 0.0 && value <= std::numeric_limits<float>::max();
    };
    const auto scaledHeightFits = [&] {
        const double scaledHeight = std::trunc(double(info.mFullHeight) * double(static_cast<float>(scale.y)));
        return std::abs(scaledHeight) <= std::numeric_limits<int32_t>::max();
    };
    if (!isFloatScale(scale.x) || !isFloatScale(scale.y) || !scaledHeightFits()) {
        TQ_THROW(1, fmt::format("Unexpected render scale of {} by {}", scale.x, scale.y));
    }
    info.mScaleX = static_cast<float>(scale.x);
    info.mScaleY = static_cast<float>(scale.y);
}

// Where the image lies in the render-scaled frame, once the scale is set. Drawing puts the pivot
// row at the image's first row in memory below a top-left origin, and at its last row otherwise;
// so below a top-left origin the pivot is the image's own offset (already in scaled pixels), and
// on Nuke and below a bottom-left origin the rows from the scaled frame's top edge to the image's
// top row.
void SetPivot(const PluginBaseOFX::HostDescription& host, const ImageInfo& image, DrawInfo& info) {
    info.mPivotX = image.mOffsetX;
    info.mPivotY = image.mOffsetY;
    if (host.mHostKind != HostKind::Nuke && host.mNativeOrigin != NativeOrigin::BottomLeft) {
        return;
    }
    const double scaledHeight = std::trunc(double(info.mFullHeight) * double(info.mScaleY));
    info.mPivotY = static_cast<int32_t>(int64_t(scaledHeight) - (int64_t(image.mHeight) + image.mOffsetY));
}

// Draws the frame into the window of the host's image. Everything made here is released, in
// reverse order of making (draw JSON, packed parameters, state, getters), before the caller
// releases the image.
void RenderIntoImage(PluginBaseOFX& plugin, const ParametersInstanceDataOFX& instanceData, const ImageInfo& image,
                     const RenderWindow& window) {
    const ParametersManagerBase& manager = plugin.GetParametersManagerBase();
    const SpatialValues spatial = plugin.MakeSceneSpatialValues();
    const ParameterTemporalValueGetterOFX temporal(manager, spatial, instanceData);
    const ParameterCurrentValueGetterFromTemporal current(manager, spatial, temporal);
    const PluginState state = plugin.MakeState(
        current, temporal, {Type::Camera, Type::Lights, Type::PackedParameters, Type::PreDraw, Type::Draw, Type::DrawBinary});
    const PluginStateUnpacker unpacker = state.MakeUnpacker();
    const PackedParameters packedParameters(unpacker.MakePart(Type::PackedParameters));
    const nlohmann::json drawState = unpacker.GetDrawJson();

    DrawInfo info;
    unpacker.AttachTo(info, packedParameters, drawState);
    std::tie(info.mFullWidth, info.mFullHeight) = plugin.GetSceneSize();
    SetRenderScale(plugin, info);
    SetPivot(plugin.GetHostDescription(), image, info);
    info.mOutputWidth = image.mWidth;
    info.mOutputHeight = image.mHeight;
    info.mNativeOrigin = plugin.GetHostDescription().mNativeOrigin;

    if (!plugin.GetRender()) {
        TQ_THROW(kOfxStatFailed, "Failed to get a render");
    }
    render::Device& device = plugin.GetRender()->GetAnyDevice();
    // A device without capture leaves the request for one that has it.
    const bool capturing = device.CapturingAvailable() && plugin.TakeRenderCapturingRequest();
    if (capturing) {
        device.GetCurrentThreadContext().mDeviceCache.reset();
        device.StartCapturing();
    }
    // A started capture ends on every path out of the drawing.
    RunThenCleanup(
        [&] {
            plugin.CaptureRenderStateIfRequested(info, unpacker, image, window);
            plugin.DrawTiledToOutput(device, info, image, window);
        },
        [&] {
            if (capturing) {
                device.EndCapturing();
            }
        });
}

// The host's rectangle (x1, y1, x2, y2) of a region; sums in 64 bits, exact in doubles.
OfxRectD ToHostRegion(const RegionOfDefinition& region, const ClipInfoGetter& clips) {
    const auto corners = [](const RegionOfDefinition::Rectangle& r) {
        return OfxRectD{double(r.x), double(r.y), double(int64_t(r.x) + r.width), double(int64_t(r.y) + r.height)};
    };
    switch (region.mKind) {
    case RegionOfDefinition::SourceClip:
        return corners(clips.GetRect(0));
    case RegionOfDefinition::Infinite:
        return {double(INT32_MIN), double(INT32_MIN), double(INT32_MAX), double(INT32_MAX)};
    case RegionOfDefinition::Rect:
        return corners(region.mRect);
    }
    TQ_THROW(kOfxStatFailed, fmt::format("Unexpected region of definition kind {}", region.mKind));
}

}  // namespace

void PluginBaseOFX::DrawOFX() {
    const ParametersInstanceDataOFX& instanceData = GetParametersInstanceDataOFX();
    const double time = GetCurrentClipTime();
    const RenderWindow window = ReadRenderWindow(*this);
    ClipDataOFX clip;
    RunThenCleanup(
        [&] {
            clip.Init(instanceData.mOutput, time);
            RenderIntoImage(*this, instanceData, clip.Get(), window);
        },
        [&] { clip.Cleanup(); });
}

void PluginBaseOFX::GetSpatialRoD() {
    const SpatialValues spatial = MakeSceneSpatialValues();
    const ParametersInstanceDataOFX& instanceData = GetParametersInstanceDataOFX();
    const ParametersManagerBase& manager = GetParametersManagerBase();
    const ParameterCurrentValueGetterOFX current(manager, spatial, instanceData);
    const ParameterTemporalValueGetterOFX temporal(manager, spatial, instanceData);
    const PluginState state = MakeState(current, temporal, {Type::PreDraw});
    const nlohmann::json preDraw = state.MakeUnpacker().GetPreDrawJson();
    const ClipInfoGetterBaseOFX clips(manager, instanceData);
    const glm::dvec2 scale = ReadRenderScale(*this, "GetSpatialRoD");
    OfxRectD resultROD = ToHostRegion(GetRegionOfDefinition(preDraw, clips, scale), clips);
    const OfxStatus status =
        GetPropHost()->propSetDoubleN(OutArgs(), kOfxImageEffectPropRegionOfDefinition, 4, &resultROD.x1);
    if (status != kOfxStatOK) {
        TQ_THROW(status,
                 "Failed to call GetPropHost()->propSetDoubleN( tq::OutArgs(), kOfxImageEffectPropRegionOfDefinition, "
                 "4, &resultROD.x1)");
    }
}

}  // namespace tq
