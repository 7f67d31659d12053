/*
 * A named texture that keeps its heap type and description fixed from construction, plus a tracked
 * state that only SetState changes. Subclasses supply the per-mip copy layout.
 */
#pragma once

#include "PluginBase/Render/ObjectWithName.h"
#include "PluginBase/Render/RenderTypes.h"

namespace tq::render {

class Texture : public ObjectWithName {
public:
    Texture(std::string name, ResourceHeapType heapType, const TextureDescription& description,
            TextureState state)
        : ObjectWithName(std::move(name)),
          mHeapType(heapType),
          mDescription(description),
          mState(state) {}

    // The layout of one mip level in a buffer, rows without padding.
    virtual Footprint GetCopyableFootprint(const TextureSubresource& subresource) const = 0;

    ResourceHeapType GetHeapType() const noexcept { return mHeapType; }
    const TextureDescription& GetDescription() const noexcept { return mDescription; }
    TextureState GetState() const noexcept { return mState; }
    // Stores the value and nothing more; no transition is recorded here, so the tracked state is
    // only what the last caller stored.
    void SetState(TextureState state) noexcept { mState = state; }

private:
    ResourceHeapType mHeapType;
    TextureDescription mDescription;
    TextureState mState;
};

}  // namespace tq::render
