#pragma once

#include "PluginBase/MakeUnique.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace tq {

class CustomBase;
class InteractBase;

enum class ControlType : int32_t {
    SourceClip = 0,
    Clip = 1,
    GroupBegin = 2,
    GroupEnd = 3,
    Button = 4,
    IntSlider = 5,
    FloatSlider = 6,
    Angle = 7,
    Angle3D = 8,
    Color = 9,
    Point2 = 10,
    Point3 = 11,
    Checkbox = 12,
    FilePath = 13,
    Popup = 14,
    Camera3D = 15,
    Custom = 16,
};

// Selects which typed read and write serves a parameter.
enum class ParameterValueType : int32_t {
    None = 0,
    Clip = 1,
    Int = 2,
    Double = 3,
    Vec2 = 4,
    Vec3 = 5,
    Bool = 6,
    FilePath = 7,
    EnumValue = 8,
    CustomString = 9,
};

enum class ParameterDefinitionFlag : int32_t {
    Default = 0,
    ReceiveOnChangeEvent = 1,
    ExpandedAtStart = 2,
    DisplayPercent = 3,
    SerializeAbsoluteCoordinate = 4,
    XCoordinate = 5,
    YCoordinate = 6,
    NotAnimatable = 7,
    Skip = 8,
};

ParameterValueType GetValueType(ControlType type);

// Name tables of the description's "control" and "flags" texts (exact, case-sensitive).
ControlType GetControlTypeFromString(std::string_view name);
ParameterDefinitionFlag GetParameterFlagFromString(std::string_view name);

// The overlay editor of a custom parameter.
struct ParameterInteractInfo {
    std::function<UniquePtr<InteractBase>(int32_t descriptionIndex)> mCreator;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    bool mCreateInInteractsManager = false;
};

class ParameterSettings {
public:
    virtual ~ParameterSettings() = default;
};

// One parameter of the description. Moved, never copied.
struct ParameterDescription {
    int32_t mDescriptionIndex = -1;
    ControlType mControlType = ControlType::SourceClip;
    ParameterValueType mValueType = ParameterValueType::None;
    int32_t mParameterIndex = -1;
    int32_t mNumId = 0;
    std::string mStrId;
    std::vector<ParameterDefinitionFlag> mFlags;
    std::string mExtra;
    std::string mLabel;
    std::string mHint;
    std::string mScriptName;
    std::optional<ParameterInteractInfo> mInteractInfo;
    UniquePtr<ParameterSettings> mSettings;

    ParameterDescription() = default;
    ParameterDescription(ParameterDescription&& other) noexcept;
    ParameterDescription& operator=(ParameterDescription&& other) noexcept;
    ParameterDescription(const ParameterDescription&) = delete;
    ParameterDescription& operator=(const ParameterDescription&) = delete;
    ~ParameterDescription() = default;

    // Stores the host parameter index and returns the next free one.
    int32_t AssignParameterIndex(int32_t parameterIndex);

    bool HasFlag(ParameterDefinitionFlag flag) const;
    void AddFlagOnce(ParameterDefinitionFlag flag);

    void CheckDescriptionIndex(int32_t) const {}
    void CheckType(ControlType) const {}
    // Rejects a read or write of another value type than the parameter holds.
    void CheckValueType(ParameterValueType expected) const;

    // The settings as the class the kind requires; std::bad_cast for any other (or none).
    template <typename T>
    const T& GetSettings() const {
        if (!mSettings) {
            throw std::bad_cast();
        }
        return dynamic_cast<const T&>(*mSettings);
    }
    template <typename T>
    T& GetSettings() {
        return const_cast<T&>(static_cast<const ParameterDescription&>(*this).GetSettings<T>());
    }
};

struct ParameterIntSliderSettings : ParameterSettings {
    int32_t mValidMin = INT32_MIN;
    int32_t mValidMax = INT32_MAX;
    int32_t mDisplayMin = 0;
    int32_t mDisplayMax = 0;
};

struct ParameterFloatSliderSettings : ParameterSettings {
    double mValidMin = -1.7976931348623157e308;
    double mValidMax = 1.7976931348623157e308;
    double mDisplayMin = 0.0;
    double mDisplayMax = 0.0;
    int32_t mPrecision = 1;
};

struct ParameterAngleSettings : ParameterSettings {
    double mValidMin = -1.7976931348623157e308;
    double mValidMax = 1.7976931348623157e308;
};

// mConfig 0: one host parameter; 1: split into the sub-descriptions.
struct ParameterAngle3DSettings : ParameterSettings {
    int32_t mConfig = 0;
    ParameterDescription mXDesc;
    ParameterDescription mYDesc;
    ParameterDescription mZDesc;
};

struct ParameterPoint3Settings : ParameterSettings {
    int32_t mConfig = 0;
    ParameterDescription mXYDesc;
    ParameterDescription mZDesc;
};

struct ParameterButtonCheckboxSettings : ParameterSettings {
    std::string mLabel;
};

struct ParameterPopupSettings : ParameterSettings {
    std::vector<std::string> mOptions;
};

struct ParameterCustomSettings : ParameterSettings {
    std::string mCustomType;
    std::function<UniquePtr<CustomBase>()> mMakeDefaultValue;
};

// Custom settings of a value type whose default-constructed object holds the type's default.
template <typename T>
UniquePtr<ParameterCustomSettings> MakeParameterCustomSettings(std::string typeName) {
    auto settings = MakeUnique<ParameterCustomSettings>();
    settings->mCustomType = std::move(typeName);
    settings->mMakeDefaultValue = [] { return UniquePtr<CustomBase>(MakeUnique<T>()); };
    return settings;
}

}  // namespace tq
