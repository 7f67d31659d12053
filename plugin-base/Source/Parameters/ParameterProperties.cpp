/*
 * Maps parameter descriptions onto the host entries that show them: a Point3 or Angle3D with
 * config 1 is split into sub-descriptions, and the Do* hooks act on those parts. Reads and
 * SetLabel go through the first part only, while Show and Enable reach every part, or the
 * description itself when it isn't split. ParameterInitialProperties keeps this state per numeric
 * id in mSettings, so every id must be entered by its constructor before any Do* call.
 */
#include "PluginBase/Parameters/ParameterProperties.h"

#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/ParametersManagerBase.h"

#include <vector>

namespace tq {

namespace {

// The sub-descriptions that stand for a split Point3 or Angle3D in the host, in order; empty for
// a description that is its own host parameter.
std::vector<const ParameterDescription*> HostParts(const ParameterDescription& desc) {
    // Config 0 keeps the whole Point3 as one host parameter, config 1 splits it into XY and Z, and
    // any other config throws.
    if (desc.mControlType == ControlType::Point3) {
        const auto& settings = desc.GetSettings<ParameterPoint3Settings>();
        switch (settings.mConfig) {
        case 0:
            return {};
        case 1:
            return {&settings.mXYDesc, &settings.mZDesc};
        default:
            TQ_THROW(1, "Unexpected Point3 config.");
        }
    }
    if (desc.mControlType == ControlType::Angle3D) {
        const auto& settings = desc.GetSettings<ParameterAngle3DSettings>();
        switch (settings.mConfig) {
        case 0:
            return {};
        case 1:
            return {&settings.mXDesc, &settings.mYDesc, &settings.mZDesc};
        default:
            TQ_THROW(1, "Unexpected Angle3 config.");
        }
    }
    return {};
}

// A split parameter answers through its first part: a config-1 Point3 reports the visibility and
// label of its XY part.
const ParameterDescription& FirstHostPart(const ParameterDescription& desc) {
    const auto parts = HostParts(desc);
    return parts.empty() ? desc : *parts.front();
}

}  // namespace

bool ParameterProperties::IsVisible(const ParameterDescription& desc) const {
    return DoIsVisible(FirstHostPart(desc));
}

void ParameterProperties::Show(const ParameterDescription& desc, bool visible) {
    const auto parts = HostParts(desc);
    // An unsplit description gets one call; a split one updates each part instead of itself, so
    // all its parts stay in agreement.
    if (parts.empty()) {
        DoShow(desc, visible);
    }
    for (const auto* part : parts) {
        DoShow(*part, visible);
    }
}

bool ParameterProperties::IsEnabled(const ParameterDescription& desc) const {
    return DoIsEnabled(FirstHostPart(desc));
}

void ParameterProperties::Enable(const ParameterDescription& desc, bool enabled) {
    const auto parts = HostParts(desc);
    if (parts.empty()) {
        DoEnable(desc, enabled);
    }
    for (const auto* part : parts) {
        DoEnable(*part, enabled);
    }
}

std::string ParameterProperties::GetLabel(const ParameterDescription& desc) const {
    return DoGetLabel(FirstHostPart(desc));
}

void ParameterProperties::SetLabel(const ParameterDescription& desc, std::string_view label) {
    // Only the first part takes the new label; the other parts keep theirs.
    DoSetLabel(FirstHostPart(desc), label);
}

ParameterInitialProperties::ParameterInitialProperties(const ParametersManagerBase& manager)
    : ParameterProperties(manager) {
    // Sub-descriptions are entered whatever their config, so the lookups of a later config-1 split
    // find their ids.
    for (const auto& desc : manager.GetDescriptions()) {
        AddEntry(desc);
        if (desc.mControlType == ControlType::Angle3D) {
            const auto& settings = desc.GetSettings<ParameterAngle3DSettings>();
            AddEntry(settings.mXDesc);
            AddEntry(settings.mYDesc);
            AddEntry(settings.mZDesc);
        } else if (desc.mControlType == ControlType::Point3) {
            const auto& settings = desc.GetSettings<ParameterPoint3Settings>();
            AddEntry(settings.mXYDesc);
            AddEntry(settings.mZDesc);
        }
    }
}

// An identifier met again keeps its state and takes the later label.
void ParameterInitialProperties::AddEntry(const ParameterDescription& desc) {
    // The subscript inserts default state for a new id; only the label is written.
    mSettings[desc.mNumId].mLabel = desc.mLabel;
}

bool ParameterInitialProperties::DoIsVisible(const ParameterDescription& desc) const {
    // at() throws std::out_of_range for an id the constructor never entered.
    return mSettings.at(desc.mNumId).mVisible;
}

void ParameterInitialProperties::DoShow(const ParameterDescription& desc, bool visible) {
    mSettings.at(desc.mNumId).mVisible = visible;
}

bool ParameterInitialProperties::DoIsEnabled(const ParameterDescription& desc) const {
    return mSettings.at(desc.mNumId).mEnabled;
}

void ParameterInitialProperties::DoEnable(const ParameterDescription& desc, bool enabled) {
    mSettings.at(desc.mNumId).mEnabled = enabled;
}

std::string ParameterInitialProperties::DoGetLabel(const ParameterDescription& desc) const {
    return mSettings.at(desc.mNumId).mLabel;
}

void ParameterInitialProperties::DoSetLabel(const ParameterDescription& desc, std::string_view label) {
    mSettings.at(desc.mNumId).mLabel = label;
}

}  // namespace tq
