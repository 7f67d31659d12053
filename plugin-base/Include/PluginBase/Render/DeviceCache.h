#pragma once

#include <unordered_map>

#include "PluginBase/MakeUnique.h"
#include "PluginBase/Render/DescriptorHeap.h"
#include "PluginBase/Render/RenderTypes.h"
#include "PluginBase/Render/Texture.h"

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

    RenderTargets mOutputRenderTargets;  // "PluginBaseOutputRenderTarget"
    RenderTargets mPluginRenderTargets;  // "PluginBasePluginRenderTarget"
    UniquePtr<DescriptorRange> mPluginRenderTargetRange;
    UniquePtr<DescriptorRange> mOutputRenderTargetRange;
    UniquePtr<Font> mFont;  // "Courier", for the shader-error text
};

class FrameworkCache {
public:
    UniquePtr<PluginBaseCache> mPluginBaseCache;
};

}  // namespace tq::render
