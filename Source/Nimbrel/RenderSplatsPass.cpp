/*
 * Records two splat passes that read a splat order buffer and a view-data buffer. Both use the
 * same root parameters and go through BeginSplats, which computes the draw constants, transitions
 * the target and both buffers, and binds everything up to the draw. RenderSplatsPass clears the
 * target and draws 6 indices per splat with under-blending: each new colour is weighted by one
 * minus the alpha already accumulated, so earlier splats stay in front. RenderSplatsBoxesPass
 * loads the target and draws 24 line vertices per splat with ordinary source-over blending.
 */
#include "Nimbrel/RenderSplatsPass.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "Nimbrel/PackedStruct.h"
#include "SplatRecords.h"

namespace {

using tq::render::Blend;
using tq::render::BlendOp;
using tq::render::ShaderVisibility;

// These indices follow the order of the Add calls in AddSplatParameters.
constexpr int kOrderParameter = 0;
constexpr int kViewDataParameter = 1;
constexpr int kConstantsParameter = 2;
constexpr tq::render::TextureState kRenderTargetState = 4;
constexpr tq::render::BufferState kShaderResourceState = 0;

// Root parameters of both splat passes: the order at t7, the view data at t8, TextureConstants
// at register 9.
void AddSplatParameters(tq::render::RootSignature& signature) {
    signature.AddShaderResourceBufferView(7, ShaderVisibility::All);
    signature.AddShaderResourceBufferView(8, ShaderVisibility::All);
    // Four 32-bit values, the size of TextureConstants (two floats, two int32), matching the count
    // passed to SetRoot32BitConstants.
    signature.AddConstants(4, 9, ShaderVisibility::All);
}

tq::render::GraphicsPipelineDescription SplatPipeline(Blend source, Blend destination, Blend sourceAlpha,
                                                      Blend destinationAlpha, tq::render::LoadAction load) {
    tq::render::GraphicsPipelineDescription description;
    description.mBlendEnable = true;
    description.mSrcBlend = source;
    description.mDestBlend = destination;
    description.mBlendOp = BlendOp::Add;
    description.mSrcBlendAlpha = sourceAlpha;
    description.mDestBlendAlpha = destinationAlpha;
    description.mBlendOpAlpha = BlendOp::Add;
    description.mPrimitiveTopologyType = tq::render::PrimitiveTopologyType::Triangle;
    description.mRenderTargetDescription.mNumRenderTargets = 1;
    description.mRenderTargetDescription.mRenderTargets[0].mLoadAction = load;
    return description;
}

// The first splat and the count the debug settings name. The draw covers every splat whatever
// they say: the release build packs both as 0, which would otherwise draw nothing.
TextureConstants DrawConstants(const tq::DrawInfo& drawInfo, int count) {
    const auto settings = ReadPackedStruct<CommonCpp>(*drawInfo.mPackedParameters, "CommonCpp");
    // In 64 bits: any start a debug slider holds leaves the difference in range.
    const int64_t first = std::min<int64_t>(settings.debug_startSplatIndex, int64_t(count) - 1);
    const int64_t left = int64_t(count) - first;
    // -1 means all the rest: with count 100, first 10 and a requested 500, 90 are drawn.
    const int64_t drawCount = settings.debug_splatsCount == -1 ? left : std::min<int64_t>(settings.debug_splatsCount, left);
    const auto toInt32 = [](int64_t value) {
        // Clamps into int32 range for the 32-bit root constants.
        return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    };
    // The fields are, in order: output size, first splat, draw count.
    return {{float(drawInfo.mOutputWidth), float(drawInfo.mOutputHeight)}, toInt32(first), toInt32(drawCount)};
}

// Records the common part of both splat passes up to the draw.
tq::UniquePtr<tq::render::GraphicsCommandEncoder> BeginSplats(GraphicsPass& pass, tq::render::CommandList& list,
                                                               Buffer& order, Buffer& viewData, int count,
                                                               const tq::DrawInfo& drawInfo,
                                                               tq::render::Texture& target) {
    const TextureConstants constants = DrawConstants(drawInfo, count);
    // The pass yields an encoder and the pipeline matching this target.
    GraphicsPass::Encoding encoding = pass.Begin(list, target);
    tq::render::GraphicsCommandEncoder& encoder = *encoding.encoder;
    encoder.TextureTransitionBarrier(target, kRenderTargetState);
    encoder.SetViewport({0.0f, 0.0f, float(drawInfo.mOutputWidth), float(drawInfo.mOutputHeight), 0.0f, 1.0f});
    encoder.SetScissorRects({0, 0, target.GetDescription().mWidth, target.GetDescription().mHeight});
    // Both buffers are moved to the shader-resource state before being bound as views.
    encoder.BufferTransitionBarrier(order.GetBuffer(), kShaderResourceState);
    encoder.BufferTransitionBarrier(viewData.GetBuffer(), kShaderResourceState);
    encoder.SetRootSignature(pass.GetRootSignature());
    encoder.SetRootShaderResourceBufferView(kOrderParameter, order.GetBuffer(), 0);
    encoder.SetRootShaderResourceBufferView(kViewDataParameter, viewData.GetBuffer(), 0);
    encoder.SetRoot32BitConstants(kConstantsParameter, 4, &constants);
    encoder.SetPipelineState(encoding.pipeline);
    // The encoder is returned still open; the caller records the draw and ends it.
    return std::move(encoding.encoder);
}

}  // namespace

RenderSplatsPass::RenderSplatsPass(tq::render::Device& device)
    : mPass(device, "RenderGaussianSplats", AddSplatParameters,
            SplatPipeline(Blend::InvDestAlpha, Blend::One, Blend::InvDestAlpha, Blend::One,
                          tq::render::LoadAction::Clear)) {}

void RenderSplatsPass::Render(tq::render::CommandList& list, Buffer& order, Buffer& viewData, Buffer& indexBuffer,
                              int count, const tq::DrawInfo& drawInfo, tq::render::Texture& target) {
    auto encoder = BeginSplats(mPass, list, order, viewData, count, drawInfo, target);
    // The Clear was already recorded by Begin, so ending now still leaves a cleared target.
    if (count == 0) {  // the target is still cleared
        encoder->EndEncoding();
        return;
    }
    // The whole index buffer is bound as UInt16; each instance uses indices 0 to 5.
    const auto indexBytes = static_cast<int32_t>(indexBuffer.GetBuffer().GetSize());
    encoder->SetIndexBuffer({&indexBuffer.GetBuffer(), 0, indexBytes, tq::render::IndexFormat::UInt16});
    encoder->DrawIndexedInstanced(tq::render::PrimitiveTopology::TriangleList, 0, 6, 0, count);
    encoder->EndEncoding();
}

RenderSplatsBoxesPass::RenderSplatsBoxesPass(tq::render::Device& device)
    : mPass(device, "RenderGaussianSplatsBoxes", AddSplatParameters,
            SplatPipeline(Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::One, Blend::InvSrcAlpha,
                          tq::render::LoadAction::Load)) {}

void RenderSplatsBoxesPass::Render(tq::render::CommandList& list, Buffer& order, Buffer& viewData, int count,
                                   const tq::DrawInfo& drawInfo, tq::render::Texture& target) {
    auto encoder = BeginSplats(mPass, list, order, viewData, count, drawInfo, target);
    // No count check is made here; 24 line-list vertices per splat are drawn, and count 0 gives
    // zero instances.
    encoder->DrawInstanced(tq::render::PrimitiveTopology::LineList, 0, 24, 0, count);
    encoder->EndEncoding();
}
