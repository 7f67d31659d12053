/*
 * Supplies the scale factors that SpatialValues applies to spatial parameters, along with the
 * checks that guard them. A description's flags decide which triple applies: absolute coordinates
 * use the scene scale and others use the relative one. They also decide which single component a
 * scalar takes, X or Y. Both the processing mode and the factors themselves can refuse an access
 * by throwing. Free helpers map a description's flags to its scalar component and give the
 * host-specific multiplier for declared spatial values.
 */
#include "PluginBase/Parameters/SpatialValues.h"

#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/ParameterDescription.h"

#include <fmt/format.h>

#include <cmath>

namespace tq {

namespace {

[[noreturn]] void ThrowUnexpectedComponents(SpatialValueComponents components) {
    TQ_THROW(1, fmt::format("Unexpected spatial scale components of {}", static_cast<int32_t>(components)));
}

// Vector parameters can take only the whole triple. Asking for X or Y alone is refused as
// unsupported, and any other value is refused as unexpected.
template <typename Vec>
Vec VectorComponents(const Vec& whole, SpatialValueComponents components) {
    switch (components) {
    case SpatialValueComponents::All:
        return whole;
    case SpatialValueComponents::X:
    case SpatialValueComponents::Y:
        TQ_THROW(1, fmt::format("Unsupported spatial scale components of {}",
                                static_cast<int32_t>(components)));
    default:
        ThrowUnexpectedComponents(components);
    }
}

}  // namespace

// Mode 0 lets the access through, mode 1 refuses it and names the parameter's label, and any other
// mode fails as unexpected.
void SpatialValues::CheckMode(const ParameterDescription& desc) const {
    switch (mMode) {
    case 0:
        return;
    case 1:
        TQ_THROW(1, fmt::format("Failed to get spacial parameter {}", desc.mLabel));
    default:
        TQ_THROW(1, fmt::format("Unexpected spatial values processing mode of {}", mMode));
    }
}

bool SpatialValues::UsesAbsolutePosition(const ParameterDescription& desc) const {
    return desc.HasFlag(ParameterDefinitionFlag::SerializeAbsoluteCoordinate);
}

// The first argument only picks the overload. All and X both yield the x factor, and Y yields the
// y factor.
float SpatialValues::GetScaleComponents(float, const SpatialScale& triple,
                                        SpatialValueComponents components) const {
    switch (components) {
    case SpatialValueComponents::All:
    case SpatialValueComponents::X:
        return triple.x;
    case SpatialValueComponents::Y:
        return triple.y;
    default:
        ThrowUnexpectedComponents(components);
    }
}

double SpatialValues::GetScaleComponents(double, const SpatialScale& triple,
                                         SpatialValueComponents components) const {
    return static_cast<double>(GetScaleComponents(0.0f, triple, components));
}

glm::vec2 SpatialValues::GetScaleComponents(const glm::vec2&, const SpatialScale& triple,
                                            SpatialValueComponents components) const {
    return VectorComponents(glm::vec2(triple.x, triple.y), components);
}

glm::vec3 SpatialValues::GetScaleComponents(const glm::vec3&, const SpatialScale& triple,
                                            SpatialValueComponents components) const {
    return VectorComponents(glm::vec3(triple.x, triple.y, triple.z), components);
}

const SpatialScale& SpatialValues::SceneTriple(const ParameterDescription& desc) const {
    CheckMode(desc);
    return mScale;
}

const SpatialScale& SpatialValues::RawTriple(const ParameterDescription& desc) const {
    CheckMode(desc);
    if (UsesAbsolutePosition(desc)) {
        CheckMode(desc);
        return mScale;
    }
    return mRelativeScale;
}

// A project of zero or unknown size cannot scale values; the access fails instead.
void SpatialValues::CheckFactors(const ParameterDescription& desc, const glm::vec3& factors) const {
    for (int i = 0; i < 3; ++i) {
        if (factors[i] == 0.0f || !std::isfinite(factors[i])) {
            TQ_THROW(1, fmt::format("Failed to get spacial parameter {}", desc.mLabel));
        }
    }
}

// X is checked first, so a description flagged for both axes counts as X.
std::optional<SpatialValueComponents> GetScalarSpatialComponents(const ParameterDescription& desc) {
    if (desc.HasFlag(ParameterDefinitionFlag::XCoordinate)) {
        return SpatialValueComponents::X;
    }
    if (desc.HasFlag(ParameterDefinitionFlag::YCoordinate)) {
        return SpatialValueComponents::Y;
    }
    return std::nullopt;
}

// Declared spatial defaults are multiplied by this. Under DaVinci Resolve a declared 500 becomes
// 0.5; elsewhere it stays 500.
double GetSpatialDefinitionMultiplier(HostKind hostKind) {
    return hostKind == HostKind::DaVinciResolve ? 0.001 : 1.0;
}

}  // namespace tq
