/*
 * Reads images and clip facts from an OpenFX host. ClipDataOFX holds one image's property set from
 * Init until Cleanup; Get reads the image's row size, bounds, data pointer and format strings and
 * maps the strings onto the library's enums. ClipInfoGetterBaseOFX looks up the instance data
 * entry for a description index and asks the host whether that clip is connected and what its
 * region of definition is. The source helpers require the first description to be a source clip
 * and then ask about description 0. Each host call's status passes through TQ_CHECK_STATUS.
 */
#include "PluginBase/Parameters/OFX/ClipOFX.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "OFX/CheckStatus.h"
#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/ParameterDescriptionGetter.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"
#include "PluginBase/PluginBase.h"
#include "PluginBase/ThreadContext.h"

namespace tq {

namespace {

// A null string from the host matches nothing.
bool Equals(const char* text, const char* expected) { return text && std::strcmp(text, expected) == 0; }

// Any other depth, "OfxBitDepthNone" included, reads as bytes.
ChannelFormat ChannelFormatFromHost(const char* depth) {
    if (Equals(depth, kOfxBitDepthShort)) {
        return ChannelFormat::U16;
    }
    if (Equals(depth, kOfxBitDepthHalf)) {
        return ChannelFormat::F16;
    }
    if (Equals(depth, kOfxBitDepthFloat)) {
        return ChannelFormat::F32;
    }
    return ChannelFormat::U8;
}

// Any other component string, a null one included, reads as RGBA.
PixelChannels PixelChannelsFromHost(const char* components) {
    if (Equals(components, kOfxImageComponentRGB)) {
        return PixelChannels::RGB;
    }
    if (Equals(components, kOfxImageComponentAlpha)) {
        return PixelChannels::Alpha;
    }
    return PixelChannels::RGBA;
}

// Any other string, a null one included, reads as opaque.
PreMultiplication PreMultiplicationFromHost(const char* premultiplication) {
    if (Equals(premultiplication, kOfxImagePreMultiplied)) {
        return PreMultiplication::PreMultiplied;
    }
    if (Equals(premultiplication, kOfxImageUnPreMultiplied)) {
        return PreMultiplication::UnPreMultiplied;
    }
    return PreMultiplication::Opaque;
}

// Truncates towards zero within the int32 range; a host coordinate beyond it is clamped first.
int32_t TruncateToInt32(double value) {
    // NaN would make the clamp and the cast undefined, so it reads as 0.
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double kLowest = std::numeric_limits<int32_t>::min();
    constexpr double kHighest = std::numeric_limits<int32_t>::max();
    // 3.9 gives 3, -2.5 gives -2, and 1e12 gives 2147483647.
    return static_cast<int32_t>(std::clamp(value, kLowest, kHighest));
}

}  // namespace

void ClipDataOFX::Init(OfxImageClipHandle handle, double time) {
    // A null region asks the host for the image over its whole region of definition; Cleanup must
    // release what this fetches.
    TQ_CHECK_STATUS(GetPluginBase().GetEffectHost()->clipGetImage(handle, time, nullptr, &mPropSet),
                    "Failed to call tq::GetPluginBase().GetEffectHost()->clipGetImage( handle, time, nullptr, "
                    "&mPropSet)");
}

ImageInfo ClipDataOFX::Get() const {
    const OfxPropertySuiteV1& props = *GetPluginBase().GetPropHost();
    ImageInfo info;
    TQ_CHECK_STATUS(props.propGetInt(mPropSet, kOfxImagePropRowBytes, 0, &info.mRowBytes),
                    "Failed to call tq::GetPluginBase().GetPropHost()->propGetInt( mPropSet, kOfxImagePropRowBytes, "
                    "0, &info.mRowBytes)");
    OfxRectI r{0, 0, 0, 0};
    // The four bounds are written in a row starting at x1, filling x1, y1, x2 and y2 in that
    // order.
    TQ_CHECK_STATUS(props.propGetIntN(mPropSet, kOfxImagePropBounds, 4, &r.x1),
                    "Failed to call tq::GetPluginBase().GetPropHost()->propGetIntN( mPropSet, kOfxImagePropBounds, "
                    "4, &r.x1)");
    // Bounds reaching across the int32 range have sides that int32 cannot hold.
    const int64_t width = int64_t(r.x2) - r.x1;
    // With x1 = -2000000000 and x2 = 2000000000 the width is 4000000000, which throws below.
    const int64_t height = int64_t(r.y2) - r.y1;
    constexpr int64_t kLongestSide = std::numeric_limits<int32_t>::max();
    if (std::abs(width) > kLongestSide || std::abs(height) > kLongestSide) {
        TQ_THROW(1, fmt::format("The image bounds ({}, {}) to ({}, {}) give {} x {} pixels, more than the {} an "
                                "image side can have",
                                r.x1, r.y1, r.x2, r.y2, width, height, kLongestSide));
    }
    info.mOffsetX = r.x1;
    info.mOffsetY = r.y1;
    info.mWidth = static_cast<int32_t>(width);
    info.mHeight = static_cast<int32_t>(height);
    void* data = nullptr;
    TQ_CHECK_STATUS(props.propGetPointer(mPropSet, kOfxImagePropData, 0, &data),
                    "Failed to call tq::GetPluginBase().GetPropHost()->propGetPointer( mPropSet, kOfxImagePropData, "
                    "0, &info.mData)");
    info.mData = static_cast<uint8_t*>(data);
    char* bitString = nullptr;
    TQ_CHECK_STATUS(props.propGetString(mPropSet, kOfxImageEffectPropPixelDepth, 0, &bitString),
                    "Failed to call tq::GetPluginBase().GetPropHost()->propGetString( mPropSet, "
                    "kOfxImageEffectPropPixelDepth, 0, &bitString)");
    info.mChannelFormat = ChannelFormatFromHost(bitString);
    char* componentsString = nullptr;
    TQ_CHECK_STATUS(props.propGetString(mPropSet, kOfxImageEffectPropComponents, 0, &componentsString),
                    "Failed to call tq::GetPluginBase().GetPropHost()->propGetString( mPropSet, "
                    "kOfxImageEffectPropComponents, 0, &componentsString)");
    info.mPixelChannels = PixelChannelsFromHost(componentsString);
    char* multiplicationString = nullptr;
    TQ_CHECK_STATUS(props.propGetString(mPropSet, kOfxImageEffectPropPreMultiplication, 0, &multiplicationString),
                    "Failed to call tq::GetPluginBase().GetPropHost()->propGetString( mPropSet, "
                    "kOfxImageEffectPropPreMultiplication, 0, &multiplicationString)");
    info.mPreMultiplication = PreMultiplicationFromHost(multiplicationString);
    // Every image is reported as linear, whatever the host holds.
    info.mColorSpace = ColorSpace::Linear;
    return info;
}

bool ClipDataOFX::IsSet() const {
    // Without an image from Init there is nothing to ask about.
    if (!mPropSet) {
        return false;
    }
    int connected = 0;
    TQ_CHECK_STATUS(GetPluginBase().GetPropHost()->propGetInt(mPropSet, kOfxImageClipPropConnected, 0, &connected),
                    "Failed to call tq::GetPluginBase().GetPropHost()->propGetInt( mPropSet, "
                    "kOfxImageClipPropConnected, 0, &connected)");
    return connected != 0;
}

// The handle is forgotten before the release so that a second Cleanup releases nothing.
void ClipDataOFX::Cleanup() {
    if (!mPropSet) {
        return;
    }
    OfxPropertySetHandle image = mPropSet;
    mPropSet = nullptr;
    TQ_CHECK_STATUS(GetPluginBase().GetEffectHost()->clipReleaseImage(image),
                    "Failed to call tq::GetPluginBase().GetEffectHost()->clipReleaseImage(mPropSet)");
}

ClipInfoGetterBaseOFX::ClipInfoGetterBaseOFX(const ParametersManagerBase& manager,
                                             const ParametersInstanceDataOFX& instanceData)
    : mManager(manager), mInstanceData(instanceData) {}

const ParametersInstanceDataOFX::InstanceData& ClipInfoGetterBaseOFX::EntryOf(int descriptionIndex) const {
    const ParameterDescription& desc = ParameterDescriptionGetter(mManager).GetDesc(descriptionIndex);
    // at throws if the description's parameter index is beyond the instance data.
    return mInstanceData.mInstanceData.at(static_cast<size_t>(desc.mParameterIndex));
}

bool ClipInfoGetterBaseOFX::IsSet(int descriptionIndex) const {
    OfxPropertySetHandle propertySet = EntryOf(descriptionIndex).mPropertySet;
    if (!propertySet) {
        return false;
    }
    int connected = 0;
    TQ_CHECK_STATUS(GetPluginBase().GetPropHost()->propGetInt(propertySet, kOfxImageClipPropConnected, 0, &connected),
                    "Failed to call GetPluginBase().GetPropHost()->propGetInt( propertySet, "
                    "kOfxImageClipPropConnected, 0, &connected)");
    return connected != 0;
}

RegionOfDefinition::Rectangle ClipInfoGetterBaseOFX::GetRect(int descriptionIndex) const {
    OfxImageClipHandle clipHandle = EntryOf(descriptionIndex).mHandle.mClip;
    // The region is asked for at the current clip time.
    const double currentTime = GetCurrentClipTime();
    OfxRectD rod{0.0, 0.0, 0.0, 0.0};
    TQ_CHECK_STATUS(GetPluginBase().GetEffectHost()->clipGetRegionOfDefinition(clipHandle, currentTime, &rod),
                    "Failed to call GetPluginBase().GetEffectHost()->clipGetRegionOfDefinition( clipHandle, "
                    "currentTime, &rod)");
    // Width and height are found in double before truncating, so they cannot overflow int; a
    // region from (0.5, 0) to (1920.5, 1080) gives (0, 0, 1920, 1080).
    return {TruncateToInt32(rod.x1), TruncateToInt32(rod.y1), TruncateToInt32(rod.x2 - rod.x1),
            TruncateToInt32(rod.y2 - rod.y1)};
}

void ClipInfoGetterBaseOFX::CheckSourceFirst() const {
    const auto& descriptions = mManager.GetDescriptions();
    // An empty list fails the same way as a first description of another type.
    if (descriptions.empty() || descriptions.front().mControlType != ControlType::SourceClip) {
        TQ_THROW(kOfxStatFailed, "Expected the first parameter of type Source");
    }
}

bool ClipInfoGetterBaseOFX::IsSourceSet() const {
    CheckSourceFirst();
    return IsSet(0);
}

RegionOfDefinition::Rectangle ClipInfoGetterBaseOFX::GetSourceRect() const {
    CheckSourceFirst();
    return GetRect(0);
}

}  // namespace tq
