/*
 * Draws a pass that fills a target from a source texture. The constructor builds a named graphics
 * pass whose root signature has one texture table and one sampler table, and takes one descriptor
 * for the source's view. Render begins the pass and points that descriptor at the source. It
 * transitions both textures, sets the viewport and scissor to the target's full size, and draws
 * six vertices as two triangles.
 */
#include "Nimbrel/FillBackground.h"

namespace {

// Root parameter indices, in the order AddFillParameters adds the tables: texture first, sampler
// second.
constexpr int kTextureParameter = 0;
constexpr int kSamplerParameter = 1;
constexpr tq::render::TextureState kRenderTargetState = 4;
constexpr tq::render::TextureState kPixelShaderResourceState = 1;

// The source at t0 and the sampler at s1, both for the pixel stage.
void AddFillParameters(tq::render::RootSignature& signature) {
    signature.AddDescriptorTable({{tq::render::DescriptorRangeType::Texture, 1, 0}}, tq::render::ShaderVisibility::Pixel);
    signature.AddDescriptorTable({{tq::render::DescriptorRangeType::Sampler, 1, 1}}, tq::render::ShaderVisibility::Pixel);
}

tq::render::GraphicsPipelineDescription FillPipeline() {
    tq::render::GraphicsPipelineDescription description;
    description.mPrimitiveTopologyType = tq::render::PrimitiveTopologyType::Triangle;
    description.mRenderTargetDescription.mNumRenderTargets = 1;
    // The old contents need not be loaded, since the pass overwrites every pixel.
    description.mRenderTargetDescription.mRenderTargets[0].mLoadAction = tq::render::LoadAction::DontCare;
    return description;
}

}  // namespace

FillBackgroundPass::FillBackgroundPass(tq::render::Device& device)
    : mPass(device, "FillBackground", AddFillParameters, FillPipeline()),
      mTextureRange(device.GetCurrentThreadContext().mCbvSrvUavHeap->GetDescriptorRange(1)) {}

void FillBackgroundPass::Render(tq::render::CommandList& list, tq::render::Texture& source,
                                tq::render::DescriptorRange& samplerRange, tq::render::Texture& target) {
    GraphicsPass::Encoding encoding = mPass.Begin(list, target);
    // The view is rewritten on each call, so one pass can fill from a different source each time
    // through the same descriptor.
    mPass.GetDevice().CreateTextureView(*mTextureRange, 0, source);
    tq::render::GraphicsCommandEncoder& encoder = *encoding.encoder;
    const tq::render::TextureDescription& size = target.GetDescription();
    // The target must be in the render-target state and the source in the shader-resource state
    // before the draw.
    encoder.TextureTransitionBarrier(target, kRenderTargetState);
    encoder.SetViewport({0.0f, 0.0f, float(size.mWidth), float(size.mHeight), 0.0f, 1.0f});
    encoder.SetScissorRects({0, 0, size.mWidth, size.mHeight});
    encoder.TextureTransitionBarrier(source, kPixelShaderResourceState);
    encoder.SetRootSignature(mPass.GetRootSignature());
    encoder.SetRootDescriptorTable(kTextureParameter, *mTextureRange, 0);
    encoder.SetRootDescriptorTable(kSamplerParameter, samplerRange, 0);
    encoder.SetPipelineState(encoding.pipeline);
    encoder.Draw(tq::render::PrimitiveTopology::TriangleList, 0, 6);
    encoder.EndEncoding();
}
