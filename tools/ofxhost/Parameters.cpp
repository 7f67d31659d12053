/*
 * Holds the host's parameter model. A fixed table maps each parameter type to a value kind and a
 * dimension, and a new parameter's property set is seeded with that type's starting properties.
 * Each Param keeps a static value plus values keyed by exact time, all guarded by its own mutex;
 * reads at a time fall back to the static value when no key matches. A ParamSet owns its Params
 * through unique_ptr and finds them by name with a linear search under its mutex. InstantiateFrom
 * turns a descriptor set into an instance set, starting each value at the descriptor's default.
 */
#include "ofxhost/Parameters.h"

#include <climits>
#include <limits>

namespace ofxhost {
namespace {

// mDimension counts doubles and is 0 for the value-less and text kinds.
struct TypeInfo {
    const char* mType;
    ValueKind mKind;
    int mDimension;
};

// Boolean and Choice are stored as ints like Integer, RGB as three doubles like Double3D, and
// Custom as text like String. Page, Group and PushButton carry no value, and any type not listed
// here is unknown.
constexpr TypeInfo kTypes[] = {
    {kOfxParamTypePage, ValueKind::None, 0},      {kOfxParamTypeGroup, ValueKind::None, 0},
    {kOfxParamTypePushButton, ValueKind::None, 0}, {kOfxParamTypeInteger, ValueKind::Int, 1},
    {kOfxParamTypeBoolean, ValueKind::Int, 1},     {kOfxParamTypeChoice, ValueKind::Int, 1},
    {kOfxParamTypeDouble, ValueKind::Double, 1},   {kOfxParamTypeDouble2D, ValueKind::Double, 2},
    {kOfxParamTypeDouble3D, ValueKind::Double, 3}, {kOfxParamTypeRGB, ValueKind::Double, 3},
    {kOfxParamTypeString, ValueKind::Text, 0},     {kOfxParamTypeCustom, ValueKind::Text, 0},
};

// Compares by string content and returns a pointer into the static table, or null for an unlisted
// type.
const TypeInfo* FindType(const std::string& type) {
    for (const TypeInfo& info : kTypes) {
        if (type == info.mType) {
            return &info;
        }
    }
    return nullptr;
}

// Every property a plug-in may set on a parameter of the type, at the values a host starts from.
void DeclareProperties(PropertySet& props, const std::string& name, const TypeInfo& info) {
    // Every type gets this common block before its own properties are added.
    props.DeclareString(kOfxPropType, {kOfxTypeParameter});
    props.DeclareString(kOfxPropName, {name});
    props.DeclareString(kOfxParamPropType, {info.mType});
    props.DeclareString(kOfxPropLabel, {name});
    props.DeclareString(kOfxParamPropHint, {""});
    props.DeclareString(kOfxParamPropScriptName, {name});
    props.DeclareString(kOfxParamPropParent, {""});
    props.DeclareInt(kOfxParamPropSecret, {0});
    props.DeclareInt(kOfxParamPropEnabled, {1});
    const std::string type = info.mType;
    // Pages and groups return after their one extra property. Push buttons stop at the value-kind
    // check, without the animation or default properties.
    if (type == kOfxParamTypePage) {
        props.DeclareString(kOfxParamPropPageChild, {});
        return;
    }
    if (type == kOfxParamTypeGroup) {
        props.DeclareInt(kOfxParamPropGroupOpen, {1});
        return;
    }
    if (info.mKind == ValueKind::None) {
        return;
    }
    props.DeclareInt(kOfxParamPropAnimates, {1});
    switch (info.mKind) {
        case ValueKind::Int:
            props.DeclareInt(kOfxParamPropDefault, {0});
            // Integer ranges default to the whole int range.
            props.DeclareInt(kOfxParamPropMin, {INT_MIN});
            props.DeclareInt(kOfxParamPropMax, {INT_MAX});
            props.DeclareInt(kOfxParamPropDisplayMin, {INT_MIN});
            props.DeclareInt(kOfxParamPropDisplayMax, {INT_MAX});
            if (type == kOfxParamTypeChoice) {
                props.DeclareString(kOfxParamPropChoiceOption, {});
            }
            break;
        case ValueKind::Double: {
            // Builds one entry per dimension, so a Double2D default is {0.0, 0.0}.
            const auto many = [&](double value) { return std::vector<double>(info.mDimension, value); };
            props.DeclareDouble(kOfxParamPropDefault, many(0.0));
            // lowest() is the most negative double, whereas numeric_limits<double>::min() is the
            // smallest positive one.
            props.DeclareDouble(kOfxParamPropMin, many(std::numeric_limits<double>::lowest()));
            props.DeclareDouble(kOfxParamPropMax, many(std::numeric_limits<double>::max()));
            props.DeclareDouble(kOfxParamPropDisplayMin, many(std::numeric_limits<double>::lowest()));
            props.DeclareDouble(kOfxParamPropDisplayMax, many(std::numeric_limits<double>::max()));
            props.DeclareString(kOfxParamPropDoubleType, {kOfxParamDoubleTypePlain});
            props.DeclareInt(kOfxParamPropDigits, {2});
            break;
        }
        case ValueKind::Text:
            props.DeclareString(kOfxParamPropDefault, {""});
            if (type == kOfxParamTypeString) {
                props.DeclareString(kOfxParamPropStringMode, {kOfxParamStringIsSingleLine});
                props.DeclareInt(kOfxParamPropStringFilePathExists, {1});
            }
            break;
        case ValueKind::None: break;
    }
}

}  // namespace

bool IsKnownParamType(const std::string& type) { return FindType(type) != nullptr; }

// The type must be one listed in kTypes, because each FindType result here is dereferenced without
// a check.
Param::Param(Host& host, const std::string& owner, std::string name, std::string type)
    : mName(std::move(name)),
      mType(std::move(type)),
      mKind(FindType(mType)->mKind),
      mDimension(FindType(mType)->mDimension),
      mProps(host, owner + " param " + mName) {
    DeclareProperties(mProps, mName, *FindType(mType));
}

ParamValue Param::Value() const {
    std::lock_guard lock(mMutex);
    return mValue;
}

ParamValue Param::ValueAt(double time) const {
    std::lock_guard lock(mMutex);
    // The key must match exactly, so a key at 1.0 is not found for time 1.0000001, and no
    // interpolation happens.
    const auto key = mKeys.find(time);
    return key == mKeys.end() ? mValue : key->second;
}

void Param::SetValue(ParamValue value) {
    std::lock_guard lock(mMutex);
    mValue = std::move(value);
}

void Param::SetKey(double time, ParamValue value) {
    std::lock_guard lock(mMutex);
    // A second key at the same time replaces the first.
    mKeys[time] = std::move(value);
}

// The pointer leads into stored text and outlives the lock. A later SetValue or SetKey that
// replaces that entry may invalidate it.
const char* Param::TextAt(const double* time) const {
    std::lock_guard lock(mMutex);
    const auto key = time ? mKeys.find(*time) : mKeys.end();
    return (key == mKeys.end() ? mValue : key->second).mText.c_str();
}

// The default is read from the property set, so a default the plug-in set during describe is the
// one returned. For text, the first string is used, or empty when there is none.
ParamValue Param::DefaultValue() const {
    ParamValue value;
    switch (mKind) {
        case ValueKind::Int: value.mInts = mProps.Ints(kOfxParamPropDefault); break;
        case ValueKind::Double: value.mDoubles = mProps.Doubles(kOfxParamPropDefault); break;
        case ValueKind::Text: {
            const auto texts = mProps.Strings(kOfxParamPropDefault);
            value.mText = texts.empty() ? std::string() : texts.front();
            break;
        }
        case ValueKind::None: break;
    }
    return value;
}

ParamSet::ParamSet(Host& host, std::string label) : mHost(host), mLabel(std::move(label)), mProps(host, mLabel) {}

// The type check, the duplicate-name check and the insertion all happen under one lock. The result
// is null for an unknown type or a name already present.
Param* ParamSet::Define(const std::string& type, const std::string& name) {
    std::lock_guard lock(mMutex);
    if (!IsKnownParamType(type)) {
        return nullptr;
    }
    for (const auto& param : mParams) {
        if (param->Name() == name) {
            return nullptr;
        }
    }
    // Params are held by unique_ptr, so the returned pointer stays valid when the vector grows.
    return mParams.emplace_back(std::make_unique<Param>(mHost, mLabel, name, type)).get();
}

Param* ParamSet::Find(const std::string& name) {
    std::lock_guard lock(mMutex);
    for (const auto& param : mParams) {
        if (param->Name() == name) {
            return param.get();
        }
    }
    return nullptr;
}

// Descriptors are instantiated in their defined order, each under the same name and type.
void ParamSet::InstantiateFrom(const ParamSet& descriptors) {
    for (const auto& descriptor : descriptors.Params()) {
        Param* param = Define(descriptor->Type(), descriptor->Name());
        // Secret and enabled are declared again after the copy, at the starting values
        // DeclareProperties also uses.
        param->Props().CopyFrom(descriptor->Props());
        param->Props().DeclareInt(kOfxParamPropSecret, {0});
        param->Props().DeclareInt(kOfxParamPropEnabled, {1});
        // The starting value comes from the descriptor's default property, not from the
        // descriptor's stored value.
        param->SetValue(descriptor->DefaultValue());
    }
}

}  // namespace ofxhost
