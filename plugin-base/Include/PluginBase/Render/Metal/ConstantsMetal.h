#pragma once

#include <mtl/Enums.h>

#include "PluginBase/Render/RenderTypes.h"

// Conversions between the GPU interface's value sets and Metal's. Each throws code 1 for a value
// outside its table.
namespace tq::render {

mtl::PixelFormat GetPixelFormatMetal(Format format);
mtl::VertexFormat GetVertexFormatMetal(Format format);
// The inverse of the pixel-format column, for wrapping an existing Metal texture.
Format GetFormatMetal(mtl::PixelFormat pixelFormat);

mtl::IndexType GetIndexFormatMetal(IndexFormat format);
mtl::PrimitiveType GetPrimitiveTypeMetal(PrimitiveTopology topology);
mtl::PrimitiveTopologyClass GetPrimitiveTopologyTypeMetal(PrimitiveTopologyType type);
mtl::BlendFactor GetBlendFactorMetal(Blend blend);
mtl::BlendOperation GetBlendOperationMetal(BlendOp blendOp);

mtl::SamplerMinMagFilter GetMinMagFilterMetal(SamplerFilter filter);
mtl::SamplerMipFilter GetMipFilterMetal(SamplerFilter filter);
mtl::SamplerAddressMode GetSamplerAddressModeMetal(TextureAddressMode mode);

mtl::TextureType GetTextureTypeMetal(TextureType type, bool isArray, int sampleCount);

struct TextureTypeAndArray {
    TextureType mTextureType;
    bool mIsArray;
};
// The inverse rule, for wrapping an existing Metal texture.
TextureTypeAndArray GetTextureTypeMetal(mtl::TextureType metalType);

// Storage of a texture on a heap; a texture cannot live on the read-back heap.
mtl::ResourceOptions GetResourceOptionsMetal(ResourceHeapType heapType);
mtl::StorageMode GetStorageModeMetal(ResourceHeapType heapType);

mtl::TextureUsage GetTextureUsageMetal(TextureFlags flags);
// The inverse rule, for wrapping an existing Metal texture.
TextureFlags GetTextureFlagsMetal(mtl::TextureUsage usage);

}  // namespace tq::render
