// Packing from parameter values: each pack's script object is filled from the members' sources,
// completed by the pack's script function and written member by member, all on the calling
// thread's interpreter.
//
// Everything that touches the interpreter runs inside one protected call per frame. Interpreter
// errors unwind through those frames with longjmp, so no object with a non-trivial destructor
// is alive there across an interpreter call: texts of custom values live in the thread's sample
// caches, and C++ failures leave as exceptions before the next interpreter call.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <duktape.h>
#include <fmt/format.h>
#include <glm/glm.hpp>

#include "PluginBase/Exception.h"
#include "PluginBase/Parameters/Custom/Gradient.h"
#include "PluginBase/Parameters/Custom/Ramp.h"
#include "PluginBase/Parameters/ParameterPacker.h"
#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/PluginState.h"
#include "PluginBase/Script/JSContext.h"
#include "Parameters/PackerValues.h"

namespace tq {

using MemberType = ParameterPacker::MemberType;
using Member = ParameterPacker::Member;

namespace {

// The samples last written for one array member, kept while its custom text stays the same.
struct SampleCache {
    std::string mText;
    std::vector<float> mRamp;
    std::vector<glm::vec4> mGradient;
};

// What the filling and writing of one pack need to know of it.
struct StructContext {
    const JSContext& script;
    duk_context* context;
    duk_idx_t object;
    const std::string& name;
    const ParameterPacker::PackedStructDesc& desc;
};

const char* ScriptTypeName(MemberType type) {
    switch (type) {
    case MemberType::Vec2:
        return "vec2";
    case MemberType::Vec3:
        return "vec3";
    case MemberType::Vec4:
        return "vec4";
    default:
        return "mat4x4";
    }
}

duk_ret_t TestPrint(duk_context* context) {
    duk_safe_to_string(context, 0);
    return 0;
}

void PushMember(const StructContext& s, const Member& member) {
    duk_get_prop_lstring(s.context, s.object, member.name.data(), member.name.size());
}

void PutMember(const StructContext& s, const Member& member) {
    duk_put_prop_lstring(s.context, s.object, member.name.data(), member.name.size());
}

// Bytes of floats a vector or matrix object holds in the script (a vec3 holds three floats).
duk_size_t ScriptBytes(MemberType type) {
    switch (type) {
    case MemberType::Vec2:
        return 8;
    case MemberType::Vec3:
        return 12;
    case MemberType::Vec4:
        return 16;
    default:
        return 64;
    }
}

// The floats of the vector or matrix on the top of the stack; a member holding anything else
// than an object made by the type's constructor fails.
float* RequireVectorData(const StructContext& s, const Member& member) {
    float* data = s.script.FindData(-1, ScriptBytes(member.type));
    if (data == nullptr) {
        TQ_THROW(1, fmt::format("Member {} of struct {} must be of type {}.", member.name, s.name,
                                ScriptTypeName(member.type)));
    }
    return data;
}

// Failures name the operation they belong to: the filling of one member (named "operator()"),
// the filling of a pack, or the writing of a pack.
constexpr const char* kFillingMember = "operator";
constexpr const char* kFillingPack = "SetJSStructValuesFromGetter";
constexpr const char* kWritingPack = "PackStructFromJSValues";

[[noreturn]] void ThrowLengthMismatch(const char* operation, const StructContext& s, const Member& member,
                                      duk_size_t found) {
    TQ_THROW_FOR(operation, 1,
                 fmt::format("Member {} of struct {} expected to be of length {} but has {}.", member.name, s.name,
                             int64_t{member.GetArrayElementValuesCount()} * member.arraySize, found));
}

// The typed array on the top of the stack: its data and element count. A length of zero is
// reported like any other wrong length; elements must be 4 bytes wide.
struct ArrayData {
    void* data;
    duk_size_t length;
};

// A typed array of length elements in byteLength bytes must have 4-byte elements.
void RequireWordElements(const char* operation, const StructContext& s, const Member& member, duk_size_t byteLength,
                         duk_size_t length) {
    if (byteLength / length != 4) {
        TQ_THROW_FOR(operation, 1,
                     fmt::format("Member {} of struct {} must be of type Int32Array or Float32Array (current "
                                 "element size of {}).",
                                 member.name, s.name, byteLength / length));
    }
}

ArrayData RequireWordArray(const StructContext& s, const Member& member) {
    duk_size_t byteLength = 0;
    void* data = duk_get_buffer_data(s.context, -1, &byteLength);
    const duk_size_t length = duk_get_length(s.context, -1);
    if (length == 0) {
        ThrowLengthMismatch(kFillingMember, s, member, 0);
    }
    RequireWordElements(kFillingMember, s, member, byteLength, length);
    return {data, length};
}

// Ramp samples at float(i) / float(n - 1); a single element samples position 0.
const float* SampleRamp(const ParameterCurrentValueGetter& getter, int index, size_t count, SampleCache& cache) {
    std::string text = getter.GetCustomString(index);
    if (cache.mRamp.size() != count || text != cache.mText) {
        Ramp ramp;
        ramp.FromString(text);
        cache.mRamp.resize(count);
        const float last = static_cast<float>(count - 1);
        for (size_t i = 0; i < count; ++i) {
            cache.mRamp[i] = ramp.GetValueAt(count > 1 ? static_cast<float>(i) / last : 0.0f);
        }
        cache.mText = std::move(text);
    }
    return cache.mRamp.data();
}

const glm::vec4* SampleGradient(const ParameterCurrentValueGetter& getter, int index, size_t count,
                                SampleCache& cache) {
    std::string text = getter.GetCustomString(index);
    if (cache.mGradient.size() != count || text != cache.mText) {
        Gradient gradient;
        gradient.FromString(text);
        cache.mGradient.resize(count);
        gradient.GetSamples(cache.mGradient.data(), static_cast<int>(count));
        cache.mText = std::move(text);
    }
    return cache.mGradient.data();
}

void FillScalar(const StructContext& s, const Member& member, bool usable,
                const ParameterCurrentValueGetter& getter) {
    const auto forbidSource = [&] {
        if (usable) {
            TQ_THROW(1, fmt::format("Member {} of struct {} can't be loaded from a source parameter.", member.name,
                                    s.name));
        }
    };
    const int source = member.sourceParameter;
    switch (member.type) {
    case MemberType::Bool:
        duk_push_boolean(s.context, usable && getter.GetBool(source));
        PutMember(s, member);
        return;
    case MemberType::Int32: {
        int32_t value = 0;
        if (usable) {
            const ParameterValueType type = getter.GetDesc(source).mValueType;
            if (type == ParameterValueType::Int) {
                value = getter.GetInt(source);
            } else if (type == ParameterValueType::EnumValue) {
                value = getter.GetEnumValue(source);
            } else {
                TQ_THROW_FOR(kFillingPack, 1,
                             fmt::format("Source parameter {} for member {} of struct {} must be of type int.",
                                         source, member.name, s.name));
            }
        }
        duk_push_int(s.context, value);
        PutMember(s, member);
        return;
    }
    case MemberType::Float32:
        duk_push_number(s.context, usable ? getter.GetDouble(source) : 0.0);
        PutMember(s, member);
        return;
    case MemberType::Vec3: {
        const glm::vec3 value = usable ? getter.GetVec3(source) : glm::vec3(0.0f);
        PushMember(s, member);
        std::memcpy(RequireVectorData(s, member), &value.x, ScriptBytes(member.type));
        duk_pop(s.context);
        return;
    }
    case MemberType::Vec2:
    case MemberType::Vec4:
    case MemberType::Mat4x4:
        forbidSource();
        PushMember(s, member);
        std::memset(RequireVectorData(s, member), 0, ScriptBytes(member.type));
        duk_pop(s.context);
        return;
    }
}

void FillArray(const StructContext& s, const Member& member, bool usable,
               const ParameterCurrentValueGetter& getter, SampleCache& cache) {
    if (member.type == MemberType::Bool) {
        TQ_THROW_FOR(kFillingPack, 1, fmt::format("Array of bools is not supported. Member {} of struct {}.", member.name, s.name));
    }
    if (member.type == MemberType::Mat4x4) {
        TQ_THROW_FOR(kFillingPack, 1, fmt::format("Array of mat4x4 is not supported. Member {} of struct {}.", member.name, s.name));
    }
    const bool sampled = member.type == MemberType::Float32 || member.type == MemberType::Vec4;
    if (usable && !sampled) {
        TQ_THROW_FOR(kFillingMember, 1,
                     fmt::format("Member {} of struct {} can't be loaded from a source parameter.", member.name,
                                 s.name));
    }
    PushMember(s, member);
    if (!duk_is_buffer_data(s.context, -1)) {
        TQ_THROW_FOR(kFillingMember, 1,
                     fmt::format("Member {} of struct {} must be of type {}.", member.name, s.name,
                                 member.type == MemberType::Int32 ? "Int32Array" : "Float32Array"));
    }
    const ArrayData array = RequireWordArray(s, member);
    // A Gradient fills whole samples of 4 floats: an array without one cannot take any.
    if (usable && member.type == MemberType::Vec4 && array.length < 4) {
        ThrowLengthMismatch(kFillingMember, s, member, array.length);
    }
    const size_t bytes = 4 * array.length;
    std::memset(array.data, 0, bytes);
    if (usable && member.type == MemberType::Float32) {
        std::memcpy(array.data, SampleRamp(getter, member.sourceParameter, array.length, cache), bytes);
    } else if (usable) {
        const size_t count = array.length / 4;
        std::memcpy(array.data, SampleGradient(getter, member.sourceParameter, count, cache),
                    count * sizeof(glm::vec4));
    }
    duk_pop(s.context);
}

// Every member is rewritten from its source, or reset, before the pack's script function runs.
void SetJSStructValuesFromGetter(const StructContext& s, const ParameterCurrentValueGetter& getter,
                                 SampleCache* caches) {
    for (size_t i = 0; i < s.desc.members.size(); ++i) {
        const Member& member = s.desc.members[i];
        const bool usable = member.UseSourceParameter(getter);
        if (member.IsArray()) {
            FillArray(s, member, usable, getter, caches[i]);
        } else {
            FillScalar(s, member, usable, getter);
        }
    }
}

// Calls the global function with a getter object for this call only: the object is released
// whether the call succeeds or not, so a script that keeps it cannot reach a dead getter.
void CallScriptFunction(const StructContext& s, const ParameterCurrentValueGetter& getter) {
    const std::string& function = s.desc.scriptFunction;
    duk_get_global_lstring(s.context, function.data(), function.size());
    s.script.PushCurrentValueGetter(getter);
    duk_dup_top(s.context);
    duk_insert(s.context, -3);
    const duk_int_t result = duk_pcall(s.context, 1);
    s.script.ReleaseCurrentValueGetter(-2);
    if (result != DUK_EXEC_SUCCESS) {
        duk_throw(s.context);
    }
    duk_pop_2(s.context);
}

void WriteArray(const StructContext& s, const Member& member, uint8_t* at) {
    if (!duk_is_buffer_data(s.context, -1)) {
        TQ_THROW_FOR(kWritingPack, 1, fmt::format("Member {} of struct {} must be an array.", member.name, s.name));
    }
    duk_size_t byteLength = 0;
    const void* data = duk_get_buffer_data(s.context, -1, &byteLength);
    const duk_size_t length = duk_get_length(s.context, -1);
    if (static_cast<int64_t>(length) != int64_t{member.GetArrayElementValuesCount()} * member.arraySize) {
        ThrowLengthMismatch(kWritingPack, s, member, length);
    }
    RequireWordElements(kWritingPack, s, member, byteLength, length);
    std::memcpy(at, data, 4 * length);
}

void WriteScalar(const StructContext& s, const Member& member, uint8_t* at) {
    switch (member.type) {
    case MemberType::Bool:
        packer::Store<uint32_t>(at, duk_is_boolean(s.context, -1) && duk_get_boolean(s.context, -1) ? 1 : 0);
        return;
    case MemberType::Int32:
        packer::Store<int32_t>(at, duk_get_int(s.context, -1));  // clamped, truncated; NaN is 0
        return;
    case MemberType::Float32:
        packer::Store(at, static_cast<float>(duk_get_number(s.context, -1)));
        return;
    case MemberType::Vec2:
    case MemberType::Vec3:  // three floats: the fourth word stays zero
    case MemberType::Vec4:
    case MemberType::Mat4x4:
        std::memcpy(at, RequireVectorData(s, member), ScriptBytes(member.type));
        return;
    }
}

void PackStructFromJSValues(const StructContext& s, PluginStatePacker& packer) {
    uint8_t* data = packer.GetState().IncreaseLengthBy(static_cast<uint64_t>(s.desc.sizeInBytes));
    for (const Member& member : s.desc.members) {
        PushMember(s, member);
        if (member.IsArray()) {
            WriteArray(s, member, data + member.offset);
        } else {
            WriteScalar(s, member, data + member.offset);
        }
        duk_pop(s.context);
    }
}

}  // namespace

struct ParameterPacker::ThreadScript {
    UniquePtr<JSContext> mScript;
    std::vector<SampleCache> mSamples;  // one per member of the description, in pack order
};

// Looks up and inserts under the mutex; builds and runs the scripts outside it. A failed build
// inserts nothing, so the next frame tries again; an abandoned interpreter is dropped.
ParameterPacker::ThreadScript& ParameterPacker::GetScript() const {
    const std::thread::id id = std::this_thread::get_id();
    {
        std::lock_guard lock(*mMutex);
        const auto found = mContexts->find(id);
        if (found != mContexts->end()) {
            if (!found->second->mScript->IsAbandoned()) {
                return *found->second;
            }
            mContexts->erase(found);
        }
    }
    UniquePtr<ThreadScript> made = MakeThreadScript();
    const JSContext& script = *made->mScript;
    for (const std::string& path : mPackJSFilenames) {
        const auto failure = script.Protect([&](duk_context* context) {
            script.PCompile(path, 0);
            duk_call(context, 0);
            duk_pop(context);
        });
        if (failure) {
            TQ_THROW_AS(ScriptException, 1, "Failed to call duk_pcall(*context, 0)", *failure);
        }
    }
    std::lock_guard lock(*mMutex);
    return *mContexts->emplace(id, std::move(made)).first->second;
}

UniquePtr<ParameterPacker::ThreadScript> ParameterPacker::MakeThreadScript() const {
    auto thread = MakeUnique<ThreadScript>();
    thread->mScript = MakeUnique<JSContext>();
    thread->mSamples.resize(mMemberCount);
    const auto failure = thread->mScript->Protect([](duk_context* context) {
        duk_push_c_function(context, TestPrint, 1);
        duk_put_global_string(context, "TestPrint");
    });
    if (failure) {
        TQ_THROW_AS(ScriptException, 1, "Failed to register TestPrint", *failure);
    }
    return thread;
}

const JSContext& ParameterPacker::GetScriptContext() const { return *GetScript().mScript; }

ParameterPacker::~ParameterPacker() {
    std::lock_guard lock(*mMutex);
    mContexts.reset();
}

void ParameterPacker::PackFromGetter(PluginStatePacker& packer, const ParameterCurrentValueGetter& getter) const {
    ThreadScript& thread = GetScript();
    const JSContext& script = *thread.mScript;
    PackHeader(packer);
    const std::string* current = nullptr;
    bool inScriptFunction = false;
    const auto failure = script.Protect([&](duk_context* context) {
        SampleCache* caches = thread.mSamples.data();
        for (const std::string& name : mStructNames) {
            current = &name;
            const PackedStructDesc& desc = mStructs.find(name)->second;
            if (!duk_get_global_lstring(context, name.data(), name.size()) || !duk_is_object(context, -1)) {
                TQ_THROW(1, fmt::format("Struct {} must be an object.", name));
            }
            const StructContext s{script, context, duk_get_top_index(context), name, desc};
            SetJSStructValuesFromGetter(s, getter, caches);
            if (!desc.scriptFunction.empty()) {
                inScriptFunction = true;
                CallScriptFunction(s, getter);
                inScriptFunction = false;
            }
            PackStructFromJSValues(s, packer);
            duk_pop(context);
            caches += desc.members.size();
        }
    });
    if (failure && inScriptFunction) {
        TQ_THROW_AS(ScriptException, 1, "Failed to call duk_pcall(script, 1)", *failure);
    }
    if (failure) {
        TQ_THROW_AS(ScriptException, 1, fmt::format("Failed to pack struct {}", *current), *failure);
    }
}

}  // namespace tq
