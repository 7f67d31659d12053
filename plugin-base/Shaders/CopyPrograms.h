#pragma once

// Read-back copies: a region of a texture converted into a host pixel format (channel format,
// layout, colour space) inside a byte-address buffer that is written by whole 32-bit words.
//
// Thread (gx, gy) converts pixels x = P·gx .. P·gx + P − 1 (those below size.x) of row gy, where
// P pixels of one channel fill a word. The threads of one threadgroup row cover consecutive
// pixels, so the kernel converts each group row as one run: it reads the run's texels at once
// and writes exactly the words the run's threads would write, each thread's words holding its
// existing pixels and, after the row's last pixel, zero bytes up to the end of the word.
//
// Where decoding a texel and encoding it again gives back its stored bytes (RGBA8Unorm texels to
// U8 RGBA, RGBA16Unorm to U16 RGBA, RGBA32Float to F32 RGBA, all linear), the run's bytes are
// moved as they are: quantising k / 255 or k / 65535 returns k for every k, and F32 stores the
// bits it reads.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <mtl/Half.h>
#include <mtl/KernelContext.h>
#include <mtl/ProgramList.h>

#include "ShaderMath.h"

namespace tq::shaders {

enum class CopyFormat { U8, U16, I16, F16, F32 };
enum class CopyLayout { RGBA, RGB, Alpha, ARGB };

// The constants block of one copy (buffer argument 0).
struct CopyConstants {
    glm::uvec2 size;
    glm::uvec2 srcOffset;
    glm::uvec2 dstOffsetPixels;
    uint32_t dstRowPitchBytes;
};
static_assert(sizeof(CopyConstants) == 28);

template <CopyFormat F>
constexpr uint32_t kChannelBytes = F == CopyFormat::U8 ? 1 : (F == CopyFormat::F32 ? 4 : 2);

template <CopyLayout L>
constexpr uint32_t kLayoutChannels = L == CopyLayout::RGB ? 3 : (L == CopyLayout::Alpha ? 1 : 4);

// sRGB-encoded to linear, in single precision.
inline float SrgbToLinear(float c) {
    return c > 0.04045f ? std::pow((c + 0.055f) * (1.0f / 1.055f), 2.4f) : c * (1.0f / 12.92f);
}

// The stored encoding of one channel: unorm and snorm integers, half bits, float.
template <CopyFormat F>
using StoredChannel =
    std::conditional_t<F == CopyFormat::U8, uint8_t, std::conditional_t<F == CopyFormat::F32, float, uint16_t>>;

// Integer channels: the unsigned integer part of clamp(c × max + 0.5, 0, max); the value is below
// 2^16, so the signed conversion gives the same integer and vectorises.
template <typename T, uint32_t Max>
inline void QuantiseToInteger(const float* values, uint32_t count, T* out) {
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = T(int32_t(ShaderClamp(values[i] * float(Max) + 0.5f, 0.0f, float(Max))));
    }
}

// Stores `count` channel values in the format's encoding (not F32, whose values are their bits).
template <CopyFormat F>
inline void QuantiseChannels(const float* values, uint32_t count, StoredChannel<F>* out) {
    if constexpr (F == CopyFormat::U8) {
        QuantiseToInteger<uint8_t, 255>(values, count, out);
    } else if constexpr (F == CopyFormat::U16) {
        QuantiseToInteger<uint16_t, 65535>(values, count, out);
    } else if constexpr (F == CopyFormat::I16) {
        QuantiseToInteger<uint16_t, 32767>(values, count, out);  // negative values become 0
    } else {
        static_assert(F == CopyFormat::F16, "F32 values are stored as they are");
        mtl::FloatsToHalves(values, out, count);
    }
}

// The texel channel (r, g, b, a = 0 .. 3) of each stored channel, in layout order.
template <CopyLayout L>
constexpr std::array<uint32_t, kLayoutChannels<L>> kChannelOrder = [] {
    if constexpr (L == CopyLayout::RGBA) return std::array<uint32_t, 4>{0, 1, 2, 3};
    else if constexpr (L == CopyLayout::RGB) return std::array<uint32_t, 3>{0, 1, 2};
    else if constexpr (L == CopyLayout::Alpha) return std::array<uint32_t, 1>{3};
    else return std::array<uint32_t, 4>{3, 0, 1, 2};
}();

// Gathers the channels of `count` texels in layout order (the colour decoded for the "S" variants).
template <CopyLayout L, bool Srgb>
inline void GatherChannels(const glm::vec4* texels, uint32_t count, float* out) {
    constexpr uint32_t kChannels = kLayoutChannels<L>;
    for (uint32_t i = 0; i < count; ++i) {
        glm::vec4 texel = texels[i];
        if constexpr (Srgb) {
            texel = glm::vec4(SrgbToLinear(texel.r), SrgbToLinear(texel.g), SrgbToLinear(texel.b), texel.a);
        }
        for (uint32_t c = 0; c < kChannels; ++c) {
            out[kChannels * i + c] = texel[int(kChannelOrder<L>[c])];
        }
    }
}

// Converts `count` pixels from texel `source` of the texture into the words from byte `dst` on.
// Each chunk is read as one row, gathered into a stream of channels in layout order (RGBA texels
// already are one), encoded, and written as whole words.
template <CopyFormat F, CopyLayout L, bool Srgb>
inline void CopyRun(const mtl::TextureView& texture, glm::uvec2 source, uint32_t count,
                    const mtl::BufferView<uint32_t>& words, uint64_t dst) {
    using Stored = StoredChannel<F>;
    constexpr uint32_t kChannels = kLayoutChannels<L>;
    constexpr uint32_t kChunk = 64;  // pixels; a multiple of every P, so chunks start on words
    constexpr uint32_t kPerWord = 4 / sizeof(Stored);
    constexpr bool kTexelOrder = L == CopyLayout::RGBA && !Srgb;
    constexpr bool kFloatBits = F == CopyFormat::F32;  // the stream is its own encoding
    static_assert(sizeof(glm::vec4) == 4 * sizeof(float));

    std::array<glm::vec4, kChunk> texels;
    std::array<float, kTexelOrder ? 1 : kChunk * kChannels> gathered;
    std::array<Stored, kFloatBits ? 1 : kChunk * kChannels + kPerWord> encoded;
    for (uint32_t done = 0; done < count; done += kChunk) {
        const uint32_t n = std::min(kChunk, count - done);
        texture.ReadRow({source.x + done, source.y}, n, texels.data());
        const float* channels = &texels[0].x;
        if constexpr (!kTexelOrder) {
            GatherChannels<L, Srgb>(texels.data(), n, gathered.data());
            channels = gathered.data();
        }
        const uint32_t values = n * kChannels;
        const uint32_t wordCount = (values + kPerWord - 1) / kPerWord;
        const void* run = channels;
        if constexpr (!kFloatBits) {
            // The bytes after the last pixel, up to the end of its word, are zero.
            std::fill(encoded.begin() + values, encoded.begin() + wordCount * kPerWord, Stored(0));
            QuantiseChannels<F>(channels, values, encoded.data());
            run = encoded.data();
        }
        const uint64_t firstWord = (dst + uint64_t(done) * kChannels * sizeof(Stored)) / 4;
        (void)words[firstWord + wordCount - 1];  // bounds check of the whole run
        std::memcpy(&words[firstWord], run, size_t(wordCount) * 4);
    }
}

// The texel format whose stored bytes are already the host's, if the format and layout have one.
template <CopyFormat F, CopyLayout L, bool Srgb>
constexpr mtl::PixelFormat kSameBytesFormat = L != CopyLayout::RGBA || Srgb ? mtl::PixelFormat::Invalid
                                              : F == CopyFormat::U8         ? mtl::PixelFormat::RGBA8Unorm
                                              : F == CopyFormat::U16        ? mtl::PixelFormat::RGBA16Unorm
                                              : F == CopyFormat::F32        ? mtl::PixelFormat::RGBA32Float
                                                                            : mtl::PixelFormat::Invalid;

// Moves `count` texels of each of `rows` rows from `source` on, as they are stored, into the words
// of the rows from byte `dst` on, `pitch` bytes apart.
inline void MoveRows(const mtl::TextureView& texture, glm::uvec2 source, uint32_t count, uint32_t rows,
                     uint64_t pixelBytes, const mtl::BufferView<uint32_t>& words, uint64_t dst, uint64_t pitch) {
    const uint64_t rowWords = count * pixelBytes / 4;
    const uint64_t lastRow = dst + (rows - 1) * pitch;
    (void)words[dst / 4];  // bounds checks of the first and last rows hold for those between
    (void)words[lastRow / 4 + rowWords - 1];
    const std::byte* texels = texture.RowBytes(source, count);
    texture.RowBytes({source.x, source.y + rows - 1}, count);
    for (uint32_t r = 0; r < rows; ++r) {
        std::memcpy(&words[(dst + r * pitch) / 4], texels + r * texture.RowPitch(), size_t(rowWords) * 4);
    }
}

template <CopyFormat F, CopyLayout L, bool Srgb>
void CopyKernel(const mtl::KernelContext& context) {
    constexpr uint32_t kPixelsPerThread = 4 / kChannelBytes<F>;
    constexpr uint64_t kPixelBytes = kChannelBytes<F> * kLayoutChannels<L>;
    const CopyConstants& constants = context.Constants<CopyConstants>(0);
    const mtl::TextureView texture = context.Texture(0);
    const auto words = context.Buffer<uint32_t>(1);
    const glm::uvec3 group = context.ThreadgroupPosition();
    const glm::uvec3 threads = context.ThreadsPerThreadgroup();

    const uint64_t firstX = uint64_t(group.x) * threads.x * kPixelsPerThread;
    if (firstX >= constants.size.x) {
        return;
    }
    const auto count = uint32_t(std::min<uint64_t>(uint64_t(threads.x) * kPixelsPerThread, constants.size.x - firstX));
    const uint64_t rowStart = uint64_t(group.y) * threads.y;
    const uint64_t rowEnd = std::min<uint64_t>(rowStart + threads.y, constants.size.y);
    const auto destination = [&](uint64_t y) {
        return (constants.dstOffsetPixels.y + y) * constants.dstRowPitchBytes +
               (constants.dstOffsetPixels.x + firstX) * kPixelBytes;
    };
    const auto source = [&](uint64_t y) {
        return glm::uvec2(constants.srcOffset.x + uint32_t(firstX), constants.srcOffset.y + uint32_t(y));
    };
    constexpr mtl::PixelFormat kSameBytes = kSameBytesFormat<F, L, Srgb>;
    if (kSameBytes != mtl::PixelFormat::Invalid && texture.Format() == kSameBytes && rowStart < rowEnd) {
        MoveRows(texture, source(rowStart), count, uint32_t(rowEnd - rowStart), kPixelBytes, words,
                 destination(rowStart), constants.dstRowPitchBytes);
        return;
    }
    for (uint64_t y = rowStart; y < rowEnd; ++y) {
        CopyRun<F, L, Srgb>(texture, source(y), count, words, destination(y));
    }
}

// One format's seven libraries: "Copy" + format + variant, entries "CSCopy" + variant.
#define TQ_COPY_LIBRARY(FORMAT, VARIANT, LAYOUT, SRGB)                                            \
    mtl::ProgramLibrary {                                                                          \
        "Copy" #FORMAT #VARIANT, {}, {}, {                                                         \
            "CSCopy" #VARIANT, mtl::Kernel(&CopyKernel<CopyFormat::FORMAT, CopyLayout::LAYOUT, SRGB>) \
        }                                                                                          \
    }
#define TQ_COPY_LIBRARIES(FORMAT)                                                                  \
    TQ_COPY_LIBRARY(FORMAT, RGBA, RGBA, false), TQ_COPY_LIBRARY(FORMAT, SRGBA, RGBA, true),        \
        TQ_COPY_LIBRARY(FORMAT, RGB, RGB, false), TQ_COPY_LIBRARY(FORMAT, SRGB, RGB, true),        \
        TQ_COPY_LIBRARY(FORMAT, Alpha, Alpha, false), TQ_COPY_LIBRARY(FORMAT, ARGB, ARGB, false),  \
        TQ_COPY_LIBRARY(FORMAT, SARGB, ARGB, true)

// The 35 copy libraries, formats U8, U16, I16, F16, F32 in that order.
inline constexpr std::array<mtl::ProgramLibrary, 35> kCopyPrograms{
    TQ_COPY_LIBRARIES(U8), TQ_COPY_LIBRARIES(U16), TQ_COPY_LIBRARIES(I16),
    TQ_COPY_LIBRARIES(F16), TQ_COPY_LIBRARIES(F32),
};

#undef TQ_COPY_LIBRARIES
#undef TQ_COPY_LIBRARY

}  // namespace tq::shaders
