#pragma once

#include "PluginBase/Parameters/ClipInfoGetter.h"
#include "PluginBase/Parameters/OFX/ParametersInstanceDataOFX.h"
#include "PluginBase/RenderRecords.h"
#include "openfx/OpenFX.h"

namespace tq {

class ParametersManagerBase;

// One image of a clip, fetched from the host for the length of an action. Init fetches it,
// Cleanup releases it (once per Init; nothing when no image was fetched).
class ClipDataOFX {
public:
    void Init(OfxImageClipHandle clip, double time);
    // The image's bounds, rows, pixels and layout; the pixels are valid until Cleanup.
    ImageInfo Get() const;
    bool IsSet() const;
    void Cleanup();

private:
    OfxPropertySetHandle mPropSet = nullptr;
};

// The clips the description names, through the instance's clip handles.
class ClipInfoGetterBaseOFX : public ClipInfoGetter {
public:
    ClipInfoGetterBaseOFX(const ParametersManagerBase& manager, const ParametersInstanceDataOFX& instanceData);

    bool IsSet(int descriptionIndex) const override;
    // The region of definition at the current time, truncated to whole pixels within int32.
    RegionOfDefinition::Rectangle GetRect(int descriptionIndex) const override;
    bool IsSourceSet() const override;
    RegionOfDefinition::Rectangle GetSourceRect() const override;

private:
    const ParametersInstanceDataOFX::InstanceData& EntryOf(int descriptionIndex) const;
    void CheckSourceFirst() const;

    const ParametersManagerBase& mManager;
    const ParametersInstanceDataOFX& mInstanceData;
};

}  // namespace tq
