#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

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

    // Preprocessor defines given to every run-time compile.
    virtual std::vector<std::string> GetCommonShaderDefines() const;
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

    // Reads the shader description file (YAML) at shaderDirectory / descriptionFile into the
    // library descriptions; the include directories, then the shader directory, become the
    // include list of run-time compiles.
    void SetupShaders(const std::filesystem::path& descriptionFile,
                      const std::filesystem::path& shaderDirectory,
                      std::vector<std::filesystem::path> includeDirectories);
    const ShaderLibraryDescription& GetShaderDescrition(const std::string& name) const;
    const std::vector<std::filesystem::path>& GetShaderIncludeDirectories() const noexcept {
        return mShaderIncludeDirectories;
    }
    const DXCompiler& GetDXCompiler() const noexcept { return *mDXCompiler; }

protected:
    Render();

    const DeviceTable& GetDevices() const noexcept { return mDevices; }
    // Stores a device under its registry ID with this render's heap sizes; a device already
    // stored under the ID is replaced.
    void AddDevice(uint64_t registryId, UniquePtr<Device> device);
    void DestroyDevices() noexcept;

private:
    DeviceTable mDevices;
    std::vector<std::filesystem::path> mShaderIncludeDirectories;
    std::unordered_map<std::string, ShaderLibraryDescription> mShaderDescriptions;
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
