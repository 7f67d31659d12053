#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ofxhost/PropertySet.h"
#include "openfx/OpenFX.h"

namespace ofxhost {

class Host;

// How a parameter type holds its value: ints (Integer, Boolean, Choice), one to three doubles
// (Double, Double2D, Double3D, RGB), a text (String, Custom), or nothing (Page, Group,
// PushButton).
enum class ValueKind { None, Int, Double, Text };

struct ParamValue {
    std::vector<int> mInts;
    std::vector<double> mDoubles;
    std::string mText;

    bool operator==(const ParamValue&) const = default;
};

// One parameter of a descriptor or an instance: its properties, its static value and values
// keyed at times. A keyed time reads its key; any other time reads the static value.
class Param {
public:
    Param(Host& host, const std::string& owner, std::string name, std::string type);

    OfxParamHandle Handle() { return reinterpret_cast<OfxParamHandle>(this); }
    static Param* FromHandle(OfxParamHandle handle) { return reinterpret_cast<Param*>(handle); }

    const std::string& Name() const { return mName; }
    const std::string& Type() const { return mType; }
    ValueKind Kind() const { return mKind; }
    // The number of ints or doubles the value holds (0 for a text or no value).
    int Dimension() const { return mDimension; }
    PropertySet& Props() { return mProps; }

    ParamValue Value() const;
    ParamValue ValueAt(double time) const;
    void SetValue(ParamValue value);
    void SetKey(double time, ParamValue value);
    // The text (static, or at a time) as the plug-in receives it: valid until it is set again.
    const char* TextAt(const double* time) const;
    // The descriptor's "OfxParamPropDefault" as a value.
    ParamValue DefaultValue() const;

private:
    std::string mName;
    std::string mType;
    ValueKind mKind;
    int mDimension;
    PropertySet mProps;
    mutable std::mutex mMutex;
    ParamValue mValue;
    std::map<double, ParamValue> mKeys;
};

// The parameters of a descriptor or an instance, in definition order.
class ParamSet {
public:
    ParamSet(Host& host, std::string label);

    OfxParamSetHandle Handle() { return reinterpret_cast<OfxParamSetHandle>(this); }
    static ParamSet* FromHandle(OfxParamSetHandle handle) { return reinterpret_cast<ParamSet*>(handle); }

    PropertySet& Props() { return mProps; }
    // Null when the name is taken or the type unknown.
    Param* Define(const std::string& type, const std::string& name);
    Param* Find(const std::string& name);
    const std::vector<std::unique_ptr<Param>>& Params() const { return mParams; }
    // An instance's parameters from the descriptor's: their properties, shown, enabled, each
    // holding its default.
    void InstantiateFrom(const ParamSet& descriptors);

private:
    Host& mHost;
    std::string mLabel;
    PropertySet mProps;
    std::mutex mMutex;
    std::vector<std::unique_ptr<Param>> mParams;
};

// Whether the type is one this host defines.
bool IsKnownParamType(const std::string& type);

}  // namespace ofxhost
