/*
 * Base render: owns the devices keyed by registry ID, the registered shader descriptions, the
 * embedded shader data and the DX compiler. Create picks the back end, and Metal serves both
 * Default and Metal. Heap sizes are stored here, pushed to every current device and applied to
 * each device added later, so the order of setting sizes and adding devices does not matter.
 */
#include "PluginBase/Render/Render.h"

#include <fmt/format.h>

#include "PluginBase/Exception.h"
#include "PluginBase/Render/Metal/RenderMetal.h"

namespace tq::render {

UniquePtr<Render> Render::Create(GAPI gapi) {
    switch (gapi) {
    case GAPI::Default:
    case GAPI::Metal:
        return MakeUnique<RenderMetal>();
    }
    // Reached only for a value outside the listed enumerators.
    TQ_THROW(1, fmt::format("Failed to create a render of type {}", static_cast<int32_t>(gapi)));
}

Render::Render() {
    RegisterShaders(*this);
    RegisterFrameworkShaders(*this);
    mDXCompiler = MakeUnique<DXCompiler>();
}

std::vector<std::string> Render::GetCommonShaderDefines() const {
    return {"TQ_API_OFX"};
}

const ShaderLibraryDescription& Render::GetShaderDescrition(const std::string& name) const {
    const auto found = mShaderDescriptions.find(name);
    if (found == mShaderDescriptions.end()) {
        TQ_THROW(1, fmt::format("Failed to find shader description \"{}\"", name));
    }
    return found->second;
}

Device& Render::GetAnyDevice() const {
    if (mDevices.empty()) {
        TQ_THROW(1, "Failed to get a render");
    }
    // Returns whichever device the map yields first.
    return *mDevices.begin()->second;
}

Device& Render::GetDeviceById(uint64_t registryId) const {
    const auto found = mDevices.find(registryId);
    if (found == mDevices.end()) {
        TQ_THROW(1, "Failed to get a render by a device ID");
    }
    return *found->second;
}

void Render::SetCbvSrvUavHeapSize(int size) {
    mCbvSrvUavHeapSize = size;
    for (auto& [id, device] : mDevices) {
        device->SetCbvSrvUavHeapSize(size);
    }
}

void Render::SetRenderTargetHeapSize(int size) {
    mRenderTargetHeapSize = size;
    for (auto& [id, device] : mDevices) {
        device->SetRenderTargetHeapSize(size);
    }
}

void Render::SetSamplerHeapSize(int size) {
    mSamplerHeapSize = size;
    for (auto& [id, device] : mDevices) {
        device->SetSamplerHeapSize(size);
    }
}

void Render::SetEmbeddedShaderData(const std::string& name, const EmbeddedShaderData& data) {
    // try_emplace leaves an existing entry untouched, so a duplicate name throws instead of
    // replacing the earlier data.
    if (!mEmbeddedShaderData.try_emplace(name, data).second) {
        TQ_THROW(1, fmt::format("Embedded shader \"{}\" already registered", name));
    }
}

EmbeddedShaderData Render::GetEmbeddedShaderData(const std::string& name) const {
    const auto found = mEmbeddedShaderData.find(name);
    if (found == mEmbeddedShaderData.end()) {
        TQ_THROW(1, fmt::format("Failed to get embedded shader \"{}\"", name));
    }
    // Returned by value, so the caller holds its own copy of the entry.
    return found->second;
}

void Render::AddDevice(uint64_t registryId, UniquePtr<Device> device) {
    // The stored heap sizes are applied before the device is stored, so a device added after a Set
    // call still gets that size.
    device->SetCbvSrvUavHeapSize(mCbvSrvUavHeapSize);
    device->SetRenderTargetHeapSize(mRenderTargetHeapSize);
    device->SetSamplerHeapSize(mSamplerHeapSize);
    // A repeated registry ID replaces and destroys the earlier device.
    mDevices.insert_or_assign(registryId, std::move(device));
}

void Render::DestroyDevices() noexcept {
    // Destroys every device at once; RenderMetal calls this from its destructor.
    mDevices.clear();
}

}  // namespace tq::render
