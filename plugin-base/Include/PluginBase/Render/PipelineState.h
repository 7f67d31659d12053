/*
 * Describes graphics and compute pipelines and holds them under a name. Each pipeline-state base
 * copies its description when constructed, so later changes to the caller's description do not
 * reach it. MultiformatGraphicsPipelineState keeps one description and the device it was given.
 * The first time a render-target format is asked for, it makes one graphics pipeline for that
 * format and caches it in a map keyed by format.
 */
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "PluginBase/MakeUnique.h"
#include "PluginBase/Render/CommandEncoder.h"
#include "PluginBase/Render/ObjectWithName.h"
#include "PluginBase/Render/RenderTypes.h"

namespace tq::render {

class Device;
class RootSignature;
class Shader;

// One vertex attribute; the Metal implementation matches attributes by position.
struct InputLayout {
    InputLayout(std::string semanticName, int32_t semanticIndex, Format format, int32_t inputSlot,
                int32_t alignedByteOffset)
        : mSemanticName(std::move(semanticName)),
          mSemanticIndex(semanticIndex),
          mFormat(format),
          mInputSlot(inputSlot),
          mAlignedByteOffset(alignedByteOffset) {}

    std::string mSemanticName;
    int32_t mSemanticIndex;
    Format mFormat;
    int32_t mInputSlot;
    int32_t mAlignedByteOffset;
};

struct GraphicsPipelineDescription {
    std::vector<InputLayout> mInputLayout;
    // The root signature and shaders are held by plain pointer, so copying the description copies
    // only the pointers. Those objects are shared, not owned, and must outlive any pipeline state
    // built from the description.
    RootSignature* mRootSignature = nullptr;
    Shader* mVertexShader = nullptr;
    Shader* mPixelShader = nullptr;
    bool mBlendEnable = false;
    // With these defaults the result is source times one plus destination times zero, so blending
    // writes the source unchanged.
    Blend mSrcBlend = Blend::One;
    Blend mDestBlend = Blend::Zero;
    BlendOp mBlendOp = BlendOp::Add;
    Blend mSrcBlendAlpha = Blend::One;
    Blend mDestBlendAlpha = Blend::Zero;
    BlendOp mBlendOpAlpha = BlendOp::Add;
    int32_t mFillMode = 0;          // 0 solid, 1 lines
    int32_t mCullMode = 0;          // 0 none, 1 front faces, 2 back faces
    int32_t mFrontFaceWinding = 0;  // 0 clockwise, 1 counter-clockwise
    PrimitiveTopologyType mPrimitiveTopologyType = PrimitiveTopologyType::Triangle;
    RenderTargetDescription mRenderTargetDescription;
};

struct ComputePipelineDescription {
    RootSignature* mRootSignature = nullptr;
    Shader* mComputeShader = nullptr;
    int32_t mMaxThreadsPerThreadgroup = 0;  // 0 or less: the device's limit
};

class GraphicsPipelineState : public ObjectWithName {
public:
    GraphicsPipelineState(const std::string& name, const GraphicsPipelineDescription& description)
        : ObjectWithName(name), mDescription(description) {}

    const GraphicsPipelineDescription& GetDescription() const noexcept { return mDescription; }

private:
    GraphicsPipelineDescription mDescription;
};

class ComputePipelineState : public ObjectWithName {
public:
    ComputePipelineState(const std::string& name, const ComputePipelineDescription& description)
        : ObjectWithName(name), mDescription(description) {}

    const ComputePipelineDescription& GetDescription() const noexcept { return mDescription; }

private:
    ComputePipelineDescription mDescription;
};

// One description, one pipeline per render-target format, made when first asked for.
class MultiformatGraphicsPipelineState {
public:
    MultiformatGraphicsPipelineState(Device& device, const std::string& name,
                                     const GraphicsPipelineDescription& description);

    // The pipeline for the format, made on first use as "{name}_{format number}"; nothing is
    // kept when making it throws.
    GraphicsPipelineState& CrateIfRequired(Format format);

private:
    Device& mDevice;
    // The prefix of each pipeline's name: a name of "blur" with R8G8B8A8_UNORM (13) gives
    // "blur_13".
    std::string mName;
    GraphicsPipelineDescription mDescription;
    // Values sit behind pointers, so a reference returned by CrateIfRequired stays valid when
    // later insertions rehash the map.
    std::unordered_map<Format, UniquePtr<GraphicsPipelineState>> mPipelineStates;
};

}  // namespace tq::render
