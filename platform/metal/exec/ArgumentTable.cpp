/*
 * Fills and resolves one stage's argument table. Each setter checks the index against its array's
 * size. A valid index replaces the slot; any other leaves the table unchanged and returns refusal
 * text for the caller to report. Resolve runs when a command executes and turns every slot into a
 * view in BoundArguments: buffers as pointer and length, textures through their texel codec and
 * first level, samplers as filters and address modes.
 */
#include "exec/ArgumentTable.h"

#include <cstring>

#include <fmt/format.h>

#include "exec/TexelCodecs.h"

namespace mtl::exec {
namespace {

// With 8 buffer arguments, index 8 for the call X yields "X: buffer index 8 is beyond the 8 buffer
// arguments"; any index below the count yields "", which the setters read as success.
std::string CheckIndex(const char* call, const char* kind, UInteger index, uint32_t count) {
    return index < count ? std::string()
                         : fmt::format("{}: {} index {} is beyond the {} {} arguments", call, kind, index, count, kind);
}

SamplerFilter ToFilter(SamplerMinMagFilter filter) {
    return filter == SamplerMinMagFilter::Linear ? SamplerFilter::Linear : SamplerFilter::Nearest;
}

SamplerAddress ToAddress(SamplerAddressMode mode) {
    switch (mode) {
        case SamplerAddressMode::Repeat: return SamplerAddress::Repeat;
        case SamplerAddressMode::MirrorRepeat: return SamplerAddress::MirrorRepeat;
        case SamplerAddressMode::MirrorClampToEdge: return SamplerAddress::MirrorClampToEdge;
        // Every mode other than the three listed, ClampToEdge included, maps to ClampToEdge.
        default: return SamplerAddress::ClampToEdge;
    }
}

BoundTexture ResolveTexture(const Texture& texture, uint32_t index) {
    const TexelCodec* codec = FindTexelCodec(texture.pixelFormat());
    if (codec == nullptr) {
        throw ExecutionError(fmt::format("texture argument {} has the unsupported pixel format {}", index,
                                         static_cast<UInteger>(texture.pixelFormat())));
    }
    // Only the first mip level is bound; its offset locates it in the texture's memory, and its
    // row and slice pitches step across all layers.
    const TextureLevelLayout& level = texture.levelLayout(0);
    BoundTexture bound;
    bound.data = texture.memory().gpu() + level.offset;
    bound.width = uint32_t(level.width);
    bound.height = uint32_t(level.height);
    bound.layers = uint32_t(texture.sliceCount());
    bound.rowPitch = level.bytesPerRow;
    bound.layerPitch = level.bytesPerSlice;
    bound.codec = codec;
    bound.readable = HasAny(texture.usage(), TextureUsage::ShaderRead);
    bound.writable = HasAny(texture.usage(), TextureUsage::ShaderWrite);
    bound.bound = true;
    return bound;
}

}  // namespace

std::string ArgumentTable::SetBuffer(const char* call, const Buffer* buffer, UInteger offset, UInteger index) {
    std::string refusal = CheckIndex(call, "buffer", index, kMaxBufferArguments);
    if (refusal.empty()) {
        // Binding a buffer also clears any copied bytes in the slot, which Resolve would otherwise
        // prefer.
        buffers[index] = BufferBinding{buffer, offset, nullptr};
    }
    return refusal;
}

std::string ArgumentTable::SetBytes(const char* call, const void* bytes, UInteger length, UInteger index) {
    std::string refusal = CheckIndex(call, "buffer", index, kMaxBufferArguments);
    if (refusal.empty()) {
        // The bytes are copied at once, so the caller may reuse its memory after the call; copies
        // of the table share the one copy through the shared pointer.
        auto copy = std::make_shared<std::vector<std::byte>>(length);
        // memcpy is skipped for zero length, where bytes may be null.
        if (length > 0) {
            std::memcpy(copy->data(), bytes, length);
        }
        // The slot holds no Buffer, so ForEachObject visits a null pointer for it.
        buffers[index] = BufferBinding{nullptr, 0, std::move(copy)};
    }
    return refusal;
}

std::string ArgumentTable::SetTexture(const char* call, const Texture* texture, UInteger index) {
    std::string refusal = CheckIndex(call, "texture", index, kMaxTextureArguments);
    if (refusal.empty()) {
        textures[index] = texture;
    }
    return refusal;
}

std::string ArgumentTable::SetSampler(const char* call, const SamplerState* sampler, UInteger index) {
    std::string refusal = CheckIndex(call, "sampler", index, kMaxSamplerArguments);
    if (refusal.empty()) {
        samplers[index] = sampler;
    }
    return refusal;
}

void ArgumentTable::Resolve(BoundArguments& out) const {
    for (uint32_t i = 0; i < kMaxBufferArguments; ++i) {
        const BufferBinding& binding = buffers[i];
        BoundBuffer& bound = out.buffers[i];
        // Copied bytes are checked first; the view covers the whole copy, at offset 0 and with no
        // label.
        if (binding.bytes) {
            bound = {const_cast<std::byte*>(binding.bytes->data()), binding.bytes->size(), true, 0, nullptr};
        } else if (binding.buffer != nullptr) {
            const UInteger length = binding.buffer->length();
            // An offset equal to the length passes and gives an empty view; a 256-byte buffer at
            // offset 64 gives a view 64 bytes in and 192 bytes long.
            if (binding.offset > length) {
                throw ExecutionError(fmt::format("buffer argument {} is bound at offset {}, beyond its {} bytes", i,
                                                 binding.offset, length));
            }
            bound = {binding.buffer->memory().gpu() + binding.offset, size_t(length - binding.offset), true,
                     size_t(binding.offset), &binding.buffer->label()};
        } else {
            // Unbound slots are reset, so nothing from an earlier resolution into the same out
            // survives.
            bound = BoundBuffer{};
        }
    }
    for (uint32_t i = 0; i < kMaxTextureArguments; ++i) {
        out.textures[i] = textures[i] != nullptr ? ResolveTexture(*textures[i], i) : BoundTexture{};
    }
    for (uint32_t i = 0; i < kMaxSamplerArguments; ++i) {
        BoundSampler& bound = out.samplers[i];
        if (samplers[i] == nullptr) {
            bound = BoundSampler{};
            continue;
        }
        const SamplerDescriptor& descriptor = samplers[i]->descriptor();
        bound.minFilter = ToFilter(descriptor.minFilter);
        bound.magFilter = ToFilter(descriptor.magFilter);
        // The s, t and r address modes map in that order.
        bound.address = {ToAddress(descriptor.sAddressMode), ToAddress(descriptor.tAddressMode),
                         ToAddress(descriptor.rAddressMode)};
        bound.bound = true;
    }
}

}  // namespace mtl::exec
