/*
 * Lays out a plug-in state as one byte buffer: a zeroed PluginStateData header followed by
 * appended parts, each found through an {offset, size} location in the header's mParts table.
 * PluginStatePacker brackets an append, recording the part's start on construction and its size on
 * destruction. PluginStateUnpacker reads the header and parts back by copying, parsing JSON parts
 * and building a PackedParameters lookup of structures by name or index. Parts that were never
 * written keep a zero location and read back as empty.
 */
#include "PluginBase/PluginState.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "PluginBase/Exception.h"
#include "PluginBase/Misc/Json/GlmJson.h"
#include "PluginBase/Parameters/ParameterPacker.h"

namespace tq {

namespace {

using nlohmann::json;
using PartLocation = PluginStateData::PartLocation;

// Where the location {offset, size} of a part lies in the header; the one check of part types.
uint64_t GetOffsetSize(PluginStatePart::Type type) {
    const auto index = static_cast<uint32_t>(type);
    // Only types 1 to 5 have a slot. Type 3, for example, is the third location, at
    // offsetof(mParts) + 2 * sizeof(PartLocation).
    if (index < 1 || index > 5) {
        TQ_THROW(1, fmt::format("Unexpected plugin state part type of {}", index));
    }
    return offsetof(PluginStateData, mParts) + (index - 1) * sizeof(PartLocation);
}

PartLocation ReadLocation(const uint8_t* header, uint64_t locationOffset) {
    PartLocation location{};
    std::memcpy(&location, header + locationOffset, sizeof(location));
    return location;
}

json CameraToJson(const CameraInfo& camera) {
    json result{{"View", camera.mView},
                {"CameraType", camera.mCameraType},
                {"FocalLength", camera.mFocalLength},
                {"Near", camera.mNear},
                {"Far", camera.mFar},
                {"UseNukeParameters", camera.mUseNukeParameters}};
    // The two aperture values are written only when that flag is nonzero; otherwise the JSON has
    // no aperture keys.
    if (camera.mUseNukeParameters != 0) {
        result["HorizontalAperture"] = camera.mNuke.mHorizontalAperture;
        result["VerticalAperture"] = camera.mNuke.mVerticalAperture;
    }
    return result;
}

// Lights may sit at any alignment inside the state: each record is copied out.
json LightsToJson(const PluginStatePart& part) {
    json lights = json::array();
    // Only whole records are read: a part holding two and a half records yields two entries, and
    // the tail is ignored.
    for (uint64_t offset = 0; offset + sizeof(LightInfo) <= part.mSize; offset += sizeof(LightInfo)) {
        LightInfo light;
        std::memcpy(&light, part.mData + offset, sizeof(light));
        lights.push_back(light);
    }
    return lights;
}

}  // namespace

PluginStatePacker::PluginStatePacker(PluginState& state, PluginStatePart::Type type)
    : mState(state), mLocationOffset(GetOffsetSize(type)), mPartOffset(state.GetSize()) {
    // Only the offset is written now, pointing at the current end of the state. The size keeps its
    // old header value until the destructor writes the full location.
    std::memcpy(mState.GetPtr() + mLocationOffset, &mPartOffset, sizeof(mPartOffset));
}

// Only arithmetic on the header, which is read again because appends may have moved it.
PluginStatePacker::~PluginStatePacker() {
    const PartLocation location{mPartOffset, mState.GetSize() - mPartOffset};
    std::memcpy(mState.GetPtr() + mLocationOffset, &location, sizeof(location));
}

PluginStateData PluginStateUnpacker::GetHeader() const {
    PluginStateData header{};
    std::memcpy(&header, mData, sizeof(header));
    return header;
}

PluginStatePart PluginStateUnpacker::MakePart(PluginStatePart::Type type) const {
    const PartLocation location = ReadLocation(mData, GetOffsetSize(type));
    // A part never written has location {0, 0}, so it comes back with size 0 and data pointing at
    // the header.
    return PluginStatePart{type, mData + location.mOffset, location.mSize};
}

std::pair<const LightInfo*, uint64_t> PluginStateUnpacker::GetLights() const {
    const PluginStatePart part = MakePart(PluginStatePart::Type::Lights);
    if (part.mSize == 0) {
        return {nullptr, 0};
    }
    // The pointer goes straight into the state's bytes, so it is usable only while those bytes
    // stay in place.
    return {reinterpret_cast<const LightInfo*>(part.mData), part.mSize / sizeof(LightInfo)};
}

json PluginStateUnpacker::GetPreDrawJson() const { return ParseJsonPart(PluginStatePart::Type::PreDraw); }

json PluginStateUnpacker::GetDrawJson() const { return ParseJsonPart(PluginStatePart::Type::Draw); }

json PluginStateUnpacker::ParseJsonPart(PluginStatePart::Type type) const {
    const PluginStatePart part = MakePart(type);
    if (part.mSize == 0) {
        // An empty part reads as JSON null instead of failing to parse. A written JSON part always
        // holds dumped text, which parse reads back.
        return nullptr;
    }
    return json::parse(part.mData, part.mData + part.mSize);
}

json PluginStateUnpacker::DumpJson(const ParameterPacker& packer) const {
    json result = DumpJsonWithoutPackedParameters();
    result["PackedParameters"] = packer.DumpToJson(PackedParameters(MakePart(PluginStatePart::Type::PackedParameters)));
    return result;
}

json PluginStateUnpacker::DumpJsonWithoutPackedParameters() const {
    const PluginStateData header = GetHeader();
    json result;
    result["NeedCamera"] = header.mNeedCamera != 0;
    if (header.mNeedCamera != 0) {
        result["Camera"] = CameraToJson(header.mCamera);
    }
    result["NeedLights"] = header.mNeedLights != 0;
    if (header.mNeedLights != 0) {
        result["Lights"] = LightsToJson(MakePart(PluginStatePart::Type::Lights));
    }
    result["PreDraw"] = GetPreDrawJson();
    result["Draw"] = GetDrawJson();
    const PluginStatePart binary = MakePart(PluginStatePart::Type::DrawBinary);
    // The draw binary is copied into a JSON binary value; an absent part gives an empty one.
    result["DrawBinary"] = json::binary(std::vector<uint8_t>(binary.mData, binary.mData + binary.mSize));
    return result;
}

void PluginStateUnpacker::AttachTo(DrawInfo& info, const PackedParameters& packed, const json& drawState) const {
    const PluginStateData header = GetHeader();
    // Only addresses are stored, so packed, drawState and this state's bytes must outlive every
    // use of info. The camera and lights fields of info are left untouched when the header does
    // not ask for them.
    info.mPackedParameters = &packed;
    info.mDrawState = &drawState;
    info.mDrawBinary = MakePart(PluginStatePart::Type::DrawBinary);
    if (header.mNeedCamera != 0) {
        info.mCameraInfo = header.mCamera;
    }
    if (header.mNeedLights != 0) {
        std::tie(info.mLights, info.mLightsCount) = GetLights();
    }
}

// The buffer starts as a zero-filled header, so every flag is off and every part location is {0,
// 0} until set.
PluginState::PluginState() : mBytes(sizeof(PluginStateData), 0) {}

void PluginState::AppendBytes(const void* data, uint64_t size) {
    if (size == 0) {
        return;
    }
    GrowBy(size);
    const auto* bytes = static_cast<const uint8_t*>(data);
    mBytes.insert(mBytes.end(), bytes, bytes + size);
}

void PluginState::AppendPart(PluginStatePart::Type type, const void* data, uint64_t size) {
    PluginStatePacker packer(*this, type);
    AppendBytes(data, size);
}

void PluginState::AppendJsonPart(PluginStatePart::Type type, const json& value) {
    const std::string text = value.dump();
    AppendPart(type, text.data(), text.size());
}

uint8_t* PluginState::IncreaseLengthBy(uint64_t size) {
    GrowBy(size);
    const uint64_t start = mBytes.size();
    // The new bytes are zeroed. The returned pointer is into the vector, so a later append that
    // reallocates may move the bytes, after which the pointer must not be used.
    mBytes.resize(start + size, 0);
    return mBytes.data() + start;
}

// Makes room for size more bytes: the capacity at least doubles when it is short.
void PluginState::GrowBy(uint64_t size) {
    // This throws length_error before needed can overflow. Example: with size 100 and capacity
    // 128, appending 50 reserves max(256, 150) = 256.
    if (size > mBytes.max_size() - mBytes.size()) {
        throw std::length_error("PluginState::GrowBy");
    }
    const uint64_t needed = mBytes.size() + size;
    if (needed > mBytes.capacity()) {
        mBytes.reserve(std::max<uint64_t>(2 * mBytes.capacity(), needed));
    }
}

PackedParameters::PackedParameters(const PluginStatePart& part) {
    // The load factor is set before Unpack fills the map through AddStruct.
    mStructs.max_load_factor(1.0f);
    ParameterPacker::Unpack(part, *this);
}

void PackedParameters::AddStruct(std::string_view name, PackedStruct packedStruct) {
    mStructNames.push_back(name);
    // try_emplace keeps the first structure for a repeated name while the name is still appended,
    // so both indices of that name resolve to the first structure.
    mStructs.try_emplace(name, packedStruct);
}

const PackedParameters::PackedStruct& PackedParameters::GetStructInfo(int32_t index) const {
    // A negative index becomes a huge one, which at() refuses as well.
    return GetStructInfoByName(mStructNames.at(static_cast<size_t>(index)));
}

const PackedParameters::PackedStruct& PackedParameters::GetStructInfoByName(std::string_view name) const {
    const auto found = mStructs.find(name);
    if (found == mStructs.end()) {
        TQ_THROW(1, fmt::format("Packed parameters structure \"{}\" not found", name));
    }
    return found->second;
}

void PackedParameters::CheckStructSize(uint64_t expected, uint64_t actual) {
    // Only a smaller actual size is rejected; a larger one passes.
    if (actual < expected) {
        TQ_THROW(1, fmt::format("Unexpected packed structure size of {} instead of {}", actual, expected));
    }
}

}  // namespace tq
