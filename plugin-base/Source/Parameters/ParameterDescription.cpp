/*
 * Maps control types to value types and parses control-type and flag names into their enums by
 * position. It implements a description's move operations, its host-index assignment, where a
 * Point3 may take two host slots, its flag checks and the value-type check that typed accessors
 * rely on.
 */
#include "PluginBase/Parameters/ParameterDescription.h"

#include "PluginBase/Exception.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

namespace tq {

namespace {

// Indexed by the ControlType value, so the order must follow the enum exactly; the trailing
// comments name the control at each position.
constexpr std::array<ParameterValueType, 17> kValueTypes = {
    ParameterValueType::Clip,         // SourceClip
    ParameterValueType::Clip,         // Clip
    ParameterValueType::None,         // GroupBegin
    ParameterValueType::None,         // GroupEnd
    ParameterValueType::None,         // Button
    ParameterValueType::Int,          // IntSlider
    ParameterValueType::Double,       // FloatSlider
    ParameterValueType::Double,       // Angle
    ParameterValueType::Vec3,         // Angle3D
    ParameterValueType::Vec3,         // Color
    ParameterValueType::Vec2,         // Point2
    ParameterValueType::Vec3,         // Point3
    ParameterValueType::Bool,         // Checkbox
    ParameterValueType::FilePath,     // FilePath
    ParameterValueType::EnumValue,    // Popup
    ParameterValueType::None,         // Camera3D
    ParameterValueType::CustomString, // Custom
};

// Entry i maps to enum value i, so each name list must follow the enum's order; a repeated name
// keeps only its first entry, because emplace does not overwrite.
template <typename Enum, size_t N>
std::unordered_map<std::string_view, Enum> MakeNameTable(const std::array<std::string_view, N>& names) {
    std::unordered_map<std::string_view, Enum> table;
    for (size_t i = 0; i < N; ++i) {
        table.emplace(names[i], static_cast<Enum>(i));
    }
    return table;
}

}  // namespace

ParameterValueType GetValueType(ControlType type) {
    // at() throws std::out_of_range for a value outside the 17 known controls instead of reading
    // past the table.
    return kValueTypes.at(static_cast<size_t>(type));
}

ControlType GetControlTypeFromString(std::string_view name) {
    // Built once on first use; the names are string literals, so the string_view keys stay valid
    // for the whole program.
    static const auto table = MakeNameTable<ControlType, 17>(
        {"SourceClip", "Clip", "GroupBegin", "GroupEnd", "Button", "IntSlider", "FloatSlider",
         "Angle", "Angle3D", "Color", "Point2", "Point3", "Checkbox", "FilePath", "Popup",
         "Camera3D", "Custom"});
    const auto found = table.find(name);
    if (found == table.end()) {
        // Names are matched exactly and case-sensitively; anything unknown throws.
        TQ_THROW(1, fmt::format("Failed to get a control type from string {}", name));
    }
    return found->second;
}

ParameterDefinitionFlag GetParameterFlagFromString(std::string_view name) {
    // Same position rule as the control names: "Default" is flag value 0.
    static const auto table = MakeNameTable<ParameterDefinitionFlag, 9>(
        {"Default", "ReceiveOnChangeEvent", "ExpandedAtStart", "DisplayPercent",
         "SerializeAbsoluteCoordinate", "XCoordinate", "YCoordinate", "NotAnimatable", "Skip"});
    const auto found = table.find(name);
    if (found == table.end()) {
        TQ_THROW(1, fmt::format("Failed to get a parameter flag from string {}", name));
    }
    return found->second;
}

// Members are default-initialised first and then taken over by the move assignment.
ParameterDescription::ParameterDescription(ParameterDescription&& other) noexcept {
    *this = std::move(other);
}

ParameterDescription& ParameterDescription::operator=(ParameterDescription&& other) noexcept {
    // Each member is taken and the source is reset: indices to -1, the control type to SourceClip,
    // the value type to None, the id to 0, the containers emptied and the settings pointer nulled.
    mDescriptionIndex = std::exchange(other.mDescriptionIndex, -1);
    mControlType = std::exchange(other.mControlType, ControlType::SourceClip);
    mValueType = std::exchange(other.mValueType, ParameterValueType::None);
    mParameterIndex = std::exchange(other.mParameterIndex, -1);
    mNumId = std::exchange(other.mNumId, 0);
    mStrId = std::exchange(other.mStrId, {});
    mFlags = std::exchange(other.mFlags, {});
    mExtra = std::exchange(other.mExtra, {});
    mLabel = std::exchange(other.mLabel, {});
    mHint = std::exchange(other.mHint, {});
    mScriptName = std::exchange(other.mScriptName, {});
    mInteractInfo = std::exchange(other.mInteractInfo, std::nullopt);
    mSettings = std::exchange(other.mSettings, nullptr);
    return *this;
}

// Returns the next free host index. Every control takes one slot, except a Point3 in config 1,
// which takes two: a Point3 given index 5 in config 1 returns 7.
int32_t ParameterDescription::AssignParameterIndex(int32_t parameterIndex) {
    mParameterIndex = parameterIndex;
    if (mControlType != ControlType::Point3) {
        return parameterIndex + 1;
    }
    switch (GetSettings<ParameterPoint3Settings>().mConfig) {
    case 0:
        return parameterIndex + 1;
    case 1:
        return parameterIndex + 2;
    default:
        // Any Point3 config other than 0 or 1 throws, so an unknown layout never gets host
        // indices.
        TQ_THROW(1, "Unexpected Point3 config.");
    }
}

bool ParameterDescription::HasFlag(ParameterDefinitionFlag flag) const {
    // A linear search; flag lists are short and may in principle hold duplicates, which do not
    // change the answer.
    return std::find(mFlags.begin(), mFlags.end(), flag) != mFlags.end();
}

void ParameterDescription::AddFlagOnce(ParameterDefinitionFlag flag) {
    // Keeps the list free of duplicates when flags are added through this path.
    if (!HasFlag(flag)) {
        mFlags.push_back(flag);
    }
}

void ParameterDescription::CheckValueType(ParameterValueType expected) const {
    // The message shows both value types as raw enum numbers, together with the parameter's label.
    if (mValueType != expected) {
        TQ_THROW(1, fmt::format("Parameter {} of value type {} is accessed as value type {}", mLabel,
                                static_cast<int32_t>(mValueType), static_cast<int32_t>(expected)));
    }
}

}  // namespace tq
