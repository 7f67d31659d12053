#include "PluginBase/Parameters/ParameterPacker.h"

#include <cstring>
#include <string_view>

#include "PluginBase/Exception.h"
#include "PluginBase/PluginState.h"

namespace tq {

namespace {

constexpr const char* kMalformedPartMessage = "Malformed packed parameters part";

uint64_t ReadU64(const uint8_t* data) {
    uint64_t value = 0;
    std::memcpy(&value, data, sizeof(value));
    return value;
}

// Whether [offset, offset + length) lies inside a part of partSize bytes, without overflow.
bool IsInside(uint64_t offset, uint64_t length, uint64_t partSize) {
    return offset <= partSize && length <= partSize - offset;
}

}  // namespace

void ParameterPacker::Unpack(const PluginStatePart& part, PackedParameters& out) {
    if (part.mSize == 0) {
        return;
    }
    if (part.mSize < kCountSize) {
        TQ_THROW(1, kMalformedPartMessage);
    }
    const uint64_t count = ReadU64(part.mData);
    if (count > (part.mSize - kCountSize) / kRecordSize) {
        TQ_THROW(1, kMalformedPartMessage);
    }
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* record = part.mData + kCountSize + i * kRecordSize;
        const uint64_t nameOffset = ReadU64(record);
        const uint64_t nameLength = ReadU64(record + 8);
        const uint64_t dataOffset = ReadU64(record + 16);
        const uint64_t dataSize = ReadU64(record + 24);
        if (!IsInside(nameOffset, nameLength, part.mSize) || !IsInside(dataOffset, dataSize, part.mSize)) {
            TQ_THROW(1, kMalformedPartMessage);
        }
        const std::string_view name(reinterpret_cast<const char*>(part.mData + nameOffset), nameLength);
        out.AddStruct(name, PackedParameters::PackedStruct{part.mData + dataOffset, dataSize});
    }
}

}  // namespace tq
