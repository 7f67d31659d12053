/*
 * Builds a graphics pass from a shader library name. The constructor loads the library's vertex
 * and pixel shaders, lets the caller fill the root signature, takes one render-target descriptor
 * from the calling thread's heap and creates a pipeline set keyed by target format. Begin picks
 * the pipeline for a target's format, writes the target's view into that descriptor and opens a
 * pass over the whole target.
 */
#include "Nimbrel/GraphicsPass.h"

GraphicsPass::GraphicsPass(tq::render::Device& device, const std::string& name,
                           const std::function<void(tq::render::RootSignature&)>& addParameters,
                           tq::render::GraphicsPipelineDescription description)
    : mDevice(device) {
    mLibrary = device.CreateShaderLibraryWithName(name);
    mVertexShader = mLibrary->GetShader(tq::render::ShaderType::Vertex);
    mPixelShader = mLibrary->GetShader(tq::render::ShaderType::Pixel);
    mRootSignature = device.CreateRootSignature(name);
    // Parameters are added here, before the pipeline set is created from this signature.
    addParameters(*mRootSignature);
    mRenderTargetRange = device.GetCurrentThreadContext().mRenderTargetHeap->GetDescriptorRange(1);
    description.mRootSignature = mRootSignature.get();
    description.mVertexShader = mVertexShader.get();
    description.mPixelShader = mPixelShader.get();
    mPipelineState = tq::MakeUnique<tq::render::MultiformatGraphicsPipelineState>(device, name, description);
}

GraphicsPass::Encoding GraphicsPass::Begin(tq::render::CommandList& list, tq::render::Texture& target) {
    return Begin(mDevice, *mPipelineState, *mRenderTargetRange, list, target);
}

GraphicsPass::Encoding GraphicsPass::Begin(tq::render::Device& device,
                                           tq::render::MultiformatGraphicsPipelineState& pipelines,
                                           tq::render::DescriptorRange& renderTargetRange,
                                           tq::render::CommandList& list, tq::render::Texture& target) {
    const tq::render::TextureDescription& size = target.GetDescription();
    tq::render::GraphicsPipelineState& pipeline = pipelines.CrateIfRequired(size.mFormat);
    // Slot 0 is rewritten on every Begin, so the range only describes the latest target.
    device.CreateRenderTargetView(renderTargetRange, 0, target);
    tq::render::RenderPassDescription pass;
    // Copies the pipeline's render-target settings into the pass, then takes the size from the
    // target so the pass covers all of it.
    static_cast<tq::render::RenderTargetDescription&>(pass) = pipeline.GetDescription().mRenderTargetDescription;
    pass.mWidth = size.mWidth;
    pass.mHeight = size.mHeight;
    pass.mColorAttachments = &renderTargetRange;
    return {pipeline, list.CreateGraphicsCommandEncoder(pass)};
}
