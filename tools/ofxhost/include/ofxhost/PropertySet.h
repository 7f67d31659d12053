#pragma once

#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "openfx/OpenFX.h"

namespace ofxhost {

class Host;

enum class PropertyType { Pointer, String, Double, Int };
using PropertyValue = std::variant<void*, std::string, double, int>;

// A typed property store behind a mutex, handed to the plug-in as an OfxPropertySetHandle.
// Properties exist only once declared; a string returned to the plug-in stays valid until
// its property is set again.
class PropertySet {
public:
    PropertySet(Host& host, std::string label);
    PropertySet(const PropertySet&) = delete;
    PropertySet& operator=(const PropertySet&) = delete;

    OfxPropertySetHandle Handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
    static PropertySet* FromHandle(OfxPropertySetHandle handle) { return reinterpret_cast<PropertySet*>(handle); }
    const std::string& Label() const { return mLabel; }

    // Declares (or redeclares) a property with its type and values.
    void Declare(const std::string& name, PropertyType type, std::vector<PropertyValue> values = {});
    void DeclareInt(const std::string& name, std::vector<int> values);
    void DeclareDouble(const std::string& name, std::vector<double> values);
    void DeclareString(const std::string& name, std::vector<std::string> values);
    void DeclarePointer(const std::string& name, void* value);
    // Declares every property of the other set with its present values.
    void CopyFrom(const PropertySet& other);

    // The property suite's operations. Setting at index == dimension appends.
    OfxStatus Set(const char* name, int index, PropertyValue value);
    OfxStatus Get(const char* name, int index, PropertyType type, void* out);
    OfxStatus Reset(const char* name);
    OfxStatus GetDimension(const char* name, int* count);

    // Readers for tests and drivers; a missing property or wrong type reads as empty.
    std::vector<std::string> Strings(const std::string& name) const;
    std::vector<int> Ints(const std::string& name) const;
    std::vector<double> Doubles(const std::string& name) const;
    void* Pointer(const std::string& name) const;
    bool Has(const std::string& name) const;

private:
    struct Property {
        PropertyType mType;
        std::vector<PropertyValue> mValues;
        std::vector<PropertyValue> mDefaults;
    };

    Host& mHost;
    std::string mLabel;
    mutable std::mutex mMutex;
    std::map<std::string, Property, std::less<>> mProperties;
};

// The text of a value as the property log records it.
std::string ValueText(const PropertyValue& value);

}  // namespace ofxhost
