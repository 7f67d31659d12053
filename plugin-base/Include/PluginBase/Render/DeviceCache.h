#pragma once

#include <array>
#include <unordered_map>

#include "PluginBase/MakeUnique.h"
#include "PluginBase/Render/DescriptorHeap.h"
#include "PluginBase/Render/PipelineState.h"
#include "PluginBase/Render/RenderTypes.h"
#include "PluginBase/Render/RootSignature.h"
#include "PluginBase/Render/ShaderLibrary.h"
#include "PluginBase/Render/Texture.h"

namespace tq {
class CopyFromTextureToBuffer;
}

namespace tq::render {

class Font;

// The application's per-thread cache of a device; the application derives its own from it.
class DeviceCache {
public:
    virtual ~DeviceCache() = default;
};

// GPU objects of the framework's output drawing, made on first need and kept across frames.
// Members are destroyed in reverse order, so the ranges return to their heap first.
class PluginBaseCache {
public:
    using RenderTargets = std::unordered_map<Format, UniquePtr<Texture>>;

    // One full-target conversion pass: library first, pipeline last, so it is destroyed first.
    struct Converter {
        UniquePtr<ShaderLibrary> mShaderLibrary;
        UniquePtr<Shader> mVertexShader;
        UniquePtr<Shader> mPixelShader;
        UniquePtr<DescriptorRange> mTextureRange;
        UniquePtr<RootSignature> mRootSignature;
        UniquePtr<MultiformatGraphicsPipelineState> mPipelineState;
    };

    RenderTargets mOutputRenderTargets;  // "PluginBaseOutputRenderTarget"
    RenderTargets mPluginRenderTargets;  // "PluginBasePluginRenderTarget"
    UniquePtr<DescriptorRange> mPluginRenderTargetRange;  // the target a pass draws into
    UniquePtr<DescriptorRange> mOutputRenderTargetRange;  // the conversion pass's output
    std::array<Converter, 2> mConverters;                 // 0 "None", 1 "Unmultiply"
    UniquePtr<CopyFromTextureToBuffer> mCopyUtil;          // "CopyUtil"
    UniquePtr<Font> mFont;  // "Courier", for the shader-error text; destroyed first
};

class FrameworkCache {
public:
    UniquePtr<PluginBaseCache> mPluginBaseCache;
};

}  // namespace tq::render
