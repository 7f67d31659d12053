#pragma once

#include <string>
#include <string_view>

#include "PluginBase/MakeUnique.h"

namespace tq {

// The value of a custom parameter; the host keeps only its text form.
class CustomBase {
public:
    virtual ~CustomBase() = default;

    virtual std::string GetType() const = 0;
    virtual UniquePtr<CustomBase> Clone() const = 0;
    // A new value between this one (t = 0) and `other` (t = 1), of the same concrete type
    // (std::bad_cast otherwise).
    virtual UniquePtr<CustomBase> Interpolate(const CustomBase& other, double t) const = 0;
    virtual bool IsEqual(const CustomBase& other) const = 0;
    virtual std::string ToString() const = 0;
    // Replaces the value by the parsed text; throws on malformed text.
    virtual void FromString(std::string_view text) = 0;
};

// A new default value of the named type ("Ramp" or "Gradient").
UniquePtr<CustomBase> CreatePluginBaseCustomByType(const std::string& typeName);

}  // namespace tq
