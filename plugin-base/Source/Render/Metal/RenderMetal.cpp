/*
 * Metal back end of Render: construction registers every Metal device the system reports, keyed by
 * registry ID. The description lists each device by name with its highest common GPU family, and
 * the shader defines gain the Metal marker.
 */
#include "PluginBase/Render/Metal/RenderMetal.h"

#include <mtl/Device.h>

#include "PluginBase/Render/Metal/DeviceMetal.h"

namespace tq::render {
namespace {

// The highest common GPU family a device supports, as the description names it.
const char* CommonFeatureSetText(const mtl::Device& device) {
    // Checked from highest to lowest, so the first match is the best family; the leading space
    // joins the text to the device name.
    if (device.supportsFamily(mtl::GPUFamily::Common3)) {
        return " Common3 Feature Set";
    }
    if (device.supportsFamily(mtl::GPUFamily::Common2)) {
        return " Common2 Feature Set";
    }
    if (device.supportsFamily(mtl::GPUFamily::Common1)) {
        return " Common1 Feature Set";
    }
    return "";
}

}  // namespace

RenderMetal::RenderMetal() {
    Init();
}

RenderMetal::~RenderMetal() {
    // Every device goes while the registries it may use still exist.
    DestroyDevices();
}

std::vector<std::string> RenderMetal::GetCommonShaderDefines() const {
    auto defines = Render::GetCommonShaderDefines();
    defines.emplace_back("TQ_GAPI_METAL");
    return defines;
}

std::string RenderMetal::GetDescription() const {
    if (GetDevices().empty()) {
        return "No suitable render device was found.";
    }
    std::string description;
    for (const auto& [id, device] : GetDevices()) {
        if (!description.empty()) {
            description += "\n";
        }
        const auto& deviceMetal = TQ_DOWN_CAST_METAL(*device);
        description += deviceMetal.GetName();
        description += CommonFeatureSetText(deviceMetal.GetDevice());
    }
    return description;
}

void RenderMetal::Init() {
    // A device reporting an already used registry ID replaces the earlier one, since AddDevice
    // uses insert_or_assign.
    for (const auto& device : mtl::CopyAllDevices()) {
        AddDevice(device->registryID(), MakeUnique<DeviceMetal>(device->name(), *this, *device));
    }
}

}  // namespace tq::render
