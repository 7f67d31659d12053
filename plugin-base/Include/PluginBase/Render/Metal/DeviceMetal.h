/*
 * A device wraps one Metal device and is the factory for the back end's GPU objects: root
 * signatures, buffers, textures, samplers, shader libraries, descriptor heaps, pipeline states and
 * command queues, each returned as a uniquely owned pointer. The view methods return nothing and
 * instead write a descriptor for a buffer, texture or sampler into slot index of a given
 * descriptor range. The device also keeps a reference to its render object and a flag that
 * HasUnifiedMemory reports.
 */
#pragma once

#include <mtl/Device.h>

#include "PluginBase/Render/Device.h"
#include "PluginBase/Render/DownCast.h"

namespace tq::render {

class RenderMetal;

class DeviceMetal final : public Device {
public:
    DeviceMetal(const std::string& name, RenderMetal& render, mtl::Device& device);
    ~DeviceMetal() override;

    UniquePtr<RootSignature> CreateRootSignature(const std::string& name) override;
    UniquePtr<Buffer> CreateBuffer(const std::string& name, int size, ResourceHeapType heapType,
                                   BufferState state, BufferFlags flags) override;
    UniquePtr<Texture> CreateTexture(const std::string& name, const TextureDescription& description,
                                     ResourceHeapType heapType, TextureState state) override;
    UniquePtr<Sampler> CreateSampler(const std::string& name,
                                     const SamplerDescription& description) override;
    UniquePtr<ShaderLibrary> CreateShaderLibraryFromSource(const std::string& name, const std::string& source,
                                                           const ShaderCompileOptionsMap& options) override;
    UniquePtr<ShaderLibrary> CreateShaderLibraryWithName(const std::string& name) override;
    UniquePtr<DescriptorHeap> CreateDescriptorHeap(const std::string& name, DescriptorHeapType type,
                                                   int numDescriptors) override;
    void CreateConstantBufferView(DescriptorRange& dstRange, int index, Buffer& buffer, int offset,
                                  int size) override;
    void CreateShaderResourceBufferView(DescriptorRange& dstRange, int index, Buffer& buffer,
                                        int firstElement, int numElements, int stride) override;
    void CreateUnorderedAccessBufferView(DescriptorRange& dstRange, int index, Buffer& buffer,
                                         int firstElement, int numElements, int stride) override;
    void CreateTextureView(DescriptorRange& descriptorRange, int index, Texture& texture) override;
    void CreateUnorderedAccessTextureView(DescriptorRange& descriptorRange, int index,
                                          Texture& texture) override;
    void CreateSamplerView(DescriptorRange& descriptorRange, int index, Sampler& sampler) override;
    void CreateRenderTargetView(DescriptorRange& descriptorRange, int index,
                                Texture& texture) override;
    UniquePtr<GraphicsPipelineState> CreateGraphicsPipelineState(
        const std::string& name, const GraphicsPipelineDescription& description) override;
    UniquePtr<ComputePipelineState> CreateComputePipelineState(
        const std::string& name, const ComputePipelineDescription& description) override;
    bool CapturingAvailable() override;
    void StartCapturing() override;
    void EndCapturing() override;
    UniquePtr<CommandQueue> CreateCommandQueue(const std::string& name) override;

    // Dereferences the stored Metal device without a check, so it relies on the constructor having
    // set it.
    mtl::Device& GetDevice() const noexcept { return *mDevice; }
    RenderMetal& GetRenderMetal() const noexcept { return mRenderMetal; }
    bool HasUnifiedMemory() const noexcept { return mUnifiedMemory; }

private:
    // The render object owns its devices through its device table, so this reference stays valid
    // for as long as the device is kept there.
    RenderMetal& mRenderMetal;
    mtl::Ref<mtl::Device> mDevice;
    bool mUnifiedMemory = false;
};

// Const and non-const overloads keep the argument's constness. The first four arguments name the
// call site and the expression being cast.
DeviceMetal& DownCastMetal(const char* file, int line, const char* function,
                           const char* expression, Device& object);
const DeviceMetal& DownCastMetal(const char* file, int line, const char* function,
                                 const char* expression, const Device& object);

}  // namespace tq::render
