/*
 * Converts between the renderer's enums and Metal's. Formats go through one table indexed by the
 * Format value. That table is read forward for pixel and vertex formats and scanned backward to
 * turn a pixel format back into a Format. The other enums map by switch, by a small index table,
 * or by shifting the numeric value into Metal's range. Most conversions throw through TQ_THROW on
 * a value they can't map. Format::Unknown is an exception: it converts to the Invalid formats
 * instead.
 */
#include "PluginBase/Render/Metal/ConstantsMetal.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "PluginBase/Exception.h"

namespace tq::render {
namespace {

using mtl::PixelFormat;
using mtl::VertexFormat;

// One row per format value. Unknown converts to Invalid in both columns; a format without a
// Metal counterpart in a column is marked as missing.
struct FormatRow {
    // When a flag is false the paired value holds an Invalid placeholder, and the lookups check
    // the flag before they read the value.
    bool mHasPixelFormat;
    PixelFormat mPixelFormat;
    bool mHasVertexFormat;
    VertexFormat mVertexFormat;
};

// Each helper sets both flags, so a row can't pair a missing format with a present flag.
constexpr FormatRow Both(PixelFormat pixel, VertexFormat vertex) { return {true, pixel, true, vertex}; }
constexpr FormatRow PixelOnly(PixelFormat pixel) { return {true, pixel, false, VertexFormat::Invalid}; }
constexpr FormatRow VertexOnly(VertexFormat vertex) { return {false, PixelFormat::Invalid, true, vertex}; }

// Row i belongs to the Format whose underlying value is i, so the rows must follow the order of
// Format's declaration, starting with Unknown at 0. A Format value added without a row at its
// position would shift every lookup after it. The trailing comments name the Format for each row.
constexpr std::array<FormatRow, 42> kFormatRows = {
    Both(PixelFormat::Invalid, VertexFormat::Invalid),                 // Unknown
    Both(PixelFormat::RGBA32Float, VertexFormat::Float4),              // R32G32B32A32_FLOAT
    Both(PixelFormat::RGBA32Uint, VertexFormat::UInt4),                // R32G32B32A32_UINT
    Both(PixelFormat::RGBA32Sint, VertexFormat::Int4),                 // R32G32B32A32_SINT
    VertexOnly(VertexFormat::Float3),                                  // R32G32B32_FLOAT
    Both(PixelFormat::RGBA16Float, VertexFormat::Half4),               // R16G16B16A16_FLOAT
    Both(PixelFormat::RGBA16Unorm, VertexFormat::UShort4Normalized),   // R16G16B16A16_UNORM
    Both(PixelFormat::RGBA16Uint, VertexFormat::UShort4),              // R16G16B16A16_UINT
    Both(PixelFormat::RGBA16Snorm, VertexFormat::Short4Normalized),    // R16G16B16A16_SNORM
    Both(PixelFormat::RGBA16Sint, VertexFormat::Short4),               // R16G16B16A16_SINT
    Both(PixelFormat::RG32Float, VertexFormat::Float2),                // R32G32_FLOAT
    Both(PixelFormat::RG32Uint, VertexFormat::UInt2),                  // R32G32_UINT
    Both(PixelFormat::RG32Sint, VertexFormat::Int2),                   // R32G32_SINT
    Both(PixelFormat::RGBA8Unorm, VertexFormat::UChar4Normalized),     // R8G8B8A8_UNORM
    PixelOnly(PixelFormat::RGBA8Unorm_sRGB),                           // R8G8B8A8_UNORM_SRGB
    Both(PixelFormat::RGBA8Uint, VertexFormat::UChar4),                // R8G8B8A8_UINT
    Both(PixelFormat::RGBA8Snorm, VertexFormat::Char4Normalized),      // R8G8B8A8_SNORM
    Both(PixelFormat::RGBA8Sint, VertexFormat::Char4),                 // R8G8B8A8_SINT
    Both(PixelFormat::RG16Float, VertexFormat::Half2),                 // R16G16_FLOAT
    Both(PixelFormat::RG16Unorm, VertexFormat::UShort2Normalized),     // R16G16_UNORM
    Both(PixelFormat::RG16Uint, VertexFormat::UShort2),                // R16G16_UINT
    Both(PixelFormat::RG16Snorm, VertexFormat::Short2Normalized),      // R16G16_SNORM
    Both(PixelFormat::RG16Sint, VertexFormat::Short2),                 // R16G16_SINT
    PixelOnly(PixelFormat::Depth32Float),                              // D32_FLOAT
    Both(PixelFormat::R32Float, VertexFormat::Float),                  // R32_FLOAT
    Both(PixelFormat::R32Uint, VertexFormat::UInt),                    // R32_UINT
    Both(PixelFormat::R32Sint, VertexFormat::Int),                     // R32_SINT
    PixelOnly(PixelFormat::Depth24Unorm_Stencil8),                     // D24_UNORM_S8_UINT
    PixelOnly(PixelFormat::X24_Stencil8),                              // X24_TYPELESS_G8_UINT
    Both(PixelFormat::R16Float, VertexFormat::Half),                   // R16_FLOAT
    PixelOnly(PixelFormat::Depth16Unorm),                              // D16_UNORM
    Both(PixelFormat::R16Unorm, VertexFormat::UShortNormalized),       // R16_UNORM
    Both(PixelFormat::R16Uint, VertexFormat::UShort),                  // R16_UINT
    Both(PixelFormat::R16Snorm, VertexFormat::ShortNormalized),        // R16_SNORM
    Both(PixelFormat::R16Sint, VertexFormat::Short),                   // R16_SINT
    Both(PixelFormat::R8Unorm, VertexFormat::UCharNormalized),         // R8_UNORM
    Both(PixelFormat::R8Uint, VertexFormat::UChar),                    // R8_UINT
    Both(PixelFormat::R8Snorm, VertexFormat::CharNormalized),          // R8_SNORM
    Both(PixelFormat::R8Sint, VertexFormat::Char),                     // R8_SINT
    Both(PixelFormat::A8Unorm, VertexFormat::UCharNormalized),         // A8_UNORM
    PixelOnly(PixelFormat::BGRA8Unorm),                                // B8G8R8A8_UNORM
    PixelOnly(PixelFormat::BGRA8Unorm_sRGB),                           // B8G8R8A8_UNORM_SRGB
};

// Values of 42 and above return null. A negative underlying value converts to a huge size_t and
// fails the same bound check.
const FormatRow* FindFormatRow(Format format) {
    const auto value = static_cast<size_t>(format);
    return value < kFormatRows.size() ? &kFormatRows[value] : nullptr;
}

// Yields the enum's underlying integer, so the value can be printed by fmt and compared with plain
// numbers.
template <typename Enum>
auto Value(Enum value) {
    return static_cast<std::underlying_type_t<Enum>>(value);
}

}  // namespace

PixelFormat GetPixelFormatMetal(Format format) {
    // The table marks this row as vertex-only, so the generic check below would reject it too;
    // this check gives a message that names the format.
    if (format == Format::R32G32B32_FLOAT) {
        TQ_THROW(1, "Format::R32G32B32_FLOAT can't be used as Metal pixel format");
    }
    const auto* row = FindFormatRow(format);
    // Format::Unknown passes this check because its row marks PixelFormat::Invalid as present, so
    // it returns Invalid instead of throwing.
    if (row == nullptr || !row->mHasPixelFormat) {
        TQ_THROW(1, fmt::format("Failed to get the Metal pixel format for the value of {}",
                                static_cast<int>(format)));
    }
    return row->mPixelFormat;
}

VertexFormat GetVertexFormatMetal(Format format) {
    // For example, R8G8B8A8_UNORM gives UChar4Normalized, while D32_FLOAT is pixel-only and
    // throws.
    const auto* row = FindFormatRow(format);
    if (row == nullptr || !row->mHasVertexFormat) {
        TQ_THROW(1, fmt::format("Failed to get the Metal vertex format for the value of {}",
                                static_cast<int>(format)));
    }
    return row->mVertexFormat;
}

Format GetFormatMetal(PixelFormat pixelFormat) {
    // Linear scan in which the first matching row wins. PixelFormat::Invalid maps back to
    // Format::Unknown through row 0. Vertex-only rows are skipped by their flag, so their Invalid
    // placeholder never matches.
    for (size_t value = 0; value < kFormatRows.size(); ++value) {
        const auto& row = kFormatRows[value];
        if (row.mHasPixelFormat && row.mPixelFormat == pixelFormat) {
            return static_cast<Format>(value);
        }
    }
    TQ_THROW(1, fmt::format("Unsupported metal texture format of {}", Value(pixelFormat)));
}

mtl::IndexType GetIndexFormatMetal(IndexFormat format) {
    // There is no default case. Any value outside the two enumerators falls out of the switch and
    // throws.
    switch (format) {
    case IndexFormat::UInt16:
        return mtl::IndexType::UInt16;
    case IndexFormat::UInt32:
        return mtl::IndexType::UInt32;
    }
    TQ_THROW(1, fmt::format("Failed to get the Metal index format for the value of {}", Value(format)));
}

mtl::PrimitiveType GetPrimitiveTypeMetal(PrimitiveTopology topology) {
    const auto value = Value(topology);
    // Accepts the values 1 to 5 and subtracts one, so 1 becomes Metal's 0 and 5 becomes 4. The
    // values 0 and 6 throw. The order of both enums must agree for this shift to hold.
    if (value < 1 || value > 5) {
        TQ_THROW(1, fmt::format("Failed to get the Metal primitive type for the value of {}", value));
    }
    return static_cast<mtl::PrimitiveType>(value - 1);
}

mtl::PrimitiveTopologyClass GetPrimitiveTopologyTypeMetal(PrimitiveTopologyType type) {
    const auto value = Value(type);
    // Accepts the values 0 to 2 and adds one, so 0 becomes Metal's 1 and 2 becomes 3.
    if (value < 0 || value > 2) {
        TQ_THROW(1, fmt::format("Failed to get the Metal primitive topology for the value of {}",
                                value));
    }
    return static_cast<mtl::PrimitiveTopologyClass>(value + 1);
}

mtl::BlendFactor GetBlendFactorMetal(Blend blend) {
    using mtl::BlendFactor;
    // Indexed by the Blend value, so the entries must keep the order of Blend's declaration.
    static constexpr std::array<BlendFactor, 10> kFactors = {
        BlendFactor::Zero,
        BlendFactor::One,
        BlendFactor::SourceColor,
        BlendFactor::OneMinusSourceColor,
        BlendFactor::SourceAlpha,
        BlendFactor::OneMinusSourceAlpha,
        BlendFactor::DestinationAlpha,
        BlendFactor::OneMinusDestinationAlpha,
        BlendFactor::DestinationColor,
        BlendFactor::OneMinusDestinationColor,
    };
    const auto value = Value(blend);
    // With 10 entries, the values 10 and -1 both throw.
    if (value < 0 || value >= static_cast<int32_t>(kFactors.size())) {
        TQ_THROW(1, fmt::format("Failed to get the Metal blend type for the value of {}", value));
    }
    return kFactors[static_cast<size_t>(value)];
}

mtl::BlendOperation GetBlendOperationMetal(BlendOp blendOp) {
    const auto value = Value(blendOp);
    // The values 0 to 4 are cast unchanged, so each BlendOp value must equal its Metal
    // counterpart.
    if (value < 0 || value > 4) {
        TQ_THROW(1, fmt::format("Failed to get the Metal blend operation type for the value of {}",
                                value));
    }
    return static_cast<mtl::BlendOperation>(value);
}

// One SamplerFilter value feeds both this function and GetMipFilterMetal, so min, mag and mip
// filtering share one choice.
mtl::SamplerMinMagFilter GetMinMagFilterMetal(SamplerFilter filter) {
    switch (filter) {
    case SamplerFilter::Nearest:
        return mtl::SamplerMinMagFilter::Nearest;
    case SamplerFilter::Linear:
        return mtl::SamplerMinMagFilter::Linear;
    }
    TQ_THROW(1, fmt::format("Failed to get the Metal min mag filter type for the value of {}",
                            Value(filter)));
}

mtl::SamplerMipFilter GetMipFilterMetal(SamplerFilter filter) {
    switch (filter) {
    case SamplerFilter::Nearest:
        return mtl::SamplerMipFilter::Nearest;
    case SamplerFilter::Linear:
        return mtl::SamplerMipFilter::Linear;
    }
    TQ_THROW(1, fmt::format("Failed to get the Metal mip filter type for the value of {}",
                            Value(filter)));
}

mtl::SamplerAddressMode GetSamplerAddressModeMetal(TextureAddressMode mode) {
    switch (mode) {
    case TextureAddressMode::Wrap:
        return mtl::SamplerAddressMode::Repeat;
    case TextureAddressMode::Mirror:
        return mtl::SamplerAddressMode::MirrorRepeat;
    case TextureAddressMode::Clamp:
        return mtl::SamplerAddressMode::ClampToEdge;
    }
    TQ_THROW(1, fmt::format("Failed to get the Metal sampler address mode for the value of {}",
                            Value(mode)));
}

// A sample count of 2 or more selects multisampling only for 2D textures. 1D ignores the sample
// count, and 3D ignores both the sample count and isArray. For example, Texture2D with isArray
// true and a sample count of 4 gives Type2DMultisampleArray.
mtl::TextureType GetTextureTypeMetal(TextureType type, bool isArray, int sampleCount) {
    using mtl::TextureType;
    switch (type) {
    case render::TextureType::Texture1D:
        return isArray ? TextureType::Type1DArray : TextureType::Type1D;
    case render::TextureType::Texture2D:
        if (sampleCount >= 2) {
            return isArray ? TextureType::Type2DMultisampleArray : TextureType::Type2DMultisample;
        }
        return isArray ? TextureType::Type2DArray : TextureType::Type2D;
    case render::TextureType::Texture3D:
        return TextureType::Type3D;
    }
    TQ_THROW(1, fmt::format("Failed to get the Metal texture type for the value of {}", Value(type)));
}

TextureTypeAndArray GetTextureTypeMetal(mtl::TextureType metalType) {
    using mtl::TextureType;
    // Multisample types collapse to Texture2D, so the sample count is not recovered. Any Metal
    // type not listed here reaches the default case and throws.
    switch (metalType) {
    case TextureType::Type1D:
        return {render::TextureType::Texture1D, false};
    case TextureType::Type1DArray:
        return {render::TextureType::Texture1D, true};
    case TextureType::Type2D:
    case TextureType::Type2DMultisample:
        return {render::TextureType::Texture2D, false};
    case TextureType::Type2DArray:
    case TextureType::Type2DMultisampleArray:
        return {render::TextureType::Texture2D, true};
    case TextureType::Type3D:
        return {render::TextureType::Texture3D, true};
    default:
        break;
    }
    TQ_THROW(1, fmt::format("Unsupported metal texture type {}", Value(metalType)));
}

// Upload gets managed storage and Default gets private storage. GetStorageModeMetal below makes
// the same choice as a storage mode, so the two must stay in step.
mtl::ResourceOptions GetResourceOptionsMetal(ResourceHeapType heapType) {
    switch (heapType) {
    case ResourceHeapType::Default:
        return mtl::ResourceOptions::StorageModePrivate;
    case ResourceHeapType::Upload:
        return mtl::ResourceOptions::StorageModeManaged;
    case ResourceHeapType::Readback:
        TQ_THROW(1, "Texture can't use Readback heap type");
    }
    TQ_THROW(1, fmt::format("Failed to get the Metal texture resource options for the value of {}",
                            Value(heapType)));
}

mtl::StorageMode GetStorageModeMetal(ResourceHeapType heapType) {
    switch (heapType) {
    case ResourceHeapType::Default:
        return mtl::StorageMode::Private;
    case ResourceHeapType::Upload:
        return mtl::StorageMode::Managed;
    case ResourceHeapType::Readback:
        TQ_THROW(1, "Texture can't use Readback heap type");
    }
    TQ_THROW(1, fmt::format("Failed to get the Metal texture storage mode for the value of {}",
                            Value(heapType)));
}

// Switches on the whole numeric value of the flags instead of testing bits. Only the values 0 to 5
// map, and any other value throws.
mtl::TextureUsage GetTextureUsageMetal(TextureFlags flags) {
    using mtl::TextureUsage;
    switch (Value(flags)) {
    case 0:
        return TextureUsage::ShaderRead;
    case 1:
        return TextureUsage::RenderTarget;
    case 2:
        return TextureUsage::RenderTarget | TextureUsage::ShaderRead;
    case 3:
    case 5:
        return TextureUsage::Unknown;
    case 4:
        return TextureUsage::ShaderRead | TextureUsage::ShaderWrite;
    default:
        break;
    }
    TQ_THROW(1, fmt::format("Failed to get the Metal texture usage for the value of {}", Value(flags)));
}

// Returns a single flag chosen by priority: ShaderWrite first, then RenderTarget, then
// ShaderResource. A usage with RenderTarget and ShaderRead therefore comes back as RenderTarget.
// This function never throws.
TextureFlags GetTextureFlagsMetal(mtl::TextureUsage usage) {
    if (mtl::HasAny(usage, mtl::TextureUsage::ShaderWrite)) {
        return TextureFlags::UnorderedAccess;
    }
    if (mtl::HasAny(usage, mtl::TextureUsage::RenderTarget)) {
        return TextureFlags::RenderTarget;
    }
    return TextureFlags::ShaderResource;
}

}  // namespace tq::render
