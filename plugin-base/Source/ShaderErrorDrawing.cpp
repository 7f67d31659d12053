/*
 * Draws a shader compilation error message as text onto the target texture and returns the
 * recorded command list for the caller to submit. A one-entry render-target descriptor range and a
 * system font are created on first use and kept in the device's plugin cache, so later calls reuse
 * them. Each call writes the target's view into that single slot. The pass loads the existing
 * contents, so the text is drawn over the current image.
 */
#include "PluginBase/PluginBaseCommon.h"
#include "PluginBase/Render/CommandQueue.h"
#include "PluginBase/Render/Device.h"
#include "PluginBase/Render/Font.h"

namespace tq {

UniquePtr<render::CommandList> PluginBaseCommon::DrawShaderCompilationError(render::Device& device,
                                                                            const DrawInfo& info,
                                                                            render::Texture& target,
                                                                            const std::string& message) {
    auto& context = device.GetCurrentThreadContext();
    auto& cache = device.GetPluginBaseCache();
    // Created once per cache. Each call overwrites slot 0 of this range, so the range must not be
    // in use by another pending draw.
    if (!cache.mPluginRenderTargetRange) {
        cache.mPluginRenderTargetRange = context.mRenderTargetHeap->GetDescriptorRange(1);
    }
    device.CreateRenderTargetView(*cache.mPluginRenderTargetRange, 0, target);
    if (!cache.mFont) {
        // Built once per cache on first use and reused by later calls.
        cache.mFont = device.CreateSystemFont(*context.mCbvSrvUavHeap, *context.mSamplerHeap, "Courier", 36, 1024);
    }

    auto list = context.mCommandQueue->CreateCommandList("ShaderErrorCommandList");
    list->SetDescriptorHeaps(*context.mCbvSrvUavHeap, context.mSamplerHeap.get());

    const auto& description = target.GetDescription();
    render::RenderPassDescription pass;
    pass.mNumRenderTargets = 1;
    pass.mRenderTargets[0].mFormat = description.mFormat;
    // Load keeps the target's current image under the text.
    pass.mRenderTargets[0].mLoadAction = render::LoadAction::Load;
    pass.mWidth = description.mWidth;
    pass.mHeight = description.mHeight;
    pass.mColorAttachments = cache.mPluginRenderTargetRange.get();
    {
        auto encoder = list->CreateGraphicsCommandEncoder(pass);
        encoder->TextureTransitionBarrier(target, 4);
        encoder->SetViewport({0.0f, 0.0f, float(description.mWidth), float(description.mHeight), -1.0f, 1.0f});
        encoder->SetScissorRects({0, 0, description.mWidth, description.mHeight});
        encoder->EndEncoding();
    }
    // Light red, fully opaque.
    const float color[4] = {1.0f, 0.7f, 0.7f, 1.0f};
    cache.mFont->DrawString(*list, pass, message, 20, 40, color, info.mOutputWidth - 40);
    return list;
}

}  // namespace tq
