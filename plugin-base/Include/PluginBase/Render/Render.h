#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "PluginBase/MakeUnique.h"
#include "PluginBase/Render/Device.h"
#include "PluginBase/Render/DXCompiler.h"
#include "PluginBase/Render/RenderTypes.h"
#include "PluginBase/Render/ShaderLibrary.h"

namespace tq::render {

// The process-wide entry point of the GPU layer: one device per GPU of the machine.
class Render {
public:
    using DeviceTable = std::unordered_map<uint64_t, UniquePtr<Device>>;

    static UniquePtr<Render> Create(GAPI gapi);

    virtual ~Render() = default;

    Render(const Render&) = delete;
    Render& operator=(const Render&) = delete;

    // A text naming every GPU, one line each.
    virtual std::string GetDescription() const = 0;

    Device& GetAnyDevice() const;
    Device& GetDeviceById(uint64_t registryId) const;

    // Sizes of the per-thread descriptor heaps; a new size reaches every device at once.
    int GetCbvSrvUavHeapSize() const noexcept { return mCbvSrvUavHeapSize; }
    int GetRenderTargetHeapSize() const noexcept { return mRenderTargetHeapSize; }
    int GetSamplerHeapSize() const noexcept { return mSamplerHeapSize; }
    void SetCbvSrvUavHeapSize(int size);
    void SetRenderTargetHeapSize(int size);
    void SetSamplerHeapSize(int size);

    // The registry of embedded program libraries, filled while the render object is made.
    void SetEmbeddedShaderData(const std::string& name, const EmbeddedShaderData& data);
    EmbeddedShaderData GetEmbeddedShaderData(const std::string& name) const;

protected:
    Render();

    const DeviceTable& GetDevices() const noexcept { return mDevices; }
    // Stores a device under its registry ID with this render's heap sizes; a device already
    // stored under the ID is replaced.
    void AddDevice(uint64_t registryId, UniquePtr<Device> device);
    void DestroyDevices() noexcept;

private:
    DeviceTable mDevices;
    std::unordered_map<std::string, EmbeddedShaderData> mEmbeddedShaderData;
    UniquePtr<DXCompiler> mDXCompiler;
    int32_t mCbvSrvUavHeapSize = 1024;
    int32_t mRenderTargetHeapSize = 32;
    int32_t mSamplerHeapSize = 128;
};

// Registers the effect's shader libraries; defined by the effect.
void RegisterShaders(Render& render);
// Registers the framework's shader libraries.
void RegisterFrameworkShaders(Render& render);

}  // namespace tq::render
