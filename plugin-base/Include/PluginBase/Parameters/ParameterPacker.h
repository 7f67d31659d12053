#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "PluginBase/MakeUnique.h"

namespace tq {

struct PluginStatePart;
class PackedParameters;
class PluginStatePacker;
class ParameterCurrentValueGetter;
class ParametersManagerBase;
class JSContext;

// Turns parameter values into the named GPU structures ("packs") of a state's packed-parameters
// part, and reads them back. The part: a uint64 count, count records of four uint64 {name offset,
// name length, data offset, data size} counted from the part's first byte, then the names and the
// structures' bytes; nothing is aligned.
//
// Each pack is filled from its members' source parameters into a script object of the same name,
// completed by the pack's script function, then written member by member. The scripts run in one
// interpreter per calling thread.
class ParameterPacker {
public:
    static constexpr uint64_t kCountSize = 8;
    static constexpr uint64_t kRecordSize = 32;

    enum class MemberType : uint32_t { Bool = 0, Int32 = 1, Float32 = 2, Vec2 = 3, Vec3 = 4, Vec4 = 5, Mat4x4 = 6 };

    struct Member {
        std::string name;
        MemberType type = MemberType::Bool;
        int32_t offset = 0;
        int32_t arraySize = 0;  // 0 (or less) for a scalar
        int32_t sourceParameter = -1;

        // True when the source parameter exists in the host.
        bool UseSourceParameter(const ParameterCurrentValueGetter& getter) const;
        // 32-bit values per array element (a Vec3 element is padded to four).
        int GetArrayElementValuesCount() const;
        bool IsArray() const { return arraySize > 0; }
    };

    struct PackedStructDesc {
        int32_t sizeInBytes = 0;
        std::string scriptFunction;
        std::vector<Member> members;
    };

    // Reads "packJSFilenames" and "packs" of the parameter description; checks that every pack
    // is named once and every member fits into its pack.
    ParameterPacker(const ParametersManagerBase& manager, const nlohmann::json& description);
    virtual ~ParameterPacker();
    ParameterPacker(const ParameterPacker&) = delete;
    ParameterPacker& operator=(const ParameterPacker&) = delete;

    // Writes the whole part from the current parameter values, on this thread's interpreter.
    void PackFromGetter(PluginStatePacker& packer, const ParameterCurrentValueGetter& getter) const;
    // Writes the whole part from a dump made by DumpToJson.
    void PackFromJson(PluginStatePacker& packer, const nlohmann::json& dump) const;
    // The JSON form of a part written for this description.
    nlohmann::json DumpToJson(const PackedParameters& packed) const;

    // Adds each structure of the part to out, in record order. An empty part holds none; a
    // count or record that reaches outside the part fails.
    static void Unpack(const PluginStatePart& part, PackedParameters& out);

    const std::vector<std::string>& GetStructNames() const { return mStructNames; }

protected:
    // This thread's interpreter with the description's scripts run in it; made on first use.
    const JSContext& GetScriptContext() const;

private:
    struct ThreadScript;
    using ThreadScripts = std::unordered_map<std::thread::id, UniquePtr<ThreadScript>>;

    // This thread's interpreter and sample caches; built (scripts run) on the thread's first use.
    ThreadScript& GetScript() const;
    UniquePtr<ThreadScript> MakeThreadScript() const;
    void BuildHeader();
    void PackHeader(PluginStatePacker& packer) const;

    const ParametersManagerBase& mManager;
    std::vector<std::string> mStructNames;
    std::unordered_map<std::string, PackedStructDesc> mStructs;
    std::vector<std::string> mPackJSFilenames;
    std::vector<uint8_t> mHeader;  // count, records and names: the same for every frame
    size_t mMemberCount = 0;
    UniquePtr<std::mutex> mMutex;
    UniquePtr<ThreadScripts> mContexts;
};

}  // namespace tq
