#pragma once

#include "PluginBase/Parameters/PluginHostKind.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>

namespace tq {

struct ParameterDescription;

// An optional triple of factors; an absent one holds (1, 1, 1).
struct SpatialScale {
    bool mPresent = false;
    float x = 1.0f;
    float y = 1.0f;
    float z = 1.0f;
};

// Which factors of a triple apply: the whole triple (or x of a scalar), x, or y.
enum class SpatialValueComponents : int32_t {
    All = 0,
    X = 1,
    Y = 2,
};

// Turns host values into scene values (and back) and into the project-relative raw form.
// mMode 0 allows spatial access, 1 forbids it; a present factor of 0 or infinity (a project
// without size) fails the access rather than producing infinities.
struct SpatialValues {
    int32_t mMode = 0;
    SpatialScale mScale;
    SpatialScale mRelativeScale;

    void CheckMode(const ParameterDescription& desc) const;
    bool UsesAbsolutePosition(const ParameterDescription& desc) const;

    float GetScaleComponents(float value, const SpatialScale& triple,
                             SpatialValueComponents components) const;
    double GetScaleComponents(double value, const SpatialScale& triple,
                              SpatialValueComponents components) const;
    glm::vec2 GetScaleComponents(const glm::vec2& value, const SpatialScale& triple,
                                 SpatialValueComponents components) const;
    glm::vec3 GetScaleComponents(const glm::vec3& value, const SpatialScale& triple,
                                 SpatialValueComponents components) const;

    // Host value to scene value, and to raw value; the writes are their inverses.
    template <typename T>
    T ReadScene(const ParameterDescription& desc, const T& value, SpatialValueComponents c) const {
        return Apply(desc, value, c, SceneTriple(desc), false);
    }
    template <typename T>
    T ReadRaw(const ParameterDescription& desc, const T& value, SpatialValueComponents c) const {
        return Apply(desc, value, c, RawTriple(desc), false);
    }
    template <typename T>
    T WriteScene(const ParameterDescription& desc, const T& value, SpatialValueComponents c) const {
        return Apply(desc, value, c, SceneTriple(desc), true);
    }
    template <typename T>
    T WriteRaw(const ParameterDescription& desc, const T& value, SpatialValueComponents c) const {
        return Apply(desc, value, c, RawTriple(desc), true);
    }

private:
    const SpatialScale& SceneTriple(const ParameterDescription& desc) const;
    const SpatialScale& RawTriple(const ParameterDescription& desc) const;
    void CheckFactors(const ParameterDescription& desc, const glm::vec3& factors) const;

    template <typename T>
    T Apply(const ParameterDescription& desc, const T& value, SpatialValueComponents c,
            const SpatialScale& triple, bool divide) const {
        if (!triple.mPresent) {
            return value;
        }
        const T factors = GetScaleComponents(value, triple, c);
        CheckFactors(desc, AsVec3(factors));
        return divide ? value / factors : value * factors;
    }

    static glm::vec3 AsVec3(float f) { return glm::vec3(f); }
    static glm::vec3 AsVec3(double f) { return glm::vec3(static_cast<float>(f)); }
    static glm::vec3 AsVec3(const glm::vec2& f) { return glm::vec3(f, 1.0f); }
    static glm::vec3 AsVec3(const glm::vec3& f) { return f; }
};

// The factor of a scalar, or nothing when the scalar is not spatial: x when the flags hold
// XCoordinate, else y when they hold YCoordinate.
std::optional<SpatialValueComponents> GetScalarSpatialComponents(const ParameterDescription& desc);

// The factor by which spatial sliders are declared to the host and hold their defaults there.
double GetSpatialDefinitionMultiplier(HostKind hostKind);

}  // namespace tq
