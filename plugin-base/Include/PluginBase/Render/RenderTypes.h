#pragma once

#include <cstdint>
#include <string_view>

// Value sets of the GPU interface. The numbers are part of the interface: callers pass them as
// literals and formats are written as numbers into the plug-in state.
namespace tq::render {

// Pixel and vertex formats, a subset of the DXGI list kept in its order.
enum class Format : uint8_t {
    Unknown = 0,
    R32G32B32A32_FLOAT = 1,
    R32G32B32A32_UINT = 2,
    R32G32B32A32_SINT = 3,
    R32G32B32_FLOAT = 4,
    R16G16B16A16_FLOAT = 5,
    R16G16B16A16_UNORM = 6,
    R16G16B16A16_UINT = 7,
    R16G16B16A16_SNORM = 8,
    R16G16B16A16_SINT = 9,
    R32G32_FLOAT = 10,
    R32G32_UINT = 11,
    R32G32_SINT = 12,
    R8G8B8A8_UNORM = 13,
    R8G8B8A8_UNORM_SRGB = 14,
    R8G8B8A8_UINT = 15,
    R8G8B8A8_SNORM = 16,
    R8G8B8A8_SINT = 17,
    R16G16_FLOAT = 18,
    R16G16_UNORM = 19,
    R16G16_UINT = 20,
    R16G16_SNORM = 21,
    R16G16_SINT = 22,
    D32_FLOAT = 23,
    R32_FLOAT = 24,
    R32_UINT = 25,
    R32_SINT = 26,
    D24_UNORM_S8_UINT = 27,
    X24_TYPELESS_G8_UINT = 28,
    R16_FLOAT = 29,
    D16_UNORM = 30,
    R16_UNORM = 31,
    R16_UINT = 32,
    R16_SNORM = 33,
    R16_SINT = 34,
    R8_UNORM = 35,
    R8_UINT = 36,
    R8_SNORM = 37,
    R8_SINT = 38,
    A8_UNORM = 39,
    B8G8R8A8_UNORM = 40,
    B8G8R8A8_UNORM_SRGB = 41,
};

enum class IndexFormat : int32_t { UInt16 = 0, UInt32 = 1 };

// Both values select the Metal back end.
enum class GAPI : int32_t { Default = 0, Metal = 1 };

enum class ShaderType : int32_t { Vertex = 0, Pixel = 1, Compute = 2 };

enum class ShaderVisibility : int32_t { All = 0, Vertex = 1, Pixel = 2 };

enum class DescriptorHeapType : int32_t { CBV_SRV_UAV = 0, RTV = 1, Sampler = 3 };

// Ranges 1, 2 and 4 bind buffers, 0 and 3 textures, 5 samplers.
enum class DescriptorRangeType : int32_t {
    Texture = 0,
    ConstantBuffer = 1,
    Buffer = 2,
    UnorderedAccessTexture = 3,
    UnorderedAccessBuffer = 4,
    Sampler = 5,
};

enum class ResourceHeapType : int32_t { Default = 0, Upload = 1, Readback = 2 };

// Flags and states are plain numbers: they are recorded, never validated.
enum class BufferFlags : int32_t { None = 0, AllowUnorderedAccess = 1 };
using BufferState = int32_t;
using TextureState = int32_t;

enum class TextureType : int32_t { Texture1D = 0, Texture2D = 1, Texture3D = 2 };

// 3 and 5 are accepted and give the unspecified usage.
enum class TextureFlags : int32_t {
    ShaderResource = 0,
    RenderTarget = 1,
    RenderTargetShaderResource = 2,
    UnorderedAccess = 4,
};

enum class SamplerFilter : int32_t { Nearest = 0, Linear = 1 };

enum class TextureAddressMode : int32_t { Wrap = 0, Mirror = 1, Clamp = 2 };

enum class Blend : int32_t {
    Zero = 0,
    One = 1,
    SrcColor = 2,
    InvSrcColor = 3,
    SrcAlpha = 4,
    InvSrcAlpha = 5,
    DestAlpha = 6,
    InvDestAlpha = 7,
    DestColor = 8,
    InvDestColor = 9,
};

enum class BlendOp : int32_t { Add = 0, Subtract = 1, RevSubtract = 2, Min = 3, Max = 4 };

enum class PrimitiveTopologyType : int32_t { Point = 0, Line = 1, Triangle = 2 };

// 0 is not a topology.
enum class PrimitiveTopology : int32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
};

struct TextureDescription {
    TextureType mTextureType = TextureType::Texture2D;
    Format mFormat = Format::Unknown;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mDepthOrArraySize = 1;
    bool mIsArray = false;
    int32_t mMipLevels = 1;
    int32_t mSampleCount = 1;
    int32_t mSampleQuality = 0;  // not read by the Metal back end
    TextureFlags mFlags = TextureFlags::ShaderResource;
};

struct TextureSubresource {
    int32_t mMipLevel = 0;
    int32_t mArraySlice = 0;
};

// One subresource laid out in a buffer row after row, without padding.
struct Footprint {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mRowPitch = 0;
    int32_t mTotalSize = 0;
};

struct SamplerDescription {
    SamplerFilter mMinFilter = SamplerFilter::Linear;
    SamplerFilter mMagFilter = SamplerFilter::Linear;
    SamplerFilter mMipFilter = SamplerFilter::Linear;
    int32_t mMaxAnisotropy = 1;
    TextureAddressMode mAddressU = TextureAddressMode::Clamp;
    TextureAddressMode mAddressV = TextureAddressMode::Clamp;
    TextureAddressMode mAddressW = TextureAddressMode::Clamp;
};

// Bytes of one element of the format.
int GetFormatSizeInBytes(Format format);
int GetIndexFormatSizeInBytes(IndexFormat format);

// The footprint of one mip level of a texture, computed in 64 bits; a footprint whose size does
// not fit the 32-bit fields throws, naming the texture.
Footprint GetCopyableFootprint(const TextureDescription& description, int mipLevel,
                               std::string_view textureName);

}  // namespace tq::render
