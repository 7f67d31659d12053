#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "PluginBase/MakeUnique.h"
#include "PluginBase/Render/Device.h"
#include "PluginBase/RenderRecords.h"

namespace tq {

// Bytes of one pixel of a host layout and channel format (RGB U8: 3, RGBA F32: 16, ...).
int64_t GetBytesPerPixel(PixelChannels channels, ChannelFormat format);

// Converts regions of textures on the GPU into a host pixel format, laid out as the host's rows
// in a staging buffer, and reads the staging buffer back into host memory. One instance per
// thread: its descriptor range belongs to the constructing thread's heap.
class CopyFromTextureToBuffer {
public:
    // Destroyed pipeline first, library last.
    struct ComputeShader {
        UniquePtr<render::ShaderLibrary> mShaderLibrary;
        UniquePtr<render::Shader> mComputeShader;
        UniquePtr<render::ComputePipelineState> mComputePipeline;
    };

    CopyFromTextureToBuffer(render::Device& device, std::string name);

    // Makes the staging and read-back buffers, or larger ones, when they cannot hold the footprint.
    void CreateTmpBufferIfRequired(const render::Footprint& footprint);

    // Records the conversion of width × height texels from (srcX, srcY) of the source into the
    // staging buffer at pixel (dstX, dstY) of the footprint's layout. The row pitch and
    // dstX × bytes per pixel must be multiples of 4: the kernels write whole words.
    void CopyFromTexture(render::CommandList& commandList, const render::Footprint& footprint,
                         PixelChannels channels, ChannelFormat format, ColorSpace colorSpace, int dstX,
                         int dstY, render::Texture& source, int srcX, int srcY, int width, int height,
                         bool restoreState, render::TextureState state);

    // The kernel of a pixel format, made on first use and kept.
    const ComputeShader& GetShader(PixelChannels channels, ChannelFormat format, ColorSpace colorSpace);

    // Records the copy of the whole staging buffer into the read-back buffer.
    void PrepareToReadback(render::CommandList& commandList);

    // After the list of PrepareToReadback has run: the footprint's bytes into dst.
    void ReadbackToPtr(const render::Footprint& footprint, void* dst);
    // The same for a part of the rows, row by row: rowSize bytes from byte firstByte of footprint
    // rows firstRow to firstRow + rows - 1, each to dst + y × dstRowBytes (y counted from 0;
    // dstRowBytes may be negative, as host images allow).
    void ReadbackRegionToPtr(const render::Footprint& footprint, int64_t firstRow, int64_t rows, int64_t firstByte,
                             uint8_t* dst, int64_t dstRowBytes, int64_t rowSize);

private:
    render::Device& mDevice;
    std::string mName;
    UniquePtr<render::RootSignature> mRootSignature;
    UniquePtr<render::Buffer> mRWBuffer;
    UniquePtr<render::Buffer> mReadbackBuffer;
    UniquePtr<render::Buffer> mConstantsBuffer;
    UniquePtr<render::DescriptorRange> mDescriptorRange;
    std::unordered_map<std::string, ComputeShader> mKernels;
};

}  // namespace tq
