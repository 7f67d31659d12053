#pragma once

#include <functional>
#include <string>

#include "PluginBase/MakeUnique.h"
#include "PluginBase/Render/CommandEncoder.h"
#include "PluginBase/Render/Device.h"
#include "PluginBase/Render/PipelineState.h"

// What each of the renderer's graphics passes holds, in this order: the device, the library of
// the pass's name with its vertex and pixel shaders, the root signature and the pipelines (one
// per target format, all of that name), and one render-target descriptor of the constructing
// thread's context for the target's view.
class GraphicsPass {
public:
    // `addParameters` fills the root signature; the description's root signature and shaders are
    // set here.
    GraphicsPass(tq::render::Device& device, const std::string& name,
                 const std::function<void(tq::render::RootSignature&)>& addParameters,
                 tq::render::GraphicsPipelineDescription description);
    GraphicsPass(const GraphicsPass&) = delete;
    GraphicsPass& operator=(const GraphicsPass&) = delete;

    tq::render::Device& GetDevice() const noexcept { return mDevice; }
    tq::render::RootSignature& GetRootSignature() const noexcept { return *mRootSignature; }

    // Takes the pipeline for the target's format and writes the target's view into the pass's
    // render-target descriptor; then begins the pass over the whole target.
    struct Encoding {
        tq::render::GraphicsPipelineState& pipeline;
        tq::UniquePtr<tq::render::GraphicsCommandEncoder> encoder;
    };
    Encoding Begin(tq::render::CommandList& list, tq::render::Texture& target);
    // The same with the pipelines and the one-descriptor range given.
    static Encoding Begin(tq::render::Device& device, tq::render::MultiformatGraphicsPipelineState& pipelines,
                          tq::render::DescriptorRange& renderTargetRange, tq::render::CommandList& list,
                          tq::render::Texture& target);

private:
    tq::render::Device& mDevice;
    tq::UniquePtr<tq::render::ShaderLibrary> mLibrary;
    tq::UniquePtr<tq::render::Shader> mVertexShader;
    tq::UniquePtr<tq::render::Shader> mPixelShader;
    tq::UniquePtr<tq::render::RootSignature> mRootSignature;
    tq::UniquePtr<tq::render::MultiformatGraphicsPipelineState> mPipelineState;
    tq::UniquePtr<tq::render::DescriptorRange> mRenderTargetRange;
};
