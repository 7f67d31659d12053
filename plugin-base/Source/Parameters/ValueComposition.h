/*
 * Builds vector values from a reader and applies spatial scaling. Vec3 dispatches on control type:
 * it composes angles and points either from one vector or from their sub-descriptions, depending
 * on config. Only points are scaled, through the scene or raw scale that Form selects.
 */
#pragma once

// Reads shared by the current-value and the temporal getters: the public reads scale and
// compose what a reader gives. A reader has Double, Vec2 and Vec3 of a description, answering
// the host's values.

#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/ParameterDescription.h"
#include "PluginBase/Parameters/PluginHostKind.h"
#include "PluginBase/Parameters/SpatialValues.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace tq::composition {

enum class Form { Scene, Raw };

template <typename T>
T Scale(const SpatialValues& spatial, const ParameterDescription& desc, const T& value,
        SpatialValueComponents components, Form form) {
    return form == Form::Scene ? spatial.ReadScene(desc, value, components)
                               : spatial.ReadRaw(desc, value, components);
}

// Scalars without an X or Y flag come back unscaled.
inline double ScaleScalar(const SpatialValues& spatial, const ParameterDescription& desc,
                          double value, Form form) {
    const auto components = GetScalarSpatialComponents(desc);
    return components ? Scale(spatial, desc, value, *components, form) : value;
}

// Config 0 reads the whole vector. Config 1 takes X and Y from the 2D sub-description and Z from
// its own scalar. Other configs throw. The Nuke flip happens here, before any scaling.
template <typename Reader>
glm::vec3 Point3(HostKind hostKind, const ParameterDescription& desc, const Reader& read) {
    const auto& settings = desc.GetSettings<ParameterPoint3Settings>();
    glm::vec3 value;
    switch (settings.mConfig) {
    case 0:
        value = read.Vec3(desc);
        break;
    case 1:
        value = glm::vec3(read.Vec2(settings.mXYDesc), static_cast<float>(read.Double(settings.mZDesc)));
        break;
    default:
        TQ_THROW(1, "Unexpected Point3 config.");
    }
    // Nuke's y and z axes point the other way.
    if (hostKind == HostKind::Nuke && desc.mControlType == ControlType::Point3) {
        value.y = -value.y;
        value.z = -value.z;
    }
    return value;
}

// Angles are only composed, never flipped or scaled.
template <typename Reader>
glm::vec3 Angle3(const ParameterDescription& desc, const Reader& read) {
    const auto& settings = desc.GetSettings<ParameterAngle3DSettings>();
    switch (settings.mConfig) {
    case 0:
        return read.Vec3(desc);
    case 1:
        return glm::vec3(static_cast<float>(read.Double(settings.mXDesc)),
                         static_cast<float>(read.Double(settings.mYDesc)),
                         static_cast<float>(read.Double(settings.mZDesc)));
    default:
        TQ_THROW(1, "Unexpected Angle3 config.");
    }
}

template <typename Reader>
glm::vec3 Vec3(HostKind hostKind, const SpatialValues& spatial, const ParameterDescription& desc,
               const Reader& read, Form form) {
    switch (desc.mControlType) {
    case ControlType::Angle3D:
        return Angle3(desc, read);
    case ControlType::Point3:
        // Scaling uses all three factors. A point read as (1, 2, 3) under Nuke is scaled as (1,
        // -2, -3).
        return Scale(spatial, desc, Point3(hostKind, desc, read), SpatialValueComponents::All, form);
    default:
        return read.Vec3(desc);
    }
}

}  // namespace tq::composition
