#pragma once

// The overlay editors of the custom parameter types, and the interact information that makes
// them for a description.

#include "PluginBase/MakeUnique.h"
#include "PluginBase/Parameters/Custom/Gradient.h"
#include "PluginBase/Parameters/Custom/Ramp.h"
#include "PluginBase/Parameters/Interact/InteractBase.h"
#include "PluginBase/Parameters/ParameterDescription.h"

#include <cstdint>

namespace tq {

template <typename T>
struct ParameterIteractSettings;

template <>
struct ParameterIteractSettings<Ramp> {
    static UniquePtr<InteractBase> DoCreateInteract(int32_t rampIndex, int32_t showControlIndex);
};

template <>
struct ParameterIteractSettings<Gradient> {
    static UniquePtr<InteractBase> CreateInteract(int32_t gradientIndex, int32_t colorIndex, int32_t showControlIndex);
};

// Interact information whose creator makes the type's editor for a description index followed
// by the extra indices. The caller sets the panel size.
template <typename T, typename... Extra>
ParameterInteractInfo MakeInteractInfo(Extra... extra) {
    ParameterInteractInfo info;
    info.mCreator = [extra...](int32_t index) {
        if constexpr (requires { ParameterIteractSettings<T>::DoCreateInteract(index, extra...); }) {
            return ParameterIteractSettings<T>::DoCreateInteract(index, extra...);
        } else {
            return ParameterIteractSettings<T>::CreateInteract(index, extra...);
        }
    };
    return info;
}

}  // namespace tq
