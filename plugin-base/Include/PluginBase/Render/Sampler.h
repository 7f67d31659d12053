/*
 * A named sampler that keeps its own copy of the description it was made with; it has no setter,
 * so GetDescription always returns that value.
 */
#pragma once

#include "PluginBase/Render/ObjectWithName.h"
#include "PluginBase/Render/RenderTypes.h"

namespace tq::render {

class Sampler : public ObjectWithName {
public:
    Sampler(std::string name, const SamplerDescription& description)
        : ObjectWithName(std::move(name)), mDescription(description) {}

    const SamplerDescription& GetDescription() const noexcept { return mDescription; }

private:
    SamplerDescription mDescription;
};

}  // namespace tq::render
