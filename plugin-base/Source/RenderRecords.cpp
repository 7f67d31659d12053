/*
 * Maps the render records to and from nlohmann JSON objects: image description, render window,
 * camera, light and draw parameters. Their keys mirror the field names. Each from_json reads with
 * at(), so a missing key throws the library's out-of-range error and a value of the wrong kind
 * throws its type error. Readers assign fields in order, so a failure leaves the earlier fields
 * already overwritten. The enum fields CameraType and NativeOrigin are written as int32 and cast
 * back from whatever integer is stored.
 */
#include "PluginBase/RenderRecords.h"

#include "PluginBase/Misc/Json/GlmJson.h"

namespace tq {

using nlohmann::json;

// Writes every key that the from_json below requires, so a written record always reads back.
void to_json(json& j, const ImageInfo& info) {
    j = json{{"mOffsetX", info.mOffsetX},
             {"mOffsetY", info.mOffsetY},
             {"mWidth", info.mWidth},
             {"mHeight", info.mHeight},
             {"mRowBytes", info.mRowBytes},
             {"mPixelChannels", info.mPixelChannels},
             {"mChannelFormat", info.mChannelFormat},
             {"mPreMultiplication", info.mPreMultiplication}};
}

// A missing "mRowBytes", for example, throws after both offsets and both sizes have already been
// set.
void from_json(const json& j, ImageInfo& info) {
    j.at("mOffsetX").get_to(info.mOffsetX);
    j.at("mOffsetY").get_to(info.mOffsetY);
    j.at("mWidth").get_to(info.mWidth);
    j.at("mHeight").get_to(info.mHeight);
    j.at("mRowBytes").get_to(info.mRowBytes);
    j.at("mPixelChannels").get_to(info.mPixelChannels);
    j.at("mChannelFormat").get_to(info.mChannelFormat);
    j.at("mPreMultiplication").get_to(info.mPreMultiplication);
}

void to_json(json& j, const RenderWindow& window) {
    // The window is stored as its two corner points, x1/y1 and x2/y2.
    j = json{{"x1", window.x1}, {"y1", window.y1}, {"x2", window.x2}, {"y2", window.y2}};
}

void from_json(const json& j, RenderWindow& window) {
    j.at("x1").get_to(window.x1);
    j.at("y1").get_to(window.y1);
    j.at("x2").get_to(window.x2);
    j.at("y2").get_to(window.y2);
}

// The camera type is written as its integer; the name table serves the state dump.
void to_json(json& j, const CameraInfo& info) {
    // The nested "mNuke" object is written whether or not mUseNukeParameters is set.
    j = json{{"mView", info.mView},
             {"mCameraType", static_cast<int32_t>(info.mCameraType)},
             {"mFocalLength", info.mFocalLength},
             {"mNear", info.mNear},
             {"mFar", info.mFar},
             {"mUseNukeParameters", info.mUseNukeParameters},
             {"mNuke",
              {{"mHorizontalAperture", info.mNuke.mHorizontalAperture},
               {"mVerticalAperture", info.mNuke.mVerticalAperture}}}};
}

void from_json(const json& j, CameraInfo& info) {
    j.at("mView").get_to(info.mView);
    // Read as a plain int32 and cast, so an integer outside the enumerators is accepted unchanged.
    info.mCameraType = static_cast<CameraType>(j.at("mCameraType").get<int32_t>());
    j.at("mFocalLength").get_to(info.mFocalLength);
    j.at("mNear").get_to(info.mNear);
    j.at("mFar").get_to(info.mFar);
    j.at("mUseNukeParameters").get_to(info.mUseNukeParameters);
    // The nested object is required even when mUseNukeParameters is 0, matching the writer above.
    const json& nuke = j.at("mNuke");
    nuke.at("mHorizontalAperture").get_to(info.mNuke.mHorizontalAperture);
    nuke.at("mVerticalAperture").get_to(info.mNuke.mVerticalAperture);
}

void to_json(json& j, const LightInfo& info) {
    j = json{{"mColor", info.mColor},
             {"mPosition", info.mPosition},
             {"mDirection", info.mDirection},
             {"mType", info.mType},
             {"mIntensity", info.mIntensity},
             {"mConeAngle", info.mConeAngle},
             {"mConeFeather", info.mConeFeather},
             {"mFalloffType", info.mFalloffType},
             {"mFalloffStart", info.mFalloffStart},
             {"mFalloffDistance", info.mFalloffDistance},
             {"mConstantAttenuation", info.mConstantAttenuation},
             {"mLinearAttenuation", info.mLinearAttenuation},
             {"mQuadraticAttenuation", info.mQuadraticAttenuation}};
}

// All thirteen keys are required; each value goes through the converter for its field's type.
void from_json(const json& j, LightInfo& info) {
    j.at("mColor").get_to(info.mColor);
    j.at("mPosition").get_to(info.mPosition);
    j.at("mDirection").get_to(info.mDirection);
    j.at("mType").get_to(info.mType);
    j.at("mIntensity").get_to(info.mIntensity);
    j.at("mConeAngle").get_to(info.mConeAngle);
    j.at("mConeFeather").get_to(info.mConeFeather);
    j.at("mFalloffType").get_to(info.mFalloffType);
    j.at("mFalloffStart").get_to(info.mFalloffStart);
    j.at("mFalloffDistance").get_to(info.mFalloffDistance);
    j.at("mConstantAttenuation").get_to(info.mConstantAttenuation);
    j.at("mLinearAttenuation").get_to(info.mLinearAttenuation);
    j.at("mQuadraticAttenuation").get_to(info.mQuadraticAttenuation);
}

// The views and the lights are not part of the form.
void to_json(json& j, const DrawInfo& info) {
    // The native origin is written as its int32 value, like the camera type.
    j = json{{"mFullWidth", info.mFullWidth},
             {"mFullHeight", info.mFullHeight},
             {"mScaleX", info.mScaleX},
             {"mScaleY", info.mScaleY},
             {"mPivotX", info.mPivotX},
             {"mPivotY", info.mPivotY},
             {"mOutputWidth", info.mOutputWidth},
             {"mOutputHeight", info.mOutputHeight},
             {"mNativeOrigin", static_cast<int32_t>(info.mNativeOrigin)},
             {"mCameraInfo", info.mCameraInfo}};
}

void from_json(const json& j, DrawInfo& info) {
    j.at("mFullWidth").get_to(info.mFullWidth);
    j.at("mFullHeight").get_to(info.mFullHeight);
    j.at("mScaleX").get_to(info.mScaleX);
    j.at("mScaleY").get_to(info.mScaleY);
    j.at("mPivotX").get_to(info.mPivotX);
    j.at("mPivotY").get_to(info.mPivotY);
    j.at("mOutputWidth").get_to(info.mOutputWidth);
    j.at("mOutputHeight").get_to(info.mOutputHeight);
    info.mNativeOrigin = static_cast<NativeOrigin>(j.at("mNativeOrigin").get<int32_t>());
    // Uses the CameraInfo reader above, so every camera key, including "mNuke", is required here
    // too.
    j.at("mCameraInfo").get_to(info.mCameraInfo);
}

}  // namespace tq
