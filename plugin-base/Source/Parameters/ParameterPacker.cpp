// The packer's description, the byte format of the packed-parameters part and its JSON form.
// Filling the packs from parameter values through the scripts is in ParameterPackerScript.cpp.
#include "PluginBase/Parameters/ParameterPacker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include <fmt/format.h>
#include <glm/glm.hpp>

#include "PluginBase/Exception.h"
#include "PluginBase/Misc/Json/GlmJson.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/PluginState.h"
#include "Parameters/PackerValues.h"

namespace tq {

using nlohmann::json;
using MemberType = ParameterPacker::MemberType;

namespace {

// Writes the eight bytes in the machine's native byte order; Unpack reads them back with Load in
// the same order.
void AppendU64(std::vector<uint8_t>& bytes, uint64_t value) {
    const auto* data = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), data, data + sizeof(value));
}

// Whether [offset, offset + length) lies inside a part of partSize bytes, without overflow.
bool IsInside(uint64_t offset, uint64_t length, uint64_t partSize) {
    // Example: offset 10 and length 5 in a 12-byte part fail because 5 > 12 - 10. Testing offset
    // first keeps the subtraction from wrapping.
    return offset <= partSize && length <= partSize - offset;
}

MemberType GetMemberType(const std::string& name) {
    // Type names must match exactly; any other name throws.
    static const std::unordered_map<std::string, MemberType> typesMapping = {
        {"Bool", MemberType::Bool}, {"Int32", MemberType::Int32}, {"Float32", MemberType::Float32},
        {"Vec2", MemberType::Vec2}, {"Vec3", MemberType::Vec3},   {"Vec4", MemberType::Vec4},
        {"Mat4x4", MemberType::Mat4x4}};
    const auto found = typesMapping.find(name);
    if (found == typesMapping.end()) {
        TQ_THROW_FOR("ParameterPacker", 1, fmt::format("Unknown member type of {}", name));
    }
    return found->second;
}

// A member must lie inside its pack: offset and end are compared in 64 bits.
void CheckFits(const ParameterPacker::Member& member, const std::string& structName, int32_t sizeInBytes) {
    // Example: a Vec3 array of 2 at offset 8 takes 4 * 4 * 2 = 32 bytes and ends at 40, so the
    // pack must be at least 40 bytes.
    const int64_t end = int64_t{member.offset} + packer::MemberByteSize(member);
    if (member.offset < 0 || end > sizeInBytes) {
        TQ_THROW(1, fmt::format("Member {} of struct {} does not fit into {} bytes.", member.name, structName,
                                sizeInBytes));
    }
}

// name, offset and type are required, and at() throws when one is absent; sourceParameter and
// arraySize are read only when present. Each is clamped into the int32 range before the fit check.
ParameterPacker::Member ReadMember(const json& entry, const std::string& structName, int32_t sizeInBytes) {
    ParameterPacker::Member member;
    member.name = entry.at("name").get<std::string>();
    member.offset = packer::ReadInt32(entry.at("offset"));
    if (entry.contains("sourceParameter")) {
        member.sourceParameter = packer::ReadInt32(entry["sourceParameter"]);
    }
    member.type = GetMemberType(entry.at("type").get<std::string>());
    if (entry.contains("arraySize")) {
        member.arraySize = packer::ReadInt32(entry["arraySize"]);
    }
    CheckFits(member, structName, sizeInBytes);
    return member;
}

json DumpMember(const ParameterPacker::Member& member, const uint8_t* data) {
    // Arrays are flattened into one JSON list of words, so a Vec3 array also lists the padding
    // word of each element and a Mat4x4 array lists 16 floats per element.
    const bool integral = member.type == MemberType::Bool || member.type == MemberType::Int32;
    if (member.IsArray()) {
        const int64_t count = int64_t{member.GetArrayElementValuesCount()} * member.arraySize;
        json values = json::array();
        for (int64_t i = 0; i < count; ++i) {
            if (integral) {
                values.push_back(packer::Load<int32_t>(data + 4 * i));
            } else {
                values.push_back(packer::Load<float>(data + 4 * i));
            }
        }
        return values;
    }
    switch (member.type) {
    case MemberType::Bool:
    case MemberType::Int32:
        return packer::Load<int32_t>(data);
    case MemberType::Float32:
        return packer::Load<float>(data);
    case MemberType::Vec2:
        return packer::Load<glm::vec2>(data);
    case MemberType::Vec3:
        return packer::Load<glm::vec3>(data);
    case MemberType::Vec4:
        return packer::Load<glm::vec4>(data);
    case MemberType::Mat4x4:
        return packer::Load<glm::mat4>(data);
    }
    // Reached only for a type value outside the enumerators above.
    return nullptr;
}

// An element of a dumped array: a word for Bool and Int32 members, a float for the others.
void StoreDumpedValue(const ParameterPacker::Member& member, const json& value, uint8_t* at) {
    if (member.type == MemberType::Bool || member.type == MemberType::Int32) {
        packer::Store(at, packer::ReadWord(value));
    } else {
        // A JSON boolean stored into a float word becomes 1.0 or 0.0.
        packer::Store(at, value.is_boolean() ? (value.get<bool>() ? 1.0f : 0.0f) : value.get<float>());
    }
}

void PackArrayFromJson(const ParameterPacker::Member& member, const std::string& structName, const json& value,
                       uint8_t* data) {
    // Example: a Vec2 array of 3 needs exactly 6 values; a Vec3 array of 2 needs 8, padding words
    // included.
    const int64_t expected = int64_t{member.GetArrayElementValuesCount()} * member.arraySize;
    if (value.is_array()) {
        if (static_cast<int64_t>(value.size()) != expected) {
            TQ_THROW_FOR("PackStructFromJson", 1,
                         fmt::format("Member {} of struct {} must be of size {} but not of {}).", member.name,
                                     structName, expected, value.size()));
        }
        for (int64_t i = 0; i < expected; ++i) {
            StoreDumpedValue(member, value[static_cast<size_t>(i)], data + 4 * i);
        }
    } else if (value.is_number()) {
        // A single number is repeated into every word of the array.
        for (int64_t i = 0; i < expected; ++i) {
            StoreDumpedValue(member, value, data + 4 * i);
        }
    } else {
        TQ_THROW_FOR("PackStructFromJson", 1,
                     fmt::format("Member {} of struct {} must be an array or number.", member.name, structName));
    }
}

void PackStructFromJson(const json& object, const std::string& structName,
                        const ParameterPacker::PackedStructDesc& desc, PluginStatePacker& packer) {
    // The struct's bytes are appended to the state in one piece; each member is then written at
    // its offset inside it. Every member must appear in the object, or at() throws.
    uint8_t* data = packer.GetState().IncreaseLengthBy(static_cast<uint64_t>(desc.sizeInBytes));
    for (const ParameterPacker::Member& member : desc.members) {
        const json& value = object.at(member.name);
        uint8_t* at = data + member.offset;
        if (member.IsArray()) {
            PackArrayFromJson(member, structName, value, at);
            continue;
        }
        switch (member.type) {
        case MemberType::Bool:
        case MemberType::Int32:
            packer::Store(at, packer::ReadWord(value));
            break;
        case MemberType::Float32:
            packer::Store(at, value.get<float>());
            break;
        case MemberType::Vec2:
            packer::Store(at, value.get<glm::vec2>());
            break;
        case MemberType::Vec3:
            packer::Store(at, value.get<glm::vec3>());  // the fourth word stays zero
            break;
        case MemberType::Vec4:
            packer::Store(at, value.get<glm::vec4>());
            break;
        case MemberType::Mat4x4:
            packer::Store(at, value.get<glm::mat4>());
            break;
        }
    }
}

}  // namespace

namespace packer {

// Booleans are tested first so they count as 0 or 1; unsigned numbers are tested before signed
// ones because the signed test also accepts unsigned values.
int64_t ReadInteger(const json& value) {
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    if (value.is_number_unsigned()) {
        // Unsigned values above INT64_MAX are clamped, so 18446744073709551615 reads as INT64_MAX.
        return static_cast<int64_t>(std::min<uint64_t>(value.get<uint64_t>(), INT64_MAX));
    }
    if (value.is_number_integer()) {
        return value.get<int64_t>();
    }
    const double number = value.get<double>();  // the library's type error for anything else
    if (std::isnan(number)) {
        return 0;
    }
    constexpr double kLimit = 9223372036854775807.0;  // 2^63
    // Saturating before the cast matters: converting a double outside the int64 range is undefined
    // behaviour.
    if (number >= kLimit) {
        return INT64_MAX;
    }
    if (number <= -kLimit) {
        return INT64_MIN;
    }
    // Truncation toward zero: -2.7 reads as -2 and 2.7 as 2.
    return static_cast<int64_t>(number);
}

int32_t ReadInt32(const json& value) {
    // Example: 3000000000 reads as INT32_MAX, -3000000000 as INT32_MIN.
    return static_cast<int32_t>(std::clamp<int64_t>(ReadInteger(value), INT32_MIN, INT32_MAX));
}

// Keeps the low 32 bits: -1 and 4294967295 both give 4294967295, and an Int32 member then holds -1
// either way.
uint32_t ReadWord(const json& value) { return static_cast<uint32_t>(ReadInteger(value)); }

int64_t MemberByteSize(const ParameterPacker::Member& member) {
    // An arraySize of 0 or below counts as one element, so a scalar Vec3 takes 16 bytes and a
    // Mat4x4 takes 64.
    return 4 * int64_t{member.GetArrayElementValuesCount()} * std::max(member.arraySize, 1);
}

}  // namespace packer

bool ParameterPacker::Member::UseSourceParameter(const ParameterCurrentValueGetter& getter) const {
    // Needs both a source index and a source description that has a host index; an out-of-range
    // source index throws from GetDesc.
    return sourceParameter != -1 && getter.GetDesc(sourceParameter).mParameterIndex != -1;
}

int ParameterPacker::Member::GetArrayElementValuesCount() const {
    switch (type) {
    case MemberType::Bool:
    case MemberType::Int32:
    case MemberType::Float32:
        return 1;
    case MemberType::Vec2:
        return 2;
    case MemberType::Vec3:
    case MemberType::Vec4:
        // Vec3 is padded to four values, so its elements take 16 bytes like Vec4.
        return 4;
    case MemberType::Mat4x4:
        return 16;
    }
    // Only a type value outside the enumerators reaches this throw.
    TQ_THROW(1, fmt::format("Inexpected member type of {}", static_cast<uint32_t>(type)));
}

ParameterPacker::ParameterPacker(const ParametersManagerBase& manager, const json& description)
    : mManager(manager), mMutex(MakeUnique<std::mutex>()), mContexts(MakeUnique<ThreadScripts>()) {
    // mStructs is keyed by name but has no order; mStructNames keeps the declaration order that
    // the header and the packing both follow.
    mStructs.max_load_factor(1.0f);
    // A description that is not an object, or that lacks these keys, leaves the lists empty, and
    // the header then holds a count of 0.
    if (description.is_object() && description.contains("packJSFilenames")) {
        const json& files = description["packJSFilenames"];
        mPackJSFilenames.resize(files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            mPackJSFilenames[i] = files.at(i).get<std::string>();
        }
    }
    if (description.is_object() && description.contains("packs")) {
        for (const json& entry : description["packs"]) {
            const auto name = entry.at("name").get<std::string>();
            const auto [found, inserted] = mStructs.try_emplace(name);
            // A repeated name throws before its size or members are read.
            if (!inserted) {
                TQ_THROW(1, fmt::format("Struct {} is declared more than once.", name));
            }
            mStructNames.push_back(name);
            PackedStructDesc& desc = found->second;
            desc.sizeInBytes = packer::ReadInt32(entry.at("sizeInBytes"));
            // A negative size is refused here, so the later unsigned casts of sizeInBytes never
            // wrap.
            if (desc.sizeInBytes < 0) {
                TQ_THROW(1, fmt::format("Struct {} does not fit into {} bytes.", name, desc.sizeInBytes));
            }
            if (entry.contains("scriptFunction")) {
                desc.scriptFunction = entry["scriptFunction"].get<std::string>();
            }
            for (const json& member : entry.at("members")) {
                // Each member is checked against the size read just above, so the size must be set
                // before the members are read.
                desc.members.push_back(ReadMember(member, name, desc.sizeInBytes));
            }
            mMemberCount += desc.members.size();
        }
    }
    BuildHeader();
}

// Records follow the order of the names; the first name starts after the records, the first
// pack's bytes after the last name.
void ParameterPacker::BuildHeader() {
    // Example with names "a" (8 bytes) and "bc" (4 bytes): "a" is at kCountSize + 2 * kRecordSize,
    // "bc" one byte later, the data of "a" starts three bytes after "a" and the data of "bc" eight
    // bytes after that. All offsets count from the start of the header.
    const uint64_t count = mStructNames.size();
    uint64_t namesSize = 0;
    for (const std::string& name : mStructNames) {
        namesSize += name.size();
    }
    uint64_t nameOffset = kCountSize + kRecordSize * count;
    uint64_t dataOffset = nameOffset + namesSize;
    AppendU64(mHeader, count);
    for (const std::string& name : mStructNames) {
        const uint64_t dataSize = static_cast<uint64_t>(mStructs.at(name).sizeInBytes);
        AppendU64(mHeader, nameOffset);
        AppendU64(mHeader, name.size());
        AppendU64(mHeader, dataOffset);
        AppendU64(mHeader, dataSize);
        nameOffset += name.size();
        dataOffset += dataSize;
    }
    for (const std::string& name : mStructNames) {
        mHeader.insert(mHeader.end(), name.begin(), name.end());
    }
}

void ParameterPacker::PackHeader(PluginStatePacker& packer) const {
    // The header is built once in the constructor and copied unchanged into every pack.
    packer.GetState().AppendBytes(mHeader.data(), mHeader.size());
}

void ParameterPacker::PackFromJson(PluginStatePacker& packer, const json& dump) const {
    // The structs are appended right after the header in the name order, which is exactly where
    // the data offsets in the header point.
    PackHeader(packer);
    for (const std::string& name : mStructNames) {
        // Every declared struct must be present in the dump, or at() throws; extra keys are
        // ignored.
        PackStructFromJson(dump.at(name), name, mStructs.at(name), packer);
    }
}

json ParameterPacker::DumpToJson(const PackedParameters& packed) const {
    json result = json::object();
    for (const std::string& name : mStructNames) {
        const PackedStructDesc& desc = mStructs.at(name);
        const PackedParameters::PackedStruct& packedStruct = packed.GetStructInfoByName(name);
        // The described and stored sizes go through CheckStructSize before any member is read.
        PackedParameters::CheckStructSize(static_cast<uint64_t>(desc.sizeInBytes), packedStruct.mSize);
        json object = json::object();
        for (const Member& member : desc.members) {
            object[member.name] = DumpMember(member, packedStruct.mData + member.offset);
        }
        result[name] = std::move(object);
    }
    return result;
}

void ParameterPacker::Unpack(const PluginStatePart& part, PackedParameters& out) {
    constexpr const char* kMalformedPartMessage = "Failed to unpack the packed parameters.";
    // An empty part means nothing was packed; out is left untouched.
    if (part.mSize == 0) {
        return;
    }
    if (part.mSize < kCountSize) {
        TQ_THROW(1, kMalformedPartMessage);
    }
    const uint64_t count = packer::Load<uint64_t>(part.mData);
    // Dividing the available bytes, rather than multiplying count by the record size, keeps a huge
    // count from overflowing the bound check.
    if (count > (part.mSize - kCountSize) / kRecordSize) {
        TQ_THROW(1, kMalformedPartMessage);
    }
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* record = part.mData + kCountSize + i * kRecordSize;
        const uint64_t nameOffset = packer::Load<uint64_t>(record);
        const uint64_t nameLength = packer::Load<uint64_t>(record + 8);
        const uint64_t dataOffset = packer::Load<uint64_t>(record + 16);
        const uint64_t dataSize = packer::Load<uint64_t>(record + 24);
        if (!IsInside(nameOffset, nameLength, part.mSize) || !IsInside(dataOffset, dataSize, part.mSize)) {
            TQ_THROW(1, kMalformedPartMessage);
        }
        // The name is not null-terminated in the part. The pack's bytes are kept as a pointer into
        // part, so part's buffer must outlive any use of out.
        const std::string_view name(reinterpret_cast<const char*>(part.mData + nameOffset), nameLength);
        out.AddStruct(name, PackedParameters::PackedStruct{part.mData + dataOffset, dataSize});
    }
}

}  // namespace tq
