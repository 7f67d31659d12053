/*
 * Enumerations of the GPU interface with fixed underlying numbers. Bitwise operators are limited
 * to the two bit-set types, and helpers pack and unpack storage and CPU cache modes inside
 * resource options.
 */
#pragma once

// Value sets of the GPU interface. Every enumerator carries the number the real interface gives
// it: messages print these numbers and callers compare them.

#include <type_traits>

#include "mtl/Types.h"

namespace mtl {

// The numbers are sparse, so an integer cast to this type may match no enumerator, and a switch
// over it must handle unnamed values.
enum class PixelFormat : UInteger {
    Invalid = 0,
    A8Unorm = 1,
    R8Unorm = 10,
    R8Unorm_sRGB = 11,
    R8Snorm = 12,
    R8Uint = 13,
    R8Sint = 14,
    R16Unorm = 20,
    R16Snorm = 22,
    R16Uint = 23,
    R16Sint = 24,
    R16Float = 25,
    R32Uint = 53,
    R32Sint = 54,
    R32Float = 55,
    RG16Unorm = 60,
    RG16Snorm = 62,
    RG16Uint = 63,
    RG16Sint = 64,
    RG16Float = 65,
    RGBA8Unorm = 70,
    RGBA8Unorm_sRGB = 71,
    RGBA8Snorm = 72,
    RGBA8Uint = 73,
    RGBA8Sint = 74,
    BGRA8Unorm = 80,
    BGRA8Unorm_sRGB = 81,
    RG32Uint = 103,
    RG32Sint = 104,
    RG32Float = 105,
    RGBA16Unorm = 110,
    RGBA16Snorm = 112,
    RGBA16Uint = 113,
    RGBA16Sint = 114,
    RGBA16Float = 115,
    RGBA32Uint = 123,
    RGBA32Sint = 124,
    RGBA32Float = 125,
    Depth16Unorm = 250,
    Depth32Float = 252,
    Depth24Unorm_Stencil8 = 255,
    X24_Stencil8 = 262,
};

enum class VertexFormat : UInteger {
    Invalid = 0,
    UChar4 = 3,
    Char4 = 6,
    UChar4Normalized = 9,
    Char4Normalized = 12,
    UShort2 = 13,
    UShort4 = 15,
    Short2 = 16,
    Short4 = 18,
    UShort2Normalized = 19,
    UShort4Normalized = 21,
    Short2Normalized = 22,
    Short4Normalized = 24,
    Half2 = 25,
    Half4 = 27,
    Float = 28,
    Float2 = 29,
    Float3 = 30,
    Float4 = 31,
    Int = 32,
    Int2 = 33,
    Int4 = 35,
    UInt = 36,
    UInt2 = 37,
    UInt4 = 39,
    UChar = 45,
    Char = 46,
    UCharNormalized = 47,
    CharNormalized = 48,
    UShort = 49,
    Short = 50,
    UShortNormalized = 51,
    ShortNormalized = 52,
    Half = 53,
};

enum class TextureType : UInteger {
    Type1D = 0,
    Type1DArray = 1,
    Type2D = 2,
    Type2DArray = 3,
    Type2DMultisample = 4,
    TypeCube = 5,
    TypeCubeArray = 6,
    Type3D = 7,
    Type2DMultisampleArray = 8,
    TypeTextureBuffer = 9,
};

// Bit set.
enum class TextureUsage : UInteger {
    Unknown = 0,
    ShaderRead = 1,
    ShaderWrite = 2,
    RenderTarget = 4,
    PixelFormatView = 16,
};

// These numbers fill bits 4-7 of ResourceOptions, so Managed 1 shifted by 4 gives
// StorageModeManaged 16.
enum class StorageMode : UInteger {
    Shared = 0,
    Managed = 1,
    Private = 2,
    Memoryless = 3,
};

// These numbers fill bits 0-3 of ResourceOptions unshifted.
enum class CPUCacheMode : UInteger {
    DefaultCache = 0,
    WriteCombined = 1,
};

// Bit set: CPU cache mode in bits 0-3, storage mode in bits 4-7, hazard tracking in bits 8-9.
enum class ResourceOptions : UInteger {
    CPUCacheModeDefaultCache = 0,
    CPUCacheModeWriteCombined = 1,
    StorageModeShared = 0,
    StorageModeManaged = 16,
    StorageModePrivate = 32,
    StorageModeMemoryless = 48,
    HazardTrackingModeDefault = 0,
    HazardTrackingModeUntracked = 256,
    HazardTrackingModeTracked = 512,
};

inline constexpr UInteger kResourceCPUCacheModeShift = 0;
inline constexpr UInteger kResourceStorageModeShift = 4;

enum class SamplerMinMagFilter : UInteger {
    Nearest = 0,
    Linear = 1,
};

enum class SamplerMipFilter : UInteger {
    NotMipmapped = 0,
    Nearest = 1,
    Linear = 2,
};

enum class SamplerAddressMode : UInteger {
    ClampToEdge = 0,
    MirrorClampToEdge = 1,
    Repeat = 2,
    MirrorRepeat = 3,
    ClampToZero = 4,
    ClampToBorderColor = 5,
};

// Signed underlying type, unlike most enumerations here.
enum class GPUFamily : Integer {
    Apple1 = 1001,
    Apple2 = 1002,
    Apple3 = 1003,
    Apple4 = 1004,
    Apple5 = 1005,
    Apple6 = 1006,
    Apple7 = 1007,
    Mac1 = 2001,
    Mac2 = 2002,
    Common1 = 3001,
    Common2 = 3002,
    Common3 = 3003,
};

enum class FeatureSet : UInteger {
    macOS_GPUFamily1_v1 = 10000,
    macOS_GPUFamily1_v2 = 10001,
    macOS_GPUFamily1_v3 = 10003,
    macOS_GPUFamily1_v4 = 10004,
    macOS_GPUFamily2_v1 = 10005,
};

// The numbers rise along the lifecycle from NotEnqueued to Completed, with Error last.
enum class CommandBufferStatus : UInteger {
    NotEnqueued = 0,
    Enqueued = 1,
    Committed = 2,
    Scheduled = 3,
    Completed = 4,
    Error = 5,
};

// Codes of a failed command buffer's error.
enum class CommandBufferError : UInteger {
    None = 0,
    Internal = 1,
    Timeout = 2,
    PageFault = 3,
    NotPermitted = 7,
    OutOfMemory = 8,
    InvalidResource = 9,
};

enum class CaptureDestination : Integer {
    DeveloperTools = 1,
    GPUTraceDocument = 2,
};

enum class PrimitiveType : UInteger {
    Point = 0,
    Line = 1,
    LineStrip = 2,
    Triangle = 3,
    TriangleStrip = 4,
};

// Point is 1 here but 0 in PrimitiveType, so the two types must be converted by name, not by
// number.
enum class PrimitiveTopologyClass : UInteger {
    Unspecified = 0,
    Point = 1,
    Line = 2,
    Triangle = 3,
};

// UInt16 indices take 2 bytes each, UInt32 indices 4.
enum class IndexType : UInteger {
    UInt16 = 0,
    UInt32 = 1,
};

enum class BlendFactor : UInteger {
    Zero = 0,
    One = 1,
    SourceColor = 2,
    OneMinusSourceColor = 3,
    SourceAlpha = 4,
    OneMinusSourceAlpha = 5,
    DestinationColor = 6,
    OneMinusDestinationColor = 7,
    DestinationAlpha = 8,
    OneMinusDestinationAlpha = 9,
    SourceAlphaSaturated = 10,
    BlendColor = 11,
    OneMinusBlendColor = 12,
    BlendAlpha = 13,
    OneMinusBlendAlpha = 14,
    Source1Color = 15,
    OneMinusSource1Color = 16,
    Source1Alpha = 17,
    OneMinusSource1Alpha = 18,
};

enum class BlendOperation : UInteger {
    Add = 0,
    Subtract = 1,
    ReverseSubtract = 2,
    Min = 3,
    Max = 4,
};

enum class LoadAction : UInteger {
    DontCare = 0,
    Load = 1,
    Clear = 2,
};

enum class StoreAction : UInteger {
    DontCare = 0,
    Store = 1,
};

enum class CullMode : UInteger {
    None = 0,
    Front = 1,
    Back = 2,
};

enum class Winding : UInteger {
    Clockwise = 0,
    CounterClockwise = 1,
};

enum class TriangleFillMode : UInteger {
    Fill = 0,
    Lines = 1,
};

// Bit operations of the two bit-set enumerations.
template <typename E>
concept BitSetEnum = std::is_same_v<E, TextureUsage> || std::is_same_v<E, ResourceOptions>;

template <BitSetEnum E>
constexpr E operator|(E a, E b) {
    // The result may match no named enumerator; it is still a valid bit set.
    return static_cast<E>(static_cast<UInteger>(a) | static_cast<UInteger>(b));
}

template <BitSetEnum E>
constexpr E operator&(E a, E b) {
    return static_cast<E>(static_cast<UInteger>(a) & static_cast<UInteger>(b));
}

// True when the two sets share a bit. A zero-valued enumerator such as StorageModeShared has no
// bits, so testing for it always gives false.
template <BitSetEnum E>
constexpr bool HasAny(E set, E bits) {
    return (static_cast<UInteger>(set) & static_cast<UInteger>(bits)) != 0;
}

// Storage and CPU cache mode packed into resource options, and back.
constexpr ResourceOptions MakeResourceOptions(StorageMode storage, CPUCacheMode cache) {
    // Shift binds tighter than |. Example: Private 2 and WriteCombined 1 give 2 << 4 | 1 = 33.
    return static_cast<ResourceOptions>(static_cast<UInteger>(storage) << kResourceStorageModeShift |
                                        static_cast<UInteger>(cache) << kResourceCPUCacheModeShift);
}

constexpr StorageMode StorageModeOf(ResourceOptions options) {
    // The 0xF mask drops hazard tracking bits. Example: 545 (Tracked 512 | Private 32 |
    // WriteCombined 1) shifted by 4 is 34, masked is 2, which is Private.
    return static_cast<StorageMode>((static_cast<UInteger>(options) >> kResourceStorageModeShift) & 0xF);
}

constexpr CPUCacheMode CPUCacheModeOf(ResourceOptions options) {
    // The shift is 0, so only the mask acts. Example: 545 & 0xF = 1, which is WriteCombined.
    return static_cast<CPUCacheMode>((static_cast<UInteger>(options) >> kResourceCPUCacheModeShift) & 0xF);
}

}  // namespace mtl
