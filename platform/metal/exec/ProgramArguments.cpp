/*
 * Resolves a program's buffer, texture and sampler arguments, checking each index against its slot
 * count and binding before use. TextureView turns texel positions into bytes with bounds checks,
 * refuses reads and writes the texture's usage does not allow, and samples with nearest or
 * bilinear filtering through the sampler's address modes. Every failure is thrown as an
 * ExecutionError whose message names the argument.
 */
#include "mtl/ProgramArguments.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "exec/TexelCodecs.h"

namespace mtl {

void ThrowUnbound(const char* kind, uint32_t index) {
    throw ExecutionError(fmt::format("{} argument {} is not bound", kind, index));
}

void ThrowOutOfBounds(uint32_t index, size_t element, size_t count) {
    throw ExecutionError(
        fmt::format("out-of-bounds access to element {} of buffer argument {} ({} elements)", element, index, count));
}

void ThrowMisaligned(const BoundBuffer& buffer, size_t alignment) {
    // A buffer without a label is reported as one of inline bytes.
    throw ExecutionError(fmt::format("Buffer \"{}\" bound at offset {} is not aligned to {} bytes",
                                     buffer.label ? *buffer.label : std::string("of inline bytes"), buffer.offset,
                                     alignment));
}

const BoundBuffer& ProgramArguments::BufferArgument(uint32_t index) const {
    // The range check comes first so the array is never indexed past its end; an out-of-range
    // index is reported as unbound.
    if (index >= kMaxBufferArguments || !mArguments->buffers[index].bound) {
        ThrowUnbound("buffer", index);
    }
    return mArguments->buffers[index];
}

TextureView ProgramArguments::Texture(uint32_t index) const {
    if (index >= kMaxTextureArguments || !mArguments->textures[index].bound) {
        ThrowUnbound("texture", index);
    }
    return TextureView(mArguments->textures[index], index);
}

const BoundSampler& ProgramArguments::Sampler(uint32_t index) const {
    if (index >= kMaxSamplerArguments || !mArguments->samplers[index].bound) {
        ThrowUnbound("sampler", index);
    }
    return mArguments->samplers[index];
}

const std::byte* TextureView::Texel(glm::uvec2 position, uint32_t layer) const {
    const BoundTexture& texture = *mTexture;
    // Coordinates are unsigned, so a negative value cast in becomes huge and fails here too.
    if (position.x >= texture.width || position.y >= texture.height || layer >= texture.layers) {
        throw ExecutionError(fmt::format("out-of-bounds access to texel ({}, {}) of layer {} of texture argument {}",
                                         position.x, position.y, layer, mArgument));
    }
    // Layer, row and column offsets add up: texel (3, 2) of layer 0 with rowPitch 256 and 4 bytes
    // per texel is 2·256 + 3·4 = 524 bytes in.
    return texture.data + layer * texture.layerPitch + position.y * texture.rowPitch +
           size_t(position.x) * texture.codec->bytesPerTexel;
}

glm::vec4 TextureView::Read(glm::uvec2 position, uint32_t layer) const {
    if (!mTexture->readable) {
        throw ExecutionError(fmt::format("texture argument {} is read without ShaderRead usage", mArgument));
    }
    glm::vec4 value;
    // The codec decodes one texel into a vec4.
    mTexture->codec->readFloat(Texel(position, layer), &value, 1);
    return value;
}

PixelFormat TextureView::Format() const { return mTexture->codec->format; }

const std::byte* TextureView::RowBytes(glm::uvec2 position, uint32_t count, uint32_t layer) const {
    if (!mTexture->readable) {
        throw ExecutionError(fmt::format("texture argument {} is read without ShaderRead usage", mArgument));
    }
    const std::byte* first = Texel(position, layer);
    // The row's last texel is checked too, so a row running past the width fails before the codec
    // reads it; a count of 0 checks only the first texel, and the end is clamped to UINT32_MAX so
    // the sum cannot wrap back into range.
    Texel({uint32_t(std::min<uint64_t>(uint64_t(position.x) + std::max(count, 1u) - 1, UINT32_MAX)), position.y},
          layer);
    return first;
}

void TextureView::ReadRow(glm::uvec2 position, uint32_t count, glm::vec4* out, uint32_t layer) const {
    // An empty row reads nothing, so neither usage nor bounds are checked.
    if (count == 0) {
        return;
    }
    mTexture->codec->readFloat(RowBytes(position, count, layer), out, count);
}

void TextureView::Write(const glm::vec4& value, glm::uvec2 position, uint32_t layer) const {
    if (!mTexture->writable) {
        throw ExecutionError(fmt::format("texture argument {} is written without ShaderWrite usage", mArgument));
    }
    // Texel returns a const pointer for the read paths; writing through it is allowed once the
    // writable check has passed.
    mTexture->codec->writeFloat(&value, const_cast<std::byte*>(Texel(position, layer)), 1);
}

namespace {

// The texel index an address mode gives for an integer coordinate i of an axis of n texels.
int32_t Address(SamplerAddress mode, int32_t i, int32_t n) {
    // Maps any integer to [0, n): Repeat takes -1 of 4 texels to 3; MirrorRepeat with n = 4 has
    // period 8, so 5 maps to 8 − 1 − 5 = 2; MirrorClampToEdge reflects negatives once (-2 to 1)
    // and then clamps.
    switch (mode) {
        case SamplerAddress::Repeat:
            // C++ % keeps the dividend's sign, so adding n before the second % makes the result
            // non-negative.
            return ((i % n) + n) % n;
        case SamplerAddress::MirrorRepeat: {
            const int32_t period = 2 * n;
            const int32_t m = ((i % period) + period) % period;
            return m < n ? m : period - 1 - m;
        }
        case SamplerAddress::MirrorClampToEdge: {
            const int32_t m = i < 0 ? -1 - i : i;
            return m < n ? m : n - 1;
        }
        case SamplerAddress::ClampToEdge:
        default:
            return i < 0 ? 0 : (i >= n ? n - 1 : i);
    }
}

// A texel-space coordinate made safe to floor and cast: NaN reads as 0 and the rest is clamped
// far outside any texture, where every address mode still gives a valid texel.
float SafeTexelCoordinate(float c) {
    // ±2^30 floors to an int32 with room for bilinear's x0 + 1 and MirrorRepeat's arithmetic
    // without overflow.
    constexpr float kLimit = 1073741824.0f;  // 2^30
    if (std::isnan(c)) {
        return 0.0f;
    }
    return std::clamp(c, -kLimit, kLimit);
}

}  // namespace

glm::vec4 TextureView::Sample(const BoundSampler& sampler, glm::vec2 coordinate, uint32_t layer) const {
    const int32_t width = int32_t(mTexture->width);
    const int32_t height = int32_t(mTexture->height);
    // Normalised coordinates are scaled to texel units, so u = 2.7 is 0.7 of the way across texel
    // 2.
    const float u = SafeTexelCoordinate(coordinate.x * float(width));
    const float v = SafeTexelCoordinate(coordinate.y * float(height));
    auto texel = [&](int32_t x, int32_t y) {
        return Read(glm::uvec2(Address(sampler.address[0], x, width), Address(sampler.address[1], y, height)), layer);
    };
    // Magnification and minification are told apart by nothing here: mip 0 is the only level.
    if (sampler.magFilter == SamplerFilter::Nearest) {
        // Nearest takes the texel containing the point: u = 2.7 reads column 2.
        return texel(int32_t(std::floor(u)), int32_t(std::floor(v)));
    }
    // Shifting by half a texel puts texel centres on integers: u = 2.7 gives x = 2.2, x0 = 2, fx =
    // 0.2, so 0.8 of column 2 and 0.2 of column 3.
    const float x = u - 0.5f;
    const float y = v - 0.5f;
    const int32_t x0 = int32_t(std::floor(x));
    const int32_t y0 = int32_t(std::floor(y));
    const float fx = x - float(x0);
    const float fy = y - float(y0);
    // All four texels go through Read and Address, so the neighbour past an edge wraps, mirrors or
    // clamps by the sampler's mode, and the texture must be readable.
    const glm::vec4 top = texel(x0, y0) * (1.0f - fx) + texel(x0 + 1, y0) * fx;
    const glm::vec4 bottom = texel(x0, y0 + 1) * (1.0f - fx) + texel(x0 + 1, y0 + 1) * fx;
    return top * (1.0f - fy) + bottom * fy;
}

}  // namespace mtl
