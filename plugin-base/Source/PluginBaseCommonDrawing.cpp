// Tiled drawing into the host's output image: the effect draws each tile on the GPU, a conversion
// pass brings it into the host's channel format (unpremultiplying when asked), a compute copy lays
// it out as the host's rows in a staging buffer, and the staging buffer is read back at the end.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "PluginBase/Exception.h"
#include "PluginBase/ImageDescriptionCheck.h"
#include "PluginBase/PluginBaseCommon.h"
#include "PluginBase/Render/CommandEncoder.h"
#include "PluginBase/Render/Device.h"
#include "PluginBase/RenderUtils/CopyFromTextureToBuffer.h"

namespace tq {
namespace {

using render::Device;
using render::Format;
using render::PluginBaseCache;
using render::Texture;

// The output target's format for a host channel format.
Format GetRGBARenderFormat(ChannelFormat format) {
    switch (format) {
    case ChannelFormat::U8:
        return Format::R8G8B8A8_UNORM;
    case ChannelFormat::U16:
    case ChannelFormat::I16:
        return Format::R16G16B16A16_UNORM;
    case ChannelFormat::F16:
        return Format::R16G16B16A16_FLOAT;
    case ChannelFormat::F32:
        return Format::R32G32B32A32_FLOAT;
    }
    TQ_THROW(1, fmt::format("Failed to get a render format for the channel format of {}", int32_t(format)));
}

// How the staging buffer holds the image. RGBA and ARGB rows with a positive pitch that is a
// multiple of 4 are staged in the host's own layout and read back in one block; any other rows
// (RGB, Alpha, odd or negative pitches) are staged with a word-aligned pitch and read back row
// by row, so the kernels' word writes never need the host's alignment. The image was checked:
// its size fits in the staging's int32 footprint.
struct StagingLayout {
    render::Footprint mFootprint;
    bool mRowByRow = false;
};

StagingLayout MakeStagingLayout(const ImageInfo& image) {
    const bool hostLayout = [&] {
        switch (image.mPixelChannels) {
        case PixelChannels::RGBA:
        case PixelChannels::ARGB:
            return image.mRowBytes > 0 && image.mRowBytes % 4 == 0;
        case PixelChannels::RGB:
        case PixelChannels::Alpha:
            return false;
        }
        TQ_THROW(1, "Unsupported output format");
    }();
    StagingLayout layout;
    layout.mRowByRow = !hostLayout;
    if (image.mWidth == 0 || image.mHeight == 0) {
        return layout;
    }
    const int64_t rowSize = int64_t(image.mWidth) * GetBytesPerPixel(image.mPixelChannels, image.mChannelFormat);
    const int64_t pitch = hostLayout ? image.mRowBytes : (rowSize + 3) / 4 * 4;
    const int64_t size = pitch * image.mHeight;
    layout.mFootprint = {image.mWidth, image.mHeight, int32_t(pitch), int32_t(size)};
    return layout;
}

// One tile of the output: its place in the image and what the effect draws for it.
struct OutputTile {
    int32_t mX0 = 0;
    int32_t mY0 = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    DrawInfo mInfo;
};

struct Tiling {
    int32_t mTargetWidth = 0;  // the size every tile fits in
    int32_t mTargetHeight = 0;
    std::vector<OutputTile> mTiles;
};

// Tiles of at most tile × tile pixels, column by column (rows inner); the last column and row
// take what is left. Each tile's pivot is shifted by its place in the frame. Target row y
// becomes image row y0 + y counted from the first row in memory; the effect draws its pivot row
// last unless that first row is the top one, so below a top-left origin a tile's rows are
// counted from the image's far edge: its pivot moves by what lies beyond it, H - y0 - h.
Tiling SplitIntoTiles(const DrawInfo& info, int32_t tile) {
    const int64_t tilesX = (int64_t(tile) + info.mOutputWidth - 1) / tile;
    const int64_t tilesY = (int64_t(tile) + info.mOutputHeight - 1) / tile;
    Tiling tiling;
    tiling.mTargetWidth = tilesX >= 2 ? tile : info.mOutputWidth;
    tiling.mTargetHeight = tilesY >= 2 ? tile : info.mOutputHeight;
    std::vector<OutputTile>& tiles = tiling.mTiles;
    tiles.reserve(size_t(tilesX * tilesY));
    for (int64_t i = 0; i < tilesX; ++i) {
        for (int64_t j = 0; j < tilesY; ++j) {
            OutputTile& t = tiles.emplace_back();
            t.mX0 = int32_t(i * tile);
            t.mY0 = int32_t(j * tile);
            t.mWidth = i == tilesX - 1 ? info.mOutputWidth - t.mX0 : tile;
            t.mHeight = j == tilesY - 1 ? info.mOutputHeight - t.mY0 : tile;
            t.mInfo = info;
            t.mInfo.mPivotX += t.mX0;
            t.mInfo.mPivotY += info.mNativeOrigin == NativeOrigin::TopLeft
                                   ? t.mY0
                                   : info.mOutputHeight - t.mY0 - t.mHeight;
            t.mInfo.mOutputWidth = t.mWidth;
            t.mInfo.mOutputHeight = t.mHeight;
        }
    }
    return tiling;
}

// The image's pixels inside a render window: columns x0 to x1 - 1 and rows y0 to y1 - 1, counted
// from the image's first pixel in memory. Formed in 64 bits: windows and bounds may reach the
// ends of the int32 range.
struct ImageRegion {
    int32_t mX0 = 0;
    int32_t mY0 = 0;
    int32_t mX1 = 0;
    int32_t mY1 = 0;

    bool IsEmpty() const { return mX0 >= mX1 || mY0 >= mY1; }
    bool Overlaps(const OutputTile& t) const {
        return t.mX0 < mX1 && mX0 < t.mX0 + t.mWidth && t.mY0 < mY1 && mY0 < t.mY0 + t.mHeight;
    }
};

ImageRegion WindowInImage(const ImageInfo& image, const RenderWindow& window) {
    const auto clamp = [](int64_t value, int64_t offset, int32_t size) {
        return int32_t(std::clamp<int64_t>(value - offset, 0, size));
    };
    return {clamp(window.x1, image.mOffsetX, image.mWidth), clamp(window.y1, image.mOffsetY, image.mHeight),
            clamp(window.x2, image.mOffsetX, image.mWidth), clamp(window.y2, image.mOffsetY, image.mHeight)};
}

// Copies the staged pixels inside the region into the host's rows; the whole image goes in one
// block when the staging holds the host's own layout.
void ReadbackIntoImage(CopyFromTextureToBuffer& copy, const StagingLayout& staging, const ImageInfo& image,
                       const ImageRegion& region) {
    const bool whole = region.mX0 == 0 && region.mY0 == 0 && region.mX1 == image.mWidth && region.mY1 == image.mHeight;
    if (whole && !staging.mRowByRow) {
        copy.ReadbackToPtr(staging.mFootprint, image.mData);
        return;
    }
    const int64_t pixelBytes = GetBytesPerPixel(image.mPixelChannels, image.mChannelFormat);
    const int64_t firstByte = region.mX0 * pixelBytes;
    copy.ReadbackRegionToPtr(staging.mFootprint, region.mY0, region.mY1 - region.mY0, firstByte,
                             image.mData + region.mY0 * int64_t(image.mRowBytes) + firstByte, image.mRowBytes,
                             (region.mX1 - region.mX0) * pixelBytes);
}

// The cached target of a format, replaced by a new one when it is smaller than asked.
Texture& GetRenderTarget(PluginBaseCache::RenderTargets& targets, Device& device, const std::string& name,
                         Format format, int32_t width, int32_t height) {
    UniquePtr<Texture>& target = targets[format];
    if (target && target->GetDescription().mWidth >= width && target->GetDescription().mHeight >= height) {
        return *target;
    }
    target.reset();
    render::TextureDescription description;
    description.mTextureType = render::TextureType::Texture2D;
    description.mFormat = format;
    description.mWidth = width;
    description.mHeight = height;
    description.mFlags = render::TextureFlags::RenderTargetShaderResource;
    target = device.CreateTexture(name, description, render::ResourceHeapType::Default, 4);
    return *target;
}

UniquePtr<render::DescriptorRange>& RenderTargetRange(UniquePtr<render::DescriptorRange>& range,
                                                      Device::Context& context) {
    if (!range) {
        range = context.mRenderTargetHeap->GetDescriptorRange(1);
    }
    return range;
}

render::RenderPassDescription OneTargetPass(Texture& target, render::LoadAction load,
                                            render::DescriptorRange& attachments) {
    render::RenderPassDescription pass;
    pass.mNumRenderTargets = 1;
    pass.mRenderTargets[0].mFormat = target.GetDescription().mFormat;
    pass.mRenderTargets[0].mLoadAction = load;
    pass.mWidth = target.GetDescription().mWidth;
    pass.mHeight = target.GetDescription().mHeight;
    pass.mColorAttachments = &attachments;
    return pass;
}

// What draws when the effect has nothing to draw: the target cleared to transparent black.
UniquePtr<render::CommandList> DefaultMainDraw(Device& device, PluginBaseCache& cache, Texture& target) {
    Device::Context& context = device.GetCurrentThreadContext();
    UniquePtr<render::CommandList> list = context.mCommandQueue->CreateCommandList("DefaultMainDraw");
    list->SetDescriptorHeaps(*context.mCbvSrvUavHeap, context.mSamplerHeap.get());
    render::DescriptorRange& range = *RenderTargetRange(cache.mPluginRenderTargetRange, context);
    device.CreateRenderTargetView(range, 0, target);
    list->CreateGraphicsCommandEncoder(OneTargetPass(target, render::LoadAction::Clear, range))->EndEncoding();
    return list;
}

PluginBaseCache::Converter& GetConverter(Device& device, PluginBaseCache& cache, bool unmultiply) {
    PluginBaseCache::Converter& converter = cache.mConverters[unmultiply ? 1 : 0];
    if (converter.mPipelineState) {
        return converter;
    }
    const std::string name = unmultiply ? "Unmultiply" : "None";
    PluginBaseCache::Converter made;
    made.mShaderLibrary = device.CreateShaderLibraryWithName("Convert" + name);
    made.mVertexShader = made.mShaderLibrary->GetShader(render::ShaderType::Vertex);
    made.mPixelShader = made.mShaderLibrary->GetShader(render::ShaderType::Pixel);
    made.mTextureRange = device.GetCurrentThreadContext().mCbvSrvUavHeap->GetDescriptorRange(1);
    made.mRootSignature = device.CreateRootSignature(name);
    made.mRootSignature->AddConstants(2, 0, render::ShaderVisibility::All);
    made.mRootSignature->AddDescriptorTable({{render::DescriptorRangeType::Texture, 1, 0}},
                                            render::ShaderVisibility::Pixel);
    render::GraphicsPipelineDescription description;
    description.mRootSignature = made.mRootSignature.get();
    description.mVertexShader = made.mVertexShader.get();
    description.mPixelShader = made.mPixelShader.get();
    description.mRenderTargetDescription.mNumRenderTargets = 1;
    made.mPipelineState = MakeUnique<render::MultiformatGraphicsPipelineState>(device, name, description);
    converter = std::move(made);
    return converter;
}

// Appends the full-target pass that writes source (plain or unpremultiplied) into target.
void RecordConversion(Device& device, PluginBaseCache& cache, const DrawInfo& info, Texture& source,
                      Texture& target, bool unmultiply, render::CommandList& list) {
    render::DescriptorRange& range = *RenderTargetRange(cache.mOutputRenderTargetRange,
                                                        device.GetCurrentThreadContext());
    device.CreateRenderTargetView(range, 0, target);
    PluginBaseCache::Converter& converter = GetConverter(device, cache, unmultiply);
    auto encoder = list.CreateGraphicsCommandEncoder(OneTargetPass(target, render::LoadAction::DontCare, range));
    encoder->TextureTransitionBarrier(target, 4);
    encoder->TextureTransitionBarrier(source, 3);
    encoder->SetViewport({0.0f, 0.0f, float(info.mOutputWidth), float(info.mOutputHeight), 0.0f, 1.0f});
    encoder->SetScissorRects({0, 0, target.GetDescription().mWidth, target.GetDescription().mHeight});
    encoder->SetRootSignature(*converter.mRootSignature);
    const float size[2] = {float(info.mOutputWidth), float(info.mOutputHeight)};
    encoder->SetRoot32BitConstants(0, 2, size);
    device.CreateTextureView(*converter.mTextureRange, 0, source);
    encoder->SetRootDescriptorTable(1, *converter.mTextureRange, 0);
    encoder->SetPipelineState(converter.mPipelineState->CrateIfRequired(target.GetDescription().mFormat));
    encoder->Draw(render::PrimitiveTopology::TriangleStrip, 0, 4);
    encoder->TextureTransitionBarrier(source, 4);
    encoder->EndEncoding();
}

}  // namespace

void PluginBaseCommon::DrawTiledToOutput(Device& device, const DrawInfo& info, const ImageInfo& image,
                                         const RenderWindow& window) {
    const Format rgbaFormat = GetRGBARenderFormat(image.mChannelFormat);
    CheckImageDescription(image, DescribedImage::Output);
    const StagingLayout staging = MakeStagingLayout(image);
    if (image.mWidth == 0 || image.mHeight == 0) {
        return;
    }
    if (info.mOutputWidth != image.mWidth || info.mOutputHeight != image.mHeight) {
        TQ_THROW(1, fmt::format("The drawing size {} x {} differs from the output image size {} x {}",
                                info.mOutputWidth, info.mOutputHeight, image.mWidth, image.mHeight));
    }
    const ImageRegion region = WindowInImage(image, window);
    if (region.IsEmpty()) {
        return;
    }
    const Format pluginFormat = GetRenderTargetFormat(image.mPixelChannels, image.mChannelFormat);

    const Tiling tiling = SplitIntoTiles(info, device.GetMaxTextureDimension());
    PluginBaseCache& cache = device.GetPluginBaseCache();
    Texture& outputTarget = GetRenderTarget(cache.mOutputRenderTargets, device, "PluginBaseOutputRenderTarget",
                                            rgbaFormat, tiling.mTargetWidth, tiling.mTargetHeight);
    if (!cache.mCopyUtil) {
        cache.mCopyUtil = MakeUnique<CopyFromTextureToBuffer>(device, "CopyUtil");
    }
    CopyFromTextureToBuffer& copy = *cache.mCopyUtil;
    copy.CreateTmpBufferIfRequired(staging.mFootprint);

    render::CommandQueue& queue = *device.GetCurrentThreadContext().mCommandQueue;
    const bool unmultiply = image.mPreMultiplication == PreMultiplication::UnPreMultiplied;
    for (const OutputTile& t : tiling.mTiles) {
        if (!region.Overlaps(t)) {
            continue;
        }
        UniquePtr<render::CommandList> list =
            DrawToRenderTarget(device, t.mInfo, outputTarget, pluginFormat, unmultiply);
        copy.CopyFromTexture(*list, staging.mFootprint, image.mPixelChannels, image.mChannelFormat,
                             image.mColorSpace, t.mX0, t.mY0, outputTarget, 0, 0, t.mWidth, t.mHeight, true, 4);
        queue.ExecuteAndWait(*list);
    }

    UniquePtr<render::CommandList> readback = queue.CreateCommandList("ReadbackPixels");
    copy.PrepareToReadback(*readback);
    queue.ExecuteAndWait(*readback);
    ReadbackIntoImage(copy, staging, image, region);
}

UniquePtr<render::CommandList> PluginBaseCommon::DrawToRenderTarget(Device& device, const DrawInfo& info,
                                                                    Texture& target, Format pluginFormat,
                                                                    bool unmultiply) {
    const bool separate = target.GetDescription().mFormat != pluginFormat || unmultiply;
    PluginBaseCache& cache = device.GetPluginBaseCache();
    Texture& drawTarget = separate ? GetRenderTarget(cache.mPluginRenderTargets, device,
                                                     "PluginBasePluginRenderTarget", pluginFormat,
                                                     target.GetDescription().mWidth, target.GetDescription().mHeight)
                                   : target;
    UniquePtr<render::CommandList> list = Draw(device, info, drawTarget);
    if (!list) {
        list = DefaultMainDraw(device, cache, drawTarget);
    }
    if (separate) {
        RecordConversion(device, cache, info, drawTarget, target, unmultiply, *list);
    }
    return list;
}

UniquePtr<render::CommandList> PluginBaseCommon::DrawWithShaderErrorHandling(Device& device, const DrawInfo& info,
                                                                             Texture& target) {
    return Draw(device, info, target);
}

}  // namespace tq
