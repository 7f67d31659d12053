/*
 * Keeps a table of named, typed properties that can each hold several values, guarded by a mutex,
 * and saves each property's starting values as defaults that Reset can restore. Host-side code
 * fills the table through the typed Declare helpers or CopyFrom. The plug-in-facing Set, Get and
 * GetDimension first ask the owning Host for an injected fault, then check the name, type and
 * index, and answer with an OFX status. Set logs every attempt to the Host with its outcome,
 * rejected ones included. The typed readers are for tests and answer empty or null for unknown
 * names instead of a status.
 */
#include "ofxhost/PropertySet.h"

#include <fmt/format.h>

#include "ofxhost/Host.h"

namespace ofxhost {
namespace {

// Relies on PropertyType's enumerators being numbered in the same order as PropertyValue's
// alternatives, so the variant's active index serves as its type tag.
PropertyType TypeOf(const PropertyValue& value) { return static_cast<PropertyType>(value.index()); }

template <typename T>
std::vector<T> ValuesOf(const std::vector<PropertyValue>& values) {
    std::vector<T> result;
    for (const PropertyValue& value : values) {
        if (const T* typed = std::get_if<T>(&value)) {
            result.push_back(*typed);
        }
    }
    return result;
}

}  // namespace

// Renders any value as text for the property log; fmt prints a pointer as a hexadecimal address,
// and strings pass through unchanged.
std::string ValueText(const PropertyValue& value) {
    struct Visitor {
        std::string operator()(void* pointer) const { return fmt::format("{}", pointer); }
        std::string operator()(const std::string& text) const { return text; }
        std::string operator()(double number) const { return fmt::format("{}", number); }
        std::string operator()(int number) const { return fmt::format("{}", number); }
    };
    return std::visit(Visitor{}, value);
}

PropertySet::PropertySet(Host& host, std::string label) : mHost(host), mLabel(std::move(label)) {}

// Replaces any existing property of the same name outright; the given values become both the
// current values and the defaults that Reset restores.
void PropertySet::Declare(const std::string& name, PropertyType type, std::vector<PropertyValue> values) {
    std::lock_guard lock(mMutex);
    mProperties[name] = Property{type, values, values};
}

void PropertySet::DeclareInt(const std::string& name, std::vector<int> values) {
    Declare(name, PropertyType::Int, {values.begin(), values.end()});
}

void PropertySet::DeclareDouble(const std::string& name, std::vector<double> values) {
    Declare(name, PropertyType::Double, {values.begin(), values.end()});
}

void PropertySet::DeclareString(const std::string& name, std::vector<std::string> values) {
    Declare(name, PropertyType::String, {values.begin(), values.end()});
}

// A pointer property always starts with exactly one value.
void PropertySet::DeclarePointer(const std::string& name, void* value) {
    Declare(name, PropertyType::Pointer, {PropertyValue(value)});
}

void PropertySet::CopyFrom(const PropertySet& other) {
    // Locks both mutexes together with deadlock avoidance, so two sets copying from each other at
    // the same time cannot block each other.
    std::scoped_lock lock(mMutex, other.mMutex);
    for (const auto& [name, property] : other.mProperties) {
        // The other set's current values, not its defaults, become the defaults here. Properties
        // that exist only in this set are kept.
        mProperties[name] = Property{property.mType, property.mValues, property.mValues};
    }
}

OfxStatus PropertySet::Set(const char* name, int index, PropertyValue value) {
    const std::string property = name ? name : "";
    // Rendered before the value is moved into the table, so the log still has it.
    const std::string text = ValueText(value);
    OfxStatus status = kOfxStatOK;
    // A pending fault skips the store entirely, but the attempt is still logged with the fault's
    // status.
    if (const auto fault = mHost.TakePropertySetFault(property)) {
        status = *fault;
    } else {
        std::lock_guard lock(mMutex);
        const auto found = mProperties.find(property);
        if (found == mProperties.end()) {
            status = kOfxStatErrUnknown;
        } else if (TypeOf(value) != found->second.mType) {
            status = kOfxStatErrValue;
        } else if (index < 0 || static_cast<size_t>(index) > found->second.mValues.size()) {
            status = kOfxStatErrBadIndex;
        } else if (static_cast<size_t>(index) == found->second.mValues.size()) {
            found->second.mValues.push_back(std::move(value));
        } else {
            found->second.mValues[static_cast<size_t>(index)] = std::move(value);
        }
    }
    mHost.LogPropertySet({mLabel, property, index, text, status});
    return status;
}

OfxStatus PropertySet::Get(const char* name, int index, PropertyType type, void* out) {
    const std::string property = name ? name : "";
    if (const auto fault = mHost.TakePropertyGetFault(property)) {
        return *fault;
    }
    std::lock_guard lock(mMutex);
    const auto found = mProperties.find(property);
    if (found == mProperties.end()) {
        return kOfxStatErrUnknown;
    }
    if (found->second.mType != type) {
        return kOfxStatErrValue;
    }
    // Unlike Set, an index equal to the size is out of range here.
    if (index < 0 || static_cast<size_t>(index) >= found->second.mValues.size()) {
        return kOfxStatErrBadIndex;
    }
    PropertyValue& value = found->second.mValues[static_cast<size_t>(index)];
    switch (type) {
        case PropertyType::Pointer: *static_cast<void**>(out) = std::get<void*>(value); break;
        // The pointer handed out points into the stored string, so it stays valid only until that
        // entry is replaced or the property is reset or redeclared.
        case PropertyType::String: *static_cast<char**>(out) = std::get<std::string>(value).data(); break;
        case PropertyType::Double: *static_cast<double*>(out) = std::get<double>(value); break;
        case PropertyType::Int: *static_cast<int*>(out) = std::get<int>(value); break;
    }
    return kOfxStatOK;
}

// Consults no fault. Restoring the defaults also drops any values appended since the property was
// declared.
OfxStatus PropertySet::Reset(const char* name) {
    std::lock_guard lock(mMutex);
    const auto found = mProperties.find(name ? name : "");
    if (found == mProperties.end()) {
        return kOfxStatErrUnknown;
    }
    found->second.mValues = found->second.mDefaults;
    return kOfxStatOK;
}

OfxStatus PropertySet::GetDimension(const char* name, int* count) {
    const std::string property = name ? name : "";
    // Shares the get-fault table with Get, so a get fault on a property also fails its dimension
    // query and uses up a Times::Once fault.
    if (const auto fault = mHost.TakePropertyGetFault(property)) {
        return *fault;
    }
    std::lock_guard lock(mMutex);
    const auto found = mProperties.find(property);
    if (found == mProperties.end()) {
        return kOfxStatErrUnknown;
    }
    *count = static_cast<int>(found->second.mValues.size());
    return kOfxStatOK;
}

// Unknown names give an empty vector rather than an error.
std::vector<std::string> PropertySet::Strings(const std::string& name) const {
    std::lock_guard lock(mMutex);
    const auto found = mProperties.find(name);
    return found == mProperties.end() ? std::vector<std::string>{} : ValuesOf<std::string>(found->second.mValues);
}

std::vector<int> PropertySet::Ints(const std::string& name) const {
    std::lock_guard lock(mMutex);
    const auto found = mProperties.find(name);
    return found == mProperties.end() ? std::vector<int>{} : ValuesOf<int>(found->second.mValues);
}

std::vector<double> PropertySet::Doubles(const std::string& name) const {
    std::lock_guard lock(mMutex);
    const auto found = mProperties.find(name);
    return found == mProperties.end() ? std::vector<double>{} : ValuesOf<double>(found->second.mValues);
}

// Answers the first pointer value; it is null when the name is unknown or the property holds no
// pointer.
void* PropertySet::Pointer(const std::string& name) const {
    std::lock_guard lock(mMutex);
    const auto found = mProperties.find(name);
    if (found == mProperties.end()) {
        return nullptr;
    }
    const auto pointers = ValuesOf<void*>(found->second.mValues);
    return pointers.empty() ? nullptr : pointers.front();
}

bool PropertySet::Has(const std::string& name) const {
    std::lock_guard lock(mMutex);
    return mProperties.count(name) != 0;
}

}  // namespace ofxhost
