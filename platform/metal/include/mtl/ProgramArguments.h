#pragma once

// What a GPU program sees of its arguments: bounds-checked typed views of the bound buffers,
// inline bytes, textures and samplers. A view that is misused throws mtl::ExecutionError, which
// the executor turns into the command buffer's error status.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "mtl/Enums.h"

namespace mtl {

namespace exec {
struct TexelCodec;
}

// A failed command: the message names the argument; the executor adds command and program.
class ExecutionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr uint32_t kMaxBufferArguments = 31;
inline constexpr uint32_t kMaxTextureArguments = 31;
inline constexpr uint32_t kMaxSamplerArguments = 16;

// One buffer argument as bound for a command: memory from the bound offset to the buffer's end.
struct BoundBuffer {
    std::byte* data = nullptr;
    size_t size = 0;
    bool bound = false;
    size_t offset = 0;                   // within the buffer; 0 for inline bytes
    const std::string* label = nullptr;  // the buffer's; null for inline bytes
};

[[noreturn]] void ThrowUnbound(const char* kind, uint32_t index);
[[noreturn]] void ThrowOutOfBounds(uint32_t index, size_t element, size_t count);
[[noreturn]] void ThrowMisaligned(const BoundBuffer& buffer, size_t alignment);

// Mip level 0 of a bound texture, every layer.
struct BoundTexture {
    std::byte* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t layers = 0;
    size_t rowPitch = 0;
    size_t layerPitch = 0;
    const exec::TexelCodec* codec = nullptr;
    bool readable = false;
    bool writable = false;
    bool bound = false;
};

enum class SamplerFilter : uint8_t { Nearest = 0, Linear = 1 };
// Numbered as Metal's address modes.
enum class SamplerAddress : uint8_t { ClampToEdge = 0, MirrorClampToEdge = 1, Repeat = 2, MirrorRepeat = 3 };

struct BoundSampler {
    SamplerFilter minFilter = SamplerFilter::Nearest;
    SamplerFilter magFilter = SamplerFilter::Nearest;
    std::array<SamplerAddress, 3> address{};
    bool bound = false;
};

// All arguments of one stage, resolved to memory when the command runs.
struct BoundArguments {
    std::array<BoundBuffer, kMaxBufferArguments> buffers{};
    std::array<BoundTexture, kMaxTextureArguments> textures{};
    std::array<BoundSampler, kMaxSamplerArguments> samplers{};
};

template <typename T>
class BufferView {
    static_assert(std::is_trivially_copyable_v<T>, "GPU buffers hold plain data");

public:
    BufferView(T* data, size_t count, uint32_t argument) : mData(data), mCount(count), mArgument(argument) {}

    size_t size() const { return mCount; }

    T& operator[](size_t element) const {
        if (element >= mCount) {
            ThrowOutOfBounds(mArgument, element, mCount);
        }
        return mData[element];
    }

    // Device atomics: the element is shared by every thread of the dispatch.
    T AtomicAdd(size_t element, T value) const {
        return std::atomic_ref<T>((*this)[element]).fetch_add(value, std::memory_order_relaxed);
    }

private:
    T* mData;
    size_t mCount;
    uint32_t mArgument;
};

class TextureView {
public:
    TextureView(const BoundTexture& texture, uint32_t argument) : mTexture(&texture), mArgument(argument) {}

    uint32_t Width() const { return mTexture->width; }
    uint32_t Height() const { return mTexture->height; }
    uint32_t Layers() const { return mTexture->layers; }
    PixelFormat Format() const;

    // The exact texel of mip 0 and the given layer.
    glm::vec4 Read(glm::uvec2 position, uint32_t layer = 0) const;
    // The exact texels position .. position + (count - 1, 0) of a row, as one wide load.
    void ReadRow(glm::uvec2 position, uint32_t count, glm::vec4* out, uint32_t layer = 0) const;
    // The stored bytes of the same texels, for a program that moves texels whose format it knows
    // without decoding them; rows of a layer lie RowPitch() bytes apart.
    const std::byte* RowBytes(glm::uvec2 position, uint32_t count, uint32_t layer = 0) const;
    size_t RowPitch() const { return mTexture->rowPitch; }
    void Write(const glm::vec4& value, glm::uvec2 position, uint32_t layer = 0) const;
    // Normalised coordinates with the sampler's filter and address modes, mip 0.
    glm::vec4 Sample(const BoundSampler& sampler, glm::vec2 coordinate, uint32_t layer = 0) const;

private:
    const std::byte* Texel(glm::uvec2 position, uint32_t layer) const;

    const BoundTexture* mTexture;
    uint32_t mArgument;
};

// The arguments of one stage of one command, as a program reads them.
class ProgramArguments {
public:
    explicit ProgramArguments(const BoundArguments& arguments) : mArguments(&arguments) {}

    // Elements of T must lie on T's alignment, as Metal requires of a bound offset.
    template <typename T>
    BufferView<T> Buffer(uint32_t index) const {
        const BoundBuffer& buffer = BufferArgument(index);
        if (reinterpret_cast<std::uintptr_t>(buffer.data) % alignof(T) != 0) {
            ThrowMisaligned(buffer, alignof(T));
        }
        return BufferView<T>(reinterpret_cast<T*>(buffer.data), buffer.size / sizeof(T), index);
    }

    // A constant block read from inline bytes or a buffer; the whole block must be bound.
    template <typename T>
    const T& Constants(uint32_t index) const {
        return Buffer<const T>(index)[0];
    }

    TextureView Texture(uint32_t index) const;
    const BoundSampler& Sampler(uint32_t index) const;

private:
    const BoundBuffer& BufferArgument(uint32_t index) const;

    const BoundArguments* mArguments;
};

}  // namespace mtl
