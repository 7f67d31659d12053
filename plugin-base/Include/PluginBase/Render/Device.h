#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "PluginBase/MakeUnique.h"
#include "PluginBase/Render/Buffer.h"
#include "PluginBase/Render/CommandQueue.h"
#include "PluginBase/Render/DescriptorHeap.h"
#include "PluginBase/Render/DeviceCache.h"
#include "PluginBase/Render/ObjectWithName.h"
#include "PluginBase/Render/RenderTypes.h"
#include "PluginBase/Render/RootSignature.h"
#include "PluginBase/Render/PipelineState.h"
#include "PluginBase/Render/Sampler.h"
#include "PluginBase/Render/ShaderLibrary.h"
#include "PluginBase/Render/Texture.h"

namespace tq::render {

class Font;
class FontManager;
class Render;

// One GPU: the factory of every GPU object, with one context per calling thread.
class Device : public ObjectWithName {
public:
    // A thread's own state on this device. Members are destroyed in reverse order: the caches
    // give their descriptor ranges back while the heaps still exist.
    struct Context {
        UniquePtr<CommandQueue> mCommandQueue;
        UniquePtr<DescriptorHeap> mCbvSrvUavHeap;
        UniquePtr<DescriptorHeap> mRenderTargetHeap;
        UniquePtr<DescriptorHeap> mSamplerHeap;
        UniquePtr<DeviceCache> mDeviceCache;
        UniquePtr<FrameworkCache> mFrameworkCache;
    };

    Device(std::string name, Render& render);
    ~Device() override;

    virtual UniquePtr<RootSignature> CreateRootSignature(const std::string& name) = 0;
    virtual UniquePtr<Buffer> CreateBuffer(const std::string& name, int size,
                                           ResourceHeapType heapType, BufferState state,
                                           BufferFlags flags) = 0;
    virtual UniquePtr<Texture> CreateTexture(const std::string& name,
                                             const TextureDescription& description,
                                             ResourceHeapType heapType, TextureState state) = 0;
    virtual UniquePtr<Sampler> CreateSampler(const std::string& name,
                                             const SamplerDescription& description) = 0;
    // A library compiled at run time from HLSL source with the given options per stage.
    virtual UniquePtr<ShaderLibrary> CreateShaderLibraryFromSource(
        const std::string& name, const std::string& source,
        const ShaderCompileOptionsMap& options) = 0;
    // A library made from the registered record of that name.
    virtual UniquePtr<ShaderLibrary> CreateShaderLibraryWithName(const std::string& name) = 0;
    virtual UniquePtr<DescriptorHeap> CreateDescriptorHeap(const std::string& name,
                                                           DescriptorHeapType type,
                                                           int numDescriptors) = 0;
    virtual void CreateConstantBufferView(DescriptorRange& dstRange, int index, Buffer& buffer,
                                          int offset, int size) = 0;
    virtual void CreateShaderResourceBufferView(DescriptorRange& dstRange, int index,
                                                Buffer& buffer, int firstElement,
                                                int numElements, int stride) = 0;
    virtual void CreateUnorderedAccessBufferView(DescriptorRange& dstRange, int index,
                                                 Buffer& buffer, int firstElement,
                                                 int numElements, int stride) = 0;
    virtual void CreateTextureView(DescriptorRange& descriptorRange, int index,
                                   Texture& texture) = 0;
    virtual void CreateUnorderedAccessTextureView(DescriptorRange& descriptorRange, int index,
                                                  Texture& texture) = 0;
    virtual void CreateSamplerView(DescriptorRange& descriptorRange, int index,
                                   Sampler& sampler) = 0;
    virtual void CreateRenderTargetView(DescriptorRange& descriptorRange, int index,
                                        Texture& texture) = 0;
    virtual UniquePtr<GraphicsPipelineState> CreateGraphicsPipelineState(
        const std::string& name, const GraphicsPipelineDescription& description) = 0;
    virtual UniquePtr<ComputePipelineState> CreateComputePipelineState(
        const std::string& name, const ComputePipelineDescription& description) = 0;
    virtual bool CapturingAvailable() = 0;
    virtual void StartCapturing() = 0;
    virtual void EndCapturing() = 0;
    virtual UniquePtr<CommandQueue> CreateCommandQueue(const std::string& name) = 0;

    // The calling thread's context, made on its first call.
    Context& GetCurrentThreadContext();
    // The calling thread's framework cache, made with its context as needed.
    PluginBaseCache& GetPluginBaseCache();

    // The installed font of that name; its atlas and sampler views come from the two heaps.
    UniquePtr<Font> CreateSystemFont(DescriptorHeap& resourceHeap, DescriptorHeap& samplerHeap,
                                     const std::string& name, int pixelSize, int textureSize);

    Render& GetRender() const noexcept { return mRender; }
    FontManager& GetFontManager() const noexcept { return *mFontManager; }
    int GetMaxTextureDimension() const noexcept { return mMaxTextureDimension; }
    bool GetWaveOperationsSupported() const noexcept { return mWaveOperationsSupported; }

    int GetCbvSrvUavHeapSize() const noexcept { return mCbvSrvUavHeapSize; }
    int GetRenderTargetHeapSize() const noexcept { return mRenderTargetHeapSize; }
    int GetSamplerHeapSize() const noexcept { return mSamplerHeapSize; }
    void SetCbvSrvUavHeapSize(int size) noexcept { mCbvSrvUavHeapSize = size; }
    void SetRenderTargetHeapSize(int size) noexcept { mRenderTargetHeapSize = size; }
    void SetSamplerHeapSize(int size) noexcept { mSamplerHeapSize = size; }

protected:
    void SetCapabilities(int maxTextureDimension, bool waveOperationsSupported) noexcept;

    // Destroys every thread's context, then the fonts' library: a context may hold a font whose
    // face belongs to that library, and both must go before the GPU device is released.
    void DestroyContextsAndFontManager() noexcept;

private:
    Context CreateContext();

    Render& mRender;
    std::mutex mContextsMutex;
    std::unordered_map<std::thread::id, Context> mContexts;
    UniquePtr<FontManager> mFontManager;
    int32_t mMaxTextureDimension = 0;
    bool mWaveOperationsSupported = false;
    int32_t mCbvSrvUavHeapSize = 0;
    int32_t mRenderTargetHeapSize = 0;
    int32_t mSamplerHeapSize = 0;
};

}  // namespace tq::render
