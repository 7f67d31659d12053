#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "PluginBase/PluginStatePart.h"
#include "PluginBase/RenderRecords.h"

namespace tq {

// The fixed header of a plug-in state: the camera and where each part lies.
struct PluginStateData {
    struct PartLocation {
        uint64_t mOffset;
        uint64_t mSize;
    };

    uint32_t mNeedCamera;
    CameraInfo mCamera;
    uint32_t mNeedLights;
    uint32_t mReserved;  // always zero
    PartLocation mParts[5];  // parts 1 (Lights) to 5 (DrawBinary)
};

static_assert(sizeof(PluginStateData) == 184);
static_assert(offsetof(PluginStateData, mCamera) == 4 && offsetof(PluginStateData, mNeedLights) == 96 &&
              offsetof(PluginStateData, mReserved) == 100 && offsetof(PluginStateData, mParts) == 104);

class PluginState;
class ParameterPacker;
class PackedParameters;

// Writes one part: construction records where the part starts, destruction how long it is.
// The part's bytes are appended to the state in between.
class PluginStatePacker {
public:
    // Fails for a type outside Lights..DrawBinary.
    PluginStatePacker(PluginState& state, PluginStatePart::Type type);
    ~PluginStatePacker();
    PluginStatePacker(const PluginStatePacker&) = delete;
    PluginStatePacker& operator=(const PluginStatePacker&) = delete;

    PluginState& GetState() const { return mState; }

private:
    PluginState& mState;
    uint64_t mLocationOffset;  // where the part's location sits in the header
    uint64_t mPartOffset;
};

// A read view of a whole state; it must not outlive the state, nor the state grow meanwhile.
class PluginStateUnpacker {
public:
    PluginStateUnpacker(const uint8_t* data, uint64_t size) : mData(data), mSize(size) {}

    PluginStateData GetHeader() const;
    // Fails for a type outside Lights..DrawBinary.
    PluginStatePart MakePart(PluginStatePart::Type type) const;
    // The lights of part 1 and their count; (null, 0) when the part is empty.
    std::pair<const LightInfo*, uint64_t> GetLights() const;
    // Parts 3 and 4 parsed as JSON; null when the part is empty.
    nlohmann::json GetPreDrawJson() const;
    nlohmann::json GetDrawJson() const;
    // The JSON form of the state; "PackedParameters" is the packer's dump of part 2.
    nlohmann::json DumpJson(const ParameterPacker& packer) const;
    // The JSON form of the state, except "PackedParameters".
    nlohmann::json DumpJsonWithoutPackedParameters() const;
    // Points the drawing at the state: the packed parameters and draw JSON made from it, its
    // draw binary, and the camera and lights it needs. The state must outlive the drawing.
    void AttachTo(DrawInfo& info, const PackedParameters& packed, const nlohmann::json& drawState) const;

private:
    nlohmann::json ParseJsonPart(PluginStatePart::Type type) const;

    const uint8_t* mData;
    uint64_t mSize;
};

// One render's captured state: a 184-byte header followed by the parts in the order written.
// Parts are located by offset, so the buffer may move while it grows; pointers into it do not
// survive an append.
class PluginState {
public:
    PluginState();

    PluginStatePacker MakePacker(PluginStatePart::Type type) { return PluginStatePacker(*this, type); }
    PluginStateUnpacker MakeUnpacker() const { return PluginStateUnpacker(GetPtr(), GetSize()); }

    uint8_t* GetPtr() { return mBytes.data(); }
    const uint8_t* GetPtr() const { return mBytes.data(); }
    uint64_t GetSize() const { return mBytes.size(); }

    void AppendBytes(const void* data, uint64_t size);
    // Appends a whole part holding the given bytes.
    void AppendPart(PluginStatePart::Type type, const void* data, uint64_t size);
    // Appends a whole part holding the value as compact text without a terminator; a value
    // holding text that is not valid UTF-8 fails.
    void AppendJsonPart(PluginStatePart::Type type, const nlohmann::json& value);
    // Appends size zero bytes and returns a pointer to the first of them.
    uint8_t* IncreaseLengthBy(uint64_t size);

private:
    void GrowBy(uint64_t size);

    std::vector<uint8_t> mBytes;
};

// The named GPU structures of a state's packed-parameters part, as views into the state.
class PackedParameters {
public:
    struct PackedStruct {
        const uint8_t* mData = nullptr;
        uint64_t mSize = 0;
    };

    explicit PackedParameters(const PluginStatePart& part);

    // Appends the name to the list; a name already mapped keeps its first structure.
    void AddStruct(std::string_view name, PackedStruct packedStruct);

    const std::vector<std::string_view>& GetStructNames() const { return mStructNames; }
    // Fails with std::out_of_range for an index outside the name list.
    const PackedStruct& GetStructInfo(int32_t index) const;
    // Fails when no structure has that name.
    const PackedStruct& GetStructInfoByName(std::string_view name) const;
    // Fails when the structure found is smaller than the size the caller is about to copy.
    static void CheckStructSize(uint64_t expected, uint64_t actual);

private:
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };

    std::vector<std::string_view> mStructNames;
    std::unordered_map<std::string_view, PackedStruct, NameHash, std::equal_to<>> mStructs;
};

}  // namespace tq
