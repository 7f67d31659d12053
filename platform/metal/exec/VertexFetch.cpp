/*
 * Reads a vertex's enabled attributes from the bound vertex buffers and widens each to four 32-bit
 * lanes, float or integer depending on the format. Describe gives a format's kind, component count
 * and component size. FetchAttributes walks the input's attribute mask, checks each read against
 * its buffer's size and hands the bytes to Decode, which converts them component by component.
 */
#include "exec/VertexFetch.h"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "exec/TexelConversions.h"

namespace mtl::exec {
namespace {

enum class Kind { Float, Half, Unorm, Snorm, Uint, Sint };

struct FormatInfo {
    Kind kind;
    uint32_t components;
    uint32_t componentSize;
};

// Returns false for any format not listed, which VertexFormatSize turns into 0.
bool Describe(VertexFormat format, FormatInfo& info) {
    switch (format) {
        case VertexFormat::UChar4: info = {Kind::Uint, 4, 1}; return true;
        case VertexFormat::Char4: info = {Kind::Sint, 4, 1}; return true;
        case VertexFormat::UChar4Normalized: info = {Kind::Unorm, 4, 1}; return true;
        case VertexFormat::Char4Normalized: info = {Kind::Snorm, 4, 1}; return true;
        case VertexFormat::UShort2: info = {Kind::Uint, 2, 2}; return true;
        case VertexFormat::UShort4: info = {Kind::Uint, 4, 2}; return true;
        case VertexFormat::Short2: info = {Kind::Sint, 2, 2}; return true;
        case VertexFormat::Short4: info = {Kind::Sint, 4, 2}; return true;
        case VertexFormat::UShort2Normalized: info = {Kind::Unorm, 2, 2}; return true;
        case VertexFormat::UShort4Normalized: info = {Kind::Unorm, 4, 2}; return true;
        case VertexFormat::Short2Normalized: info = {Kind::Snorm, 2, 2}; return true;
        case VertexFormat::Short4Normalized: info = {Kind::Snorm, 4, 2}; return true;
        case VertexFormat::Half2: info = {Kind::Half, 2, 2}; return true;
        case VertexFormat::Half4: info = {Kind::Half, 4, 2}; return true;
        case VertexFormat::Float: info = {Kind::Float, 1, 4}; return true;
        case VertexFormat::Float2: info = {Kind::Float, 2, 4}; return true;
        case VertexFormat::Float3: info = {Kind::Float, 3, 4}; return true;
        case VertexFormat::Float4: info = {Kind::Float, 4, 4}; return true;
        case VertexFormat::Int: info = {Kind::Sint, 1, 4}; return true;
        case VertexFormat::Int2: info = {Kind::Sint, 2, 4}; return true;
        case VertexFormat::Int4: info = {Kind::Sint, 4, 4}; return true;
        case VertexFormat::UInt: info = {Kind::Uint, 1, 4}; return true;
        case VertexFormat::UInt2: info = {Kind::Uint, 2, 4}; return true;
        case VertexFormat::UInt4: info = {Kind::Uint, 4, 4}; return true;
        case VertexFormat::UChar: info = {Kind::Uint, 1, 1}; return true;
        case VertexFormat::Char: info = {Kind::Sint, 1, 1}; return true;
        case VertexFormat::UCharNormalized: info = {Kind::Unorm, 1, 1}; return true;
        case VertexFormat::CharNormalized: info = {Kind::Snorm, 1, 1}; return true;
        case VertexFormat::UShort: info = {Kind::Uint, 1, 2}; return true;
        case VertexFormat::Short: info = {Kind::Sint, 1, 2}; return true;
        case VertexFormat::UShortNormalized: info = {Kind::Unorm, 1, 2}; return true;
        case VertexFormat::ShortNormalized: info = {Kind::Snorm, 1, 2}; return true;
        case VertexFormat::Half: info = {Kind::Half, 1, 2}; return true;
        default: return false;
    }
}

uint32_t ReadUnsigned(const std::byte* at, uint32_t size) {
    uint32_t value = 0;
    std::memcpy(&value, at, size);  // little-endian host
    return value;
}

int32_t ReadSigned(const std::byte* at, uint32_t size) {
    const uint32_t bits = ReadUnsigned(at, size);
    // Shifting the value to the top of the word and back arithmetically sign-extends it: one byte
    // 0xFF gives shift 24, becomes 0xFF000000, then −1.
    const uint32_t shift = 32 - 8 * size;
    return static_cast<int32_t>(bits << shift) >> shift;
}

AttributeValue Decode(const FormatInfo& info, const std::byte* at) {
    AttributeValue value;
    const bool integer = info.kind == Kind::Uint || info.kind == Kind::Sint;
    // Absent components read (0, 0, 0, 1); for float kinds the 1 is the bit pattern of 1.0f, for
    // integer kinds the integer 1.
    value.u = integer ? glm::uvec4(0, 0, 0, 1) : glm::uvec4(0, 0, 0, std::bit_cast<uint32_t>(1.0f));
    // The scales follow component size, 255 or 65535 for unorm and 127 or 32767 for snorm; Float
    // and Half components never use them.
    const float unormScale = float((uint64_t(1) << (8 * info.componentSize)) - 1);
    const float snormScale = float((uint64_t(1) << (8 * info.componentSize - 1)) - 1);
    for (uint32_t c = 0; c < info.components; ++c) {
        const std::byte* component = at + c * info.componentSize;
        switch (info.kind) {
            case Kind::Float: std::memcpy(&value.f[int(c)], component, 4); break;
            case Kind::Half: value.f[int(c)] = HalfToFloat(uint16_t(ReadUnsigned(component, 2))); break;
            case Kind::Unorm: value.f[int(c)] = float(ReadUnsigned(component, info.componentSize)) / unormScale; break;
            case Kind::Snorm: {
                const float v = float(ReadSigned(component, info.componentSize)) / snormScale;
                // The most negative code lies below −1 (−128 / 127 for one byte), so it clamps to
                // −1.
                value.f[int(c)] = v < -1.0f ? -1.0f : v;
                break;
            }
            case Kind::Uint: value.u[int(c)] = ReadUnsigned(component, info.componentSize); break;
            case Kind::Sint: value.i[int(c)] = ReadSigned(component, info.componentSize); break;
        }
    }
    return value;
}

}  // namespace

// The number of bytes one attribute of the format occupies, or 0 for a format that Describe does
// not know.
uint32_t VertexFormatSize(VertexFormat format) {
    FormatInfo info{};
    return Describe(format, info) ? info.components * info.componentSize : 0;
}

void FetchAttributes(const VertexInputState& input, const BoundArguments& arguments, uint32_t vertexId,
                     AttributeValue* attributes) {
    // mask &= mask − 1 clears the lowest set bit, so each enabled attribute is visited once, in
    // ascending index.
    for (uint32_t mask = input.attributeMask; mask != 0; mask &= mask - 1) {
        const uint32_t index = uint32_t(std::countr_zero(mask));
        const VertexAttributeState& attribute = input.attributes[index];
        FormatInfo info{};
        Describe(attribute.format, info);  // the pipeline accepted only known formats
        const BoundBuffer& buffer = arguments.buffers[attribute.bufferIndex];
        if (!buffer.bound) {
            ThrowUnbound("vertex buffer", attribute.bufferIndex);
        }
        // 64-bit arithmetic keeps vertexId × stride from wrapping. For example, vertex 3, stride
        // 16 and offset 8 give byte 56; a Float2 then needs bytes 56 to 63, so a 64-byte buffer
        // passes and a 63-byte one throws.
        const uint64_t at = uint64_t(vertexId) * input.strides[attribute.bufferIndex] + attribute.offset;
        const uint64_t size = uint64_t(info.components) * info.componentSize;
        if (at + size > buffer.size) {
            throw ExecutionError(fmt::format("attribute {} of vertex {} lies outside vertex buffer argument {} ({} bytes)",
                                             index, vertexId, attribute.bufferIndex, buffer.size));
        }
        // Only attributes in the mask are written; every other entry of attributes keeps what the
        // caller left there.
        attributes[index] = Decode(info, buffer.data + at);
    }
}

}  // namespace mtl::exec
