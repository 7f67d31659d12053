/*
 * Copies a region of a GPU texture into CPU memory in a chosen pixel layout and channel format.
 * CopyFromTexture records a compute pass that converts texels into a device-local unordered-access
 * buffer at the footprint's row pitch. PrepareToReadback then records a copy of that buffer into a
 * readback buffer. Once the command list has run, ReadbackToPtr or ReadbackRegionToPtr map the
 * readback buffer and copy out of it on several threads. CreateTmpBufferIfRequired must first be
 * called with a footprint at least this large, or CopyFromTexture throws. Compute kernels are
 * built per shader name on first use and cached in mKernels.
 */
#include "PluginBase/RenderUtils/CopyFromTextureToBuffer.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "CopyPrograms.h"
#include "PluginBase/Exception.h"
#include "PluginBase/Render/CommandEncoder.h"

namespace tq {
namespace {

// Indexed by the enumerator's integer value, so the entries follow ChannelFormat's numeric order;
// the layout names follow PixelChannels the same way.
constexpr const char* kFormatNames[] = {"U8", "U16", "I16", "F16", "F32"};
constexpr const char* kLayoutNames[] = {"RGBA", "RGB", "Alpha", "ARGB"};

// The bounds equal the table sizes, 5 and 4, so an index that passes never reads past a table.
bool IsKnown(ChannelFormat format) { return int32_t(format) >= 0 && int32_t(format) < 5; }
bool IsKnown(PixelChannels channels) { return int32_t(channels) >= 0 && int32_t(channels) < 4; }

// "Copy" + format + "S" for sRGB colour (never for Alpha) + layout.
std::string GetDstFormatShaderName(PixelChannels channels, ChannelFormat format, ColorSpace colorSpace) {
    if (!IsKnown(format)) {
        TQ_THROW(1, fmt::format("Unknown ChannelFormat of {}", int32_t(format)));
    }
    // A format at index 3 ("F16") with SRGB and the layout at index 0 ("RGBA") gives
    // "CopyF16SRGBA". A U8 Alpha copy with SRGB gives "CopyU8Alpha".
    std::string name = std::string("Copy") + kFormatNames[int32_t(format)];
    if (colorSpace == ColorSpace::SRGB && channels != PixelChannels::Alpha) {
        name += "S";
    }
    if (!IsKnown(channels)) {
        TQ_THROW(1, fmt::format("Unknown PixelChannels of {}", int32_t(channels)));
    }
    return name + kLayoutNames[int32_t(channels)];
}

// Pixels one kernel thread converts: as many as fill a word with one channel.
int GetNumProccessedPixels(ChannelFormat format) {
    // Each count times the channel size is 4 bytes: 4×1 for U8, 2×2 for the 16-bit formats and 1×4
    // for F32.
    switch (format) {
    case ChannelFormat::U8:
        return 4;
    case ChannelFormat::U16:
    case ChannelFormat::I16:
    case ChannelFormat::F16:
        return 2;
    case ChannelFormat::F32:
        return 1;
    }
    TQ_THROW(1, fmt::format("Unknown ChannelFormat of {}", int32_t(format)));
}

int64_t ChannelBytes(ChannelFormat format) {
    // Any format other than U8 or F32 counts as 2 bytes.
    return format == ChannelFormat::U8 ? 1 : (format == ChannelFormat::F32 ? 4 : 2);
}

int64_t LayoutChannels(PixelChannels channels) {
    // Any layout other than RGB or Alpha, such as RGBA or ARGB, counts as 4 channels.
    return channels == PixelChannels::RGB ? 3 : (channels == PixelChannels::Alpha ? 1 : 4);
}

// A misaligned word write would overwrite the bytes of neighbouring pixels.
void CheckWordAligned(const render::Footprint& footprint, int dstX, int64_t bytesPerPixel) {
    const int64_t columnByte = int64_t(dstX) * bytesPerPixel;
    // RGB U8 is 3 bytes per pixel, so dstX 4 lands on byte 12 and passes, while dstX 5 lands on
    // byte 15 and throws. A non-positive or unaligned row pitch is rejected as well.
    if (footprint.mRowPitch <= 0 || footprint.mRowPitch % 4 != 0 || columnByte % 4 != 0) {
        TQ_THROW(1, fmt::format("Failed to copy into a destination that is not word aligned: row pitch {} "
                                "bytes, column {} at byte {}",
                                footprint.mRowPitch, dstX, columnByte));
    }
}

// For example, 10 and 4 give 3. This holds for non-negative values.
int DivideRoundingUp(int value, int divisor) { return (value + divisor - 1) / divisor; }

// Read-back copies run on several threads: a 4K float image is over 100 MB. Each task copies at
// least this many bytes.
constexpr size_t kCopyGrainBytes = size_t{256} << 10;

void CopyBlock(uint8_t* dst, const uint8_t* src, size_t size) {
    // Each task copies its own subrange at the same offset in both blocks, so no two tasks touch
    // the same bytes.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, size, kCopyGrainBytes), [&](const tbb::blocked_range<size_t>& range) {
        std::memcpy(dst + range.begin(), src + range.begin(), range.size());
    });
}

void CopyRows(uint8_t* dst, int64_t dstPitch, const uint8_t* src, int64_t srcPitch, int64_t rows, size_t rowSize) {
    // Rows per task: a 4096-pixel RGBA F32 row is 65536 bytes, so the grain is 262144 / 65536 = 4
    // rows. Rows wider than 256 KiB get a grain of 1, and a row size of 0 is treated as 1 to avoid
    // dividing by zero.
    const auto grain = int64_t(std::max<size_t>(1, kCopyGrainBytes / std::max<size_t>(rowSize, 1)));
    tbb::parallel_for(tbb::blocked_range<int64_t>(0, rows, grain), [&](const tbb::blocked_range<int64_t>& range) {
        for (int64_t y = range.begin(); y != range.end(); ++y) {
            std::memcpy(dst + y * dstPitch, src + y * srcPitch, rowSize);
        }
    });
}

}  // namespace

int64_t GetBytesPerPixel(PixelChannels channels, ChannelFormat format) {
    // RGB with F16, for example, gives 3 × 2 = 6 bytes.
    return LayoutChannels(channels) * ChannelBytes(format);
}

CopyFromTextureToBuffer::CopyFromTextureToBuffer(render::Device& device, std::string name)
    : mDevice(device), mName(std::move(name)) {
    using render::ShaderVisibility;
    // Root parameters are added in the order the encoder addresses them later: the constant buffer
    // as parameter 0, the one-texture table as 1 and the output buffer as 2.
    mRootSignature = mDevice.CreateRootSignature(mName);
    mRootSignature->AddConstantBufferView(0, ShaderVisibility::All);
    mRootSignature->AddDescriptorTable({{render::DescriptorRangeType::Texture, 1, 0}}, ShaderVisibility::All);
    mRootSignature->AddUnorderedAccessBufferView(1, ShaderVisibility::All);
    // Reserves one descriptor slot, which every copy rewrites with its source texture's view.
    mDescriptorRange = mDevice.GetCurrentThreadContext().mCbvSrvUavHeap->GetDescriptorRange(1);
    // 256 bytes hold the CopyConstants written on each copy.
    mConstantsBuffer = mDevice.CreateBuffer(mName + "Constants", 256, render::ResourceHeapType::Upload, 3,
                                            render::BufferFlags::None);
    mKernels.max_load_factor(1.0f);
}

void CopyFromTextureToBuffer::CreateTmpBufferIfRequired(const render::Footprint& footprint) {
    // The buffers only grow. Each is recreated when absent or smaller than the footprint's total
    // size, and a smaller footprint reuses it. The reset releases the old buffer before the new
    // one is created, so both are never held at once.
    if (!mRWBuffer || mRWBuffer->GetSize() < footprint.mTotalSize) {
        mRWBuffer.reset();
        mRWBuffer = mDevice.CreateBuffer(mName + "RW", footprint.mTotalSize, render::ResourceHeapType::Default, 0,
                                         render::BufferFlags::AllowUnorderedAccess);
    }
    if (!mReadbackBuffer || mReadbackBuffer->GetSize() < footprint.mTotalSize) {
        mReadbackBuffer.reset();
        // Flags 2 is passed through as the callers give it; the Metal buffers ignore flags.
        mReadbackBuffer = mDevice.CreateBuffer(mName + "Readback", footprint.mTotalSize,
                                               render::ResourceHeapType::Readback, 1,
                                               static_cast<render::BufferFlags>(2));
    }
}

void CopyFromTextureToBuffer::CopyFromTexture(render::CommandList& commandList, const render::Footprint& footprint,
                                              PixelChannels channels, ChannelFormat format, ColorSpace colorSpace,
                                              int dstX, int dstY, render::Texture& source, int srcX, int srcY,
                                              int width, int height, bool restoreState,
                                              render::TextureState state) {
    // Everything that can fail is checked before the encoder opens.
    const ComputeShader& kernel = GetShader(channels, format, colorSpace);
    CheckWordAligned(footprint, dstX, GetBytesPerPixel(channels, format));
    if (!mRWBuffer || mRWBuffer->GetSize() < footprint.mTotalSize) {
        TQ_THROW(1, fmt::format("The staging buffer \"{}RW\" cannot hold {} bytes", mName, footprint.mTotalSize));
    }
    // The thread-group width shrinks as each thread handles more pixels: 2 for U8, 4 for the
    // 16-bit formats and 8 for F32.
    const int groupWidth = 8 / GetNumProccessedPixels(format);

    auto encoder = commandList.CreateComputeCommandEncoder();
    encoder->TextureTransitionBarrier(source, 3);
    encoder->BufferTransitionBarrier(*mRWBuffer, 4);

    // Value-initialised, so every field not set below is zero. Offsets, sizes and the pitch are
    // stored unsigned, with the pitch in bytes.
    shaders::CopyConstants constants{};
    constants.size = {uint32_t(width), uint32_t(height)};
    constants.srcOffset = {uint32_t(srcX), uint32_t(srcY)};
    constants.dstOffsetPixels = {uint32_t(dstX), uint32_t(dstY)};
    constants.dstRowPitchBytes = uint32_t(footprint.mRowPitch);
    // Every call rewrites the same bytes at offset 0 of the constants buffer.
    std::memcpy(mConstantsBuffer->Map(0, sizeof constants), &constants, sizeof constants);
    mConstantsBuffer->Unmap();

    encoder->SetPipelineState(*kernel.mComputePipeline);
    encoder->SetRootSignature(*mRootSignature);
    encoder->SetRootConstantBufferView(0, *mConstantsBuffer, 0);
    // The reserved slot receives this call's source view before table 1 is bound.
    mDevice.CreateTextureView(*mDescriptorRange, 0, source);
    encoder->SetRootDescriptorTable(1, *mDescriptorRange, 0);
    encoder->SetRootUnorderedAccessBufferView(2, *mRWBuffer, 0);
    encoder->Dispatch(DivideRoundingUp(width, groupWidth), DivideRoundingUp(height, 8), 1, groupWidth, 8, 1);
    // The caller's texture state is restored only on request. Otherwise the source stays in the
    // state set at the start of the pass.
    if (restoreState) {
        encoder->TextureTransitionBarrier(source, state);
    }
    encoder->EndEncoding();
}

const CopyFromTextureToBuffer::ComputeShader& CopyFromTextureToBuffer::GetShader(PixelChannels channels,
                                                                                  ChannelFormat format,
                                                                                  ColorSpace colorSpace) {
    const std::string name = GetDstFormatShaderName(channels, format, colorSpace);
    // Kernels are cached by shader name, so each name is built once. The returned reference stays
    // valid after later inserts, because unordered_map never moves its elements on rehash.
    if (auto found = mKernels.find(name); found != mKernels.end()) {
        return found->second;
    }
    ComputeShader kernel;
    kernel.mShaderLibrary = mDevice.CreateShaderLibraryWithName(name);
    kernel.mComputeShader = kernel.mShaderLibrary->GetShader(render::ShaderType::Compute);
    // All kernels share the one root signature built in the constructor.
    kernel.mComputePipeline =
        mDevice.CreateComputePipelineState(name, {mRootSignature.get(), kernel.mComputeShader.get(), 0});
    return mKernels.emplace(name, std::move(kernel)).first->second;
}

void CopyFromTextureToBuffer::PrepareToReadback(render::CommandList& commandList) {
    auto encoder = commandList.CreateCopyCommandEncoder();
    // Copies the whole staging buffer into the readback buffer. It has to be recorded after the
    // compute pass that filled it.
    encoder->BufferTransitionBarrier(*mRWBuffer, 2);
    encoder->CopyBuffer(*mReadbackBuffer, *mRWBuffer);
    encoder->EndEncoding();
}

void CopyFromTextureToBuffer::ReadbackToPtr(const render::Footprint& footprint, void* dst) {
    // Copies footprint.mTotalSize bytes, so dst must hold that many. The data is current only
    // after the command list holding PrepareToReadback has completed.
    CopyBlock(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(mReadbackBuffer->Map(0, footprint.mTotalSize)),
              size_t(footprint.mTotalSize));
    mReadbackBuffer->Unmap();
}

void CopyFromTextureToBuffer::ReadbackRegionToPtr(const render::Footprint& footprint, int64_t firstRow,
                                                  int64_t rows, int64_t firstByte, uint8_t* dst,
                                                  int64_t dstRowBytes, int64_t rowSize) {
    const auto* staging = static_cast<const uint8_t*>(mReadbackBuffer->Map(0, footprint.mTotalSize));
    // The source starts at firstRow × pitch + firstByte; with row 2, pitch 4096 and byte 16 that
    // is byte 8208. Each row then advances by the footprint pitch in the source and by dstRowBytes
    // in the destination.
    CopyRows(dst, dstRowBytes, staging + firstRow * footprint.mRowPitch + firstByte, footprint.mRowPitch, rows,
             size_t(rowSize));
    mReadbackBuffer->Unmap();
}

}  // namespace tq
