/*
 * Supplies a parameter's default value through the current-value getter interface, so code that
 * reads current values can read defaults the same way. Values come from per-type maps keyed by
 * description index, and a missing entry gives the type's value-initialised default.
 * Sub-descriptions of split Angle3D and Point3 parameters have no entries of their own and take
 * their component from the parent's Vec3 default.
 */
#include "PluginBase/Parameters/ParameterValueGetters.h"

#include "PluginBase/Parameters/ParametersManagerBase.h"

#include <optional>

namespace tq {

namespace {

// Defaults are unscaled, so the base class gets value-initialised spatial values.
SpatialValues UnscaledSpatialValues() {
    return SpatialValues{};
}

// A missing index gives a value-initialised result: 0, false, an empty string or a zero vector.
template <typename Map>
typename Map::mapped_type Find(const Map& map, int32_t index) {
    const auto found = map.find(index);
    return found == map.end() ? typename Map::mapped_type{} : found->second;
}

// The component of the parent's vector that a sub-description of a split Angle3D or Point3
// stands for: 0, 1 or 2 (0 for the xy pair of a Point3); nothing for any other description.
std::optional<int> SubComponentOf(const ParametersManagerBase& manager, const ParameterDescription& desc) {
    // A sub-description carries its parent's description index, so that index leads to the parent;
    // a top-level description leads back to itself.
    const auto& descriptions = manager.GetDescriptions();
    if (desc.mDescriptionIndex < 0 || static_cast<size_t>(desc.mDescriptionIndex) >= descriptions.size()) {
        return std::nullopt;
    }
    const ParameterDescription& parent = descriptions[static_cast<size_t>(desc.mDescriptionIndex)];
    if (&parent == &desc || !parent.mSettings) {
        return std::nullopt;
    }
    // Matches by address against the sub-descriptions held in the parent's settings, so only those
    // exact objects count, not copies.
    if (const auto* angles = dynamic_cast<const ParameterAngle3DSettings*>(parent.mSettings.get())) {
        if (&desc == &angles->mXDesc) return 0;
        if (&desc == &angles->mYDesc) return 1;
        if (&desc == &angles->mZDesc) return 2;
    }
    if (const auto* point = dynamic_cast<const ParameterPoint3Settings*>(parent.mSettings.get())) {
        if (&desc == &point->mXYDesc) return 0;
        if (&desc == &point->mZDesc) return 2;
    }
    return std::nullopt;
}

}  // namespace

ParameterDefaultValueGetter::ParameterDefaultValueGetter(const ParametersManagerBase& manager)
    : ParameterCurrentValueGetter(manager, UnscaledSpatialValues()) {}

int32_t ParameterDefaultValueGetter::DoGetInt(const ParameterDescription& desc) const {
    return Find(mInts, desc.mDescriptionIndex);
}

double ParameterDefaultValueGetter::DoGetDouble(const ParameterDescription& desc) const {
    // A sub-description reads its component from the parent's Vec3 default, e.g. the Y part of an
    // Angle3D default (10, 20, 30) gives 20.
    const auto component = SubComponentOf(mManager, desc);
    const double value = component ? Find(mVec3s, desc.mDescriptionIndex)[*component]
                                   : Find(mDoubles, desc.mDescriptionIndex);
    // DisplayPercent defaults are stored as percentages: 50 becomes 0.5.
    return desc.HasFlag(ParameterDefinitionFlag::DisplayPercent) ? value * 0.01 : value;
}

glm::vec2 ParameterDefaultValueGetter::DoGetVec2(const ParameterDescription& desc) const {
    // Any sub-description counts here, including component 0, because the optional is engaged even
    // when it holds 0; the xy part of a Point3 takes the first two components of the parent's
    // default.
    if (SubComponentOf(mManager, desc)) {
        return glm::vec2(Find(mVec3s, desc.mDescriptionIndex));
    }
    return Find(mVec2s, desc.mDescriptionIndex);
}

glm::vec3 ParameterDefaultValueGetter::DoGetVec3(const ParameterDescription& desc) const {
    return Find(mVec3s, desc.mDescriptionIndex);
}

bool ParameterDefaultValueGetter::DoGetBool(const ParameterDescription& desc) const {
    return Find(mBools, desc.mDescriptionIndex);
}

// File paths have no stored default; the result is always an empty path.
std::filesystem::path ParameterDefaultValueGetter::DoGetFilePath(const ParameterDescription&) const {
    return {};
}

int32_t ParameterDefaultValueGetter::DoGetEnumValue(const ParameterDescription& desc) const {
    return Find(mEnumValues, desc.mDescriptionIndex);
}

std::string ParameterDefaultValueGetter::DoGetCustomString(const ParameterDescription& desc) const {
    return Find(mCustomStrings, desc.mDescriptionIndex);
}

}  // namespace tq
