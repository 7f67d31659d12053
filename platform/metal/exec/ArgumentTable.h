#pragma once

// The argument table of one stage as an encoder records it (buffers with offsets or copied
// bytes, textures, samplers), and its resolution to memory when a command runs.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "mtl/Buffer.h"
#include "mtl/ProgramArguments.h"
#include "mtl/Sampler.h"
#include "mtl/Texture.h"
#include "mtl/Types.h"

namespace mtl::exec {

struct BufferBinding {
    const Buffer* buffer = nullptr;
    UInteger offset = 0;
    std::shared_ptr<const std::vector<std::byte>> bytes;  // set*Bytes
};

struct ArgumentTable {
    std::array<BufferBinding, kMaxBufferArguments> buffers{};
    std::array<const Texture*, kMaxTextureArguments> textures{};
    std::array<const SamplerState*, kMaxSamplerArguments> samplers{};

    // Each returns an empty text when the index is valid, else the refusal (`call` names the call).
    std::string SetBuffer(const char* call, const Buffer* buffer, UInteger offset, UInteger index);
    std::string SetBytes(const char* call, const void* bytes, UInteger length, UInteger index);
    std::string SetTexture(const char* call, const Texture* texture, UInteger index);
    std::string SetSampler(const char* call, const SamplerState* sampler, UInteger index);

    // Every object the table refers to, for the command's liveness checks.
    template <typename Visit>
    void ForEachObject(Visit&& visit) const;

    // Memory of every bound argument; throws ExecutionError for an offset beyond a buffer's end or
    // a texture of a format without a codec.
    void Resolve(BoundArguments& out) const;
};

template <typename Visit>
void ArgumentTable::ForEachObject(Visit&& visit) const {
    for (const BufferBinding& binding : buffers) {
        visit(static_cast<const Object*>(binding.buffer));
    }
    for (const Texture* texture : textures) {
        visit(static_cast<const Object*>(texture));
    }
    for (const SamplerState* sampler : samplers) {
        visit(static_cast<const Object*>(sampler));
    }
}

}  // namespace mtl::exec
