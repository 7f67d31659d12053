#pragma once

// Read-back copies: a region of a texture converted into a host pixel format (channel format,
// layout, colour space) inside a byte-address buffer that is written by whole 32-bit words.
//
// Thread (gx, gy) converts pixels x = P·gx .. P·gx + P − 1 (those below size.x) of row gy, where
// P pixels of one channel fill a word. The threads of one threadgroup row cover consecutive
// pixels, so the kernel converts each group row as one run: it reads the run's texels at once
// and writes exactly the words the run's threads would write, each thread's words holding its
// existing pixels and, after the row's last pixel, zero bytes up to the end of the word.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <mtl/Half.h>
#include <mtl/KernelContext.h>
#include <mtl/ProgramList.h>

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

// The shading language's clamp, fmin(fmax(x, lo), hi), so NaN becomes lo; written as comparisons,
// which compile to min and max instructions where std::fmin and std::fmax stay library calls.
inline float ShaderClamp(float x, float lo, float hi) {
    const float low = x > lo ? x : lo;  // fmax: NaN gives lo
    return low < hi ? low : hi;
}

// sRGB-encoded to linear, in single precision.
inline float SrgbToLinear(float c) {
    return c > 0.04045f ? std::pow((c + 0.055f) * (1.0f / 1.055f), 2.4f) : c * (1.0f / 12.92f);
}

// Stores channel value c at `out` in the format's encoding, little-endian.
template <CopyFormat F>
inline void StoreChannel(float c, uint8_t* out) {
    if constexpr (F == CopyFormat::U8) {
        *out = uint8_t(uint32_t(ShaderClamp(c * 255.0f + 0.5f, 0.0f, 255.0f)));
    } else if constexpr (F == CopyFormat::U16) {
        const uint16_t v = uint16_t(uint32_t(ShaderClamp(c * 65535.0f + 0.5f, 0.0f, 65535.0f)));
        std::memcpy(out, &v, 2);
    } else if constexpr (F == CopyFormat::I16) {
        const uint16_t v = uint16_t(uint32_t(ShaderClamp(c * 32767.0f + 0.5f, 0.0f, 32767.0f)));
        std::memcpy(out, &v, 2);
    } else if constexpr (F == CopyFormat::F16) {
        const uint16_t v = mtl::FloatToHalf(c);
        std::memcpy(out, &v, 2);
    } else {
        std::memcpy(out, &c, 4);
    }
}

template <CopyFormat F, CopyLayout L, bool Srgb>
inline void StorePixel(glm::vec4 texel, uint8_t* out) {
    if constexpr (Srgb) {
        texel.r = SrgbToLinear(texel.r);
        texel.g = SrgbToLinear(texel.g);
        texel.b = SrgbToLinear(texel.b);
    }
    constexpr uint32_t b = kChannelBytes<F>;
    if constexpr (L == CopyLayout::RGBA || L == CopyLayout::RGB) {
        StoreChannel<F>(texel.r, out);
        StoreChannel<F>(texel.g, out + b);
        StoreChannel<F>(texel.b, out + 2 * b);
        if constexpr (L == CopyLayout::RGBA) StoreChannel<F>(texel.a, out + 3 * b);
    } else if constexpr (L == CopyLayout::Alpha) {
        StoreChannel<F>(texel.a, out);
    } else {
        StoreChannel<F>(texel.a, out);
        StoreChannel<F>(texel.r, out + b);
        StoreChannel<F>(texel.g, out + 2 * b);
        StoreChannel<F>(texel.b, out + 3 * b);
    }
}

// Converts `count` pixels from texel `source` of the texture into the words from byte `dst` on.
template <CopyFormat F, CopyLayout L, bool Srgb>
inline void CopyRun(const mtl::TextureView& texture, glm::uvec2 source, uint32_t count,
                    const mtl::BufferView<uint32_t>& words, uint64_t dst) {
    constexpr uint32_t kPixelBytes = kChannelBytes<F> * kLayoutChannels<L>;
    constexpr uint32_t kChunk = 64;  // pixels; a multiple of every P, so chunks start on words
    std::array<glm::vec4, kChunk> texels;
    std::array<uint32_t, kChunk * 4> packed;
    for (uint32_t done = 0; done < count; done += kChunk) {
        const uint32_t n = std::min(kChunk, count - done);
        texture.ReadRow({source.x + done, source.y}, n, texels.data());
        const uint32_t wordCount = (n * kPixelBytes + 3) / 4;
        packed[wordCount - 1] = 0;  // the bytes after the last pixel
        auto* bytes = reinterpret_cast<uint8_t*>(packed.data());
        for (uint32_t i = 0; i < n; ++i) {
            StorePixel<F, L, Srgb>(texels[i], bytes + i * kPixelBytes);
        }
        const uint64_t firstWord = (dst + uint64_t(done) * kPixelBytes) / 4;
        (void)words[firstWord + wordCount - 1];  // bounds check of the whole run
        std::memcpy(&words[firstWord], packed.data(), size_t(wordCount) * 4);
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
    const uint64_t rowEnd = std::min<uint64_t>(uint64_t(group.y + 1) * threads.y, constants.size.y);
    for (uint64_t y = uint64_t(group.y) * threads.y; y < rowEnd; ++y) {
        const uint64_t dst = (constants.dstOffsetPixels.y + y) * constants.dstRowPitchBytes +
                             (constants.dstOffsetPixels.x + firstX) * kPixelBytes;
        const glm::uvec2 source(constants.srcOffset.x + uint32_t(firstX), constants.srcOffset.y + uint32_t(y));
        CopyRun<F, L, Srgb>(texture, source, count, words, dst);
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
