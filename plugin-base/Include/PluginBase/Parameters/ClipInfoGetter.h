#pragma once

#include "PluginBase/RegionOfDefinition.h"

namespace tq {

// What the region-of-definition hook may ask of the clips the description names.
class ClipInfoGetter {
public:
    virtual ~ClipInfoGetter() = default;

    virtual bool IsSet(int descriptionIndex) const = 0;
    virtual RegionOfDefinition::Rectangle GetRect(int descriptionIndex) const = 0;
    virtual bool IsSourceSet() const = 0;
    virtual RegionOfDefinition::Rectangle GetSourceRect() const = 0;
};

}  // namespace tq
