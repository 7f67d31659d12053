#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include <glm/glm.hpp>
#include <nlohmann/json.hpp>

#include "PluginBase/HostKinds.h"
#include "PluginBase/PluginStatePart.h"

namespace tq {

class PackedParameters;

enum class PixelChannels : int32_t { RGBA = 0, RGB = 1, Alpha = 2, ARGB = 3 };
enum class ChannelFormat : int32_t { U8 = 0, U16 = 1, I16 = 2, F16 = 3, F32 = 4 };
enum class ColorSpace : int32_t { Linear = 0, SRGB = 1 };
enum class PreMultiplication : int32_t { Opaque = 0, PreMultiplied = 1, UnPreMultiplied = 2 };
enum class CameraType : int32_t { None = 0, Perspective = 1, Orthographic = 2 };
enum class LightType : int32_t { None = -1, Parallel = 0, Spot = 1, Point = 2, Ambient = 3, Count = 4 };
enum class LightFalloff : int32_t { None = 0, Smooth = 1, InverseSquareClamped = 2 };

// An image in host memory; the pixels are not owned.
struct ImageInfo {
    int32_t mOffsetX = 0;
    int32_t mOffsetY = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mRowBytes = 0;
    PixelChannels mPixelChannels = PixelChannels::RGBA;
    ChannelFormat mChannelFormat = ChannelFormat::U8;
    ColorSpace mColorSpace = ColorSpace::Linear;
    PreMultiplication mPreMultiplication = PreMultiplication::Opaque;
    uint8_t* mData = nullptr;
};

// The pixels a render writes, in the coordinates of the image's bounds (the host's render
// window): columns x1 to x2 - 1 and rows y1 to y2 - 1. The default holds any image whole.
struct RenderWindow {
    int32_t x1 = std::numeric_limits<int32_t>::min();
    int32_t y1 = std::numeric_limits<int32_t>::min();
    int32_t x2 = std::numeric_limits<int32_t>::max();
    int32_t y2 = std::numeric_limits<int32_t>::max();
};

// The camera; its bytes are stored in the plug-in state header, so the layout is fixed.
struct CameraInfo {
    struct NukeParameters {
        float mHorizontalAperture = 0.0f;
        float mVerticalAperture = 0.0f;
    };

    glm::mat4 mView{0.0f};
    CameraType mCameraType = CameraType::None;
    float mFocalLength = 0.0f;
    float mNear = 0.0f;
    float mFar = 0.0f;
    uint32_t mUseNukeParameters = 0;
    NukeParameters mNuke;
};

// One light; also the GPU layout of the lights buffer, so the layout is fixed.
struct LightInfo {
    glm::vec4 mColor{0.0f};
    glm::vec4 mPosition{0.0f};
    glm::vec4 mDirection{0.0f};
    LightType mType = LightType::None;
    float mIntensity = 0.0f;
    float mConeAngle = 0.0f;
    float mConeFeather = 0.0f;
    LightFalloff mFalloffType = LightFalloff::None;
    float mFalloffStart = 0.0f;
    float mFalloffDistance = 0.0f;
    float mConstantAttenuation = 0.0f;
    float mLinearAttenuation = 0.0f;
    float mQuadraticAttenuation = 0.0f;
};

// What one draw (one tile) of the effect draws; the pointers refer to the render's own objects.
struct DrawInfo {
    const PackedParameters* mPackedParameters = nullptr;
    const nlohmann::json* mDrawState = nullptr;
    PluginStatePart mDrawBinary;
    int32_t mFullWidth = 0;
    int32_t mFullHeight = 0;
    float mScaleX = 0.0f;
    float mScaleY = 0.0f;
    int32_t mPivotX = 0;
    int32_t mPivotY = 0;
    int32_t mOutputWidth = 0;
    int32_t mOutputHeight = 0;
    NativeOrigin mNativeOrigin = NativeOrigin::BottomLeft;
    CameraInfo mCameraInfo;
    const LightInfo* mLights = nullptr;
    uint64_t mLightsCount = 0;
};

// glm types carry no alignment of their own here: the records are byte images.
static_assert(alignof(glm::mat4) == 4 && alignof(glm::vec4) == 4, "glm must not be force-aligned");
static_assert(sizeof(CameraInfo) == 92);
static_assert(offsetof(CameraInfo, mCameraType) == 64 && offsetof(CameraInfo, mFocalLength) == 68 &&
              offsetof(CameraInfo, mNear) == 72 && offsetof(CameraInfo, mFar) == 76 &&
              offsetof(CameraInfo, mUseNukeParameters) == 80 && offsetof(CameraInfo, mNuke) == 84);
static_assert(sizeof(LightInfo) == 88);
static_assert(offsetof(LightInfo, mPosition) == 16 && offsetof(LightInfo, mDirection) == 32 &&
              offsetof(LightInfo, mType) == 48 && offsetof(LightInfo, mIntensity) == 52 &&
              offsetof(LightInfo, mConeAngle) == 56 && offsetof(LightInfo, mConeFeather) == 60 &&
              offsetof(LightInfo, mFalloffType) == 64 && offsetof(LightInfo, mFalloffStart) == 68 &&
              offsetof(LightInfo, mFalloffDistance) == 72 && offsetof(LightInfo, mConstantAttenuation) == 76 &&
              offsetof(LightInfo, mLinearAttenuation) == 80 && offsetof(LightInfo, mQuadraticAttenuation) == 84);

// Name tables of the JSON forms: writing an unlisted value gives the first name, reading an
// unlisted name gives the first value.
NLOHMANN_JSON_SERIALIZE_ENUM(PixelChannels, {{PixelChannels::RGBA, "RGBA"},
                                             {PixelChannels::RGB, "RGB"},
                                             {PixelChannels::Alpha, "Alpha"},
                                             {PixelChannels::ARGB, "ARGB"}})
NLOHMANN_JSON_SERIALIZE_ENUM(ChannelFormat, {{ChannelFormat::U8, "U8"},
                                             {ChannelFormat::U16, "U16"},
                                             {ChannelFormat::I16, "I16"},
                                             {ChannelFormat::F16, "F16"},
                                             {ChannelFormat::F32, "F32"}})
NLOHMANN_JSON_SERIALIZE_ENUM(PreMultiplication, {{PreMultiplication::Opaque, "Opaque"},
                                                 {PreMultiplication::PreMultiplied, "PreMultiplied"},
                                                 {PreMultiplication::UnPreMultiplied, "UnPreMultiplied"}})
NLOHMANN_JSON_SERIALIZE_ENUM(CameraType, {{CameraType::None, "None"},
                                          {CameraType::Perspective, "Perspective"},
                                          {CameraType::Orthographic, "Orthographic"}})
NLOHMANN_JSON_SERIALIZE_ENUM(LightType, {{LightType::None, "None"},
                                         {LightType::Parallel, "Parallel"},
                                         {LightType::Spot, "Spot"},
                                         {LightType::Point, "Point"},
                                         {LightType::Ambient, "Ambient"},
                                         {LightType::Count, nullptr}})
NLOHMANN_JSON_SERIALIZE_ENUM(LightFalloff, {{LightFalloff::None, "None"},
                                            {LightFalloff::Smooth, "Smooth"},
                                            {LightFalloff::InverseSquareClamped, "InverseSquareClamped"}})

// JSON forms of the records (debug state dump and replay). Readers look every key up with
// checked access, in order: a missing key fails after the fields before it were read.
void to_json(nlohmann::json& j, const ImageInfo& info);
void from_json(const nlohmann::json& j, ImageInfo& info);
void to_json(nlohmann::json& j, const RenderWindow& window);
void from_json(const nlohmann::json& j, RenderWindow& window);
void to_json(nlohmann::json& j, const CameraInfo& info);
void from_json(const nlohmann::json& j, CameraInfo& info);
void to_json(nlohmann::json& j, const LightInfo& info);
void from_json(const nlohmann::json& j, LightInfo& info);
void to_json(nlohmann::json& j, const DrawInfo& info);
void from_json(const nlohmann::json& j, DrawInfo& info);

}  // namespace tq
