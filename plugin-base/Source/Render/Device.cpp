/*
 * Gives each calling thread its own rendering context, built on that thread's first request: a
 * command queue named after the thread and three descriptor heaps sized by the device's settings.
 * The contexts live in a map keyed by thread identifier and guarded by a mutex. The per-thread
 * plugin-base cache hangs off the same context. System fonts are made through a FontManager that
 * the device owns, and destruction clears the contexts before that manager.
 */
#include "PluginBase/Render/Device.h"

#include <sstream>

#include <fmt/format.h>

#include "PluginBase/Render/Font.h"

namespace tq::render {
namespace {

// std::thread::id offers only stream output, so its text is taken from a stream before formatting.
std::string ThreadName(std::thread::id id) {
    std::ostringstream text;
    text << id;
    return fmt::format("Thread {}", text.str());
}

}  // namespace

Device::Device(std::string name, Render& render)
    : ObjectWithName(std::move(name)), mRender(render), mFontManager(MakeUnique<FontManager>()) {}

Device::~Device() {
    DestroyContextsAndFontManager();
}

Device::Context& Device::GetCurrentThreadContext() {
    const auto id = std::this_thread::get_id();
    {
        std::lock_guard lock(mContextsMutex);
        if (const auto found = mContexts.find(id); found != mContexts.end()) {
            return found->second;
        }
    }
    // Only this thread inserts under its own identifier, so the context is built whole outside
    // the lock; a failure leaves nothing behind.
    auto context = CreateContext();
    std::lock_guard lock(mContextsMutex);
    return mContexts.emplace(id, std::move(context)).first->second;
}

PluginBaseCache& Device::GetPluginBaseCache() {
    // Both cache levels are made on first use and belong to the calling thread's context. Each
    // thread therefore sees its own PluginBaseCache, and no lock is taken here.
    auto& context = GetCurrentThreadContext();
    if (!context.mFrameworkCache) {
        context.mFrameworkCache = MakeUnique<FrameworkCache>();
    }
    auto& frameworkCache = *context.mFrameworkCache;
    if (!frameworkCache.mPluginBaseCache) {
        frameworkCache.mPluginBaseCache = MakeUnique<PluginBaseCache>();
    }
    return *frameworkCache.mPluginBaseCache;
}

UniquePtr<Font> Device::CreateSystemFont(DescriptorHeap& resourceHeap, DescriptorHeap& samplerHeap,
                                         const std::string& name, int pixelSize, int textureSize) {
    return mFontManager->CreateSystemFont(*this, resourceHeap, samplerHeap, name, pixelSize, textureSize);
}

// Stores the values as given; nothing here checks them.
void Device::SetCapabilities(int maxTextureDimension, bool waveOperationsSupported) noexcept {
    mMaxTextureDimension = maxTextureDimension;
    mWaveOperationsSupported = waveOperationsSupported;
}

void Device::DestroyContextsAndFontManager() noexcept {
    mContexts.clear();
    mFontManager.reset();
}

Device::Context Device::CreateContext() {
    Context context;
    // Each heap's size comes from its matching member as it stands when the thread first asks for
    // a context.
    context.mCommandQueue = CreateCommandQueue(ThreadName(std::this_thread::get_id()));
    context.mCbvSrvUavHeap = CreateDescriptorHeap(
        "PluginBase_CB_SR_UA_Heap", DescriptorHeapType::CBV_SRV_UAV, mCbvSrvUavHeapSize);
    context.mRenderTargetHeap = CreateDescriptorHeap("PluginBaseRenderTargetHeap",
                                                     DescriptorHeapType::RTV, mRenderTargetHeapSize);
    context.mSamplerHeap = CreateDescriptorHeap("PluginBaseSamplerHeap", DescriptorHeapType::Sampler,
                                                mSamplerHeapSize);
    return context;
}

}  // namespace tq::render
