// The suites this host offers (the interact suite lives with the overlay drivers). Every function
// first answers an injected fault, then checks its handles. Functions not built yet answer kOfxStatErrUnsupported.

#include "Suites.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ofxhost/Host.h"

namespace ofxhost {
namespace {

// ---- Property suite -------------------------------------------------------------------

template <typename T>
OfxStatus SetOne(const char* function, OfxPropertySetHandle set, const char* name, int index, T value) {
    // Each helper answers a fault for its function name before checking the handle, so an injected
    // fault fires even when the set is null.
    OFXHOST_FAULT(function);
    if (!set) {
        return kOfxStatErrBadHandle;
    }
    // The handle is the PropertySet's own address, cast back. The property-level checks and the
    // logging happen inside Set.
    return PropertySet::FromHandle(set)->Set(name, index, PropertyValue(value));
}

// Writes indices 0 to count-1 in order and stops at the first failure, leaving earlier writes in
// place. For a property with one value and count 3, index 0 replaces that value and indices 1 and
// 2 append. A count of zero or less writes nothing and answers OK.
template <typename T>
OfxStatus SetMany(const char* function, OfxPropertySetHandle set, const char* name, int count, const T* values) {
    OFXHOST_FAULT(function);
    if (!set) {
        return kOfxStatErrBadHandle;
    }
    for (int index = 0; index < count; ++index) {
        // Each element goes through Set on its own, so a Times::Once property-set fault fails only
        // the first element, and every element is logged separately.
        const OfxStatus status = PropertySet::FromHandle(set)->Set(name, index, PropertyValue(values[index]));
        if (status != kOfxStatOK) {
            return status;
        }
    }
    return kOfxStatOK;
}

// The output is passed to Get as void*, so T must be the C type that matches type.
template <typename T>
OfxStatus GetOne(const char* function, PropertyType type, OfxPropertySetHandle set, const char* name, int index,
                 T* value) {
    OFXHOST_FAULT(function);
    if (!set) {
        return kOfxStatErrBadHandle;
    }
    return PropertySet::FromHandle(set)->Get(name, index, type, value);
}

// Reads indices 0 to count-1 and stops at the first failure with earlier outputs already filled.
// Asking for three values of a property that holds two fills two and answers kOfxStatErrBadIndex.
template <typename T>
OfxStatus GetMany(const char* function, PropertyType type, OfxPropertySetHandle set, const char* name, int count,
                  T* values) {
    OFXHOST_FAULT(function);
    if (!set) {
        return kOfxStatErrBadHandle;
    }
    for (int index = 0; index < count; ++index) {
        const OfxStatus status = PropertySet::FromHandle(set)->Get(name, index, type, &values[index]);
        if (status != kOfxStatOK) {
            return status;
        }
    }
    return kOfxStatOK;
}

// Aggregate initialisation is positional, so the entries must follow OfxPropertySuiteV1's field
// order: single setters, multi setters, single getters, multi getters, then reset and dimension.
const OfxPropertySuiteV1 kPropertySuite = {
    [](OfxPropertySetHandle set, const char* name, int index, void* value) {
        return SetOne("propSetPointer", set, name, index, value);
    },
    [](OfxPropertySetHandle set, const char* name, int index, const char* value) {
        // A null string is stored as empty text rather than rejected.
        return SetOne("propSetString", set, name, index, std::string(value ? value : ""));
    },
    [](OfxPropertySetHandle set, const char* name, int index, double value) {
        return SetOne("propSetDouble", set, name, index, value);
    },
    [](OfxPropertySetHandle set, const char* name, int index, int value) {
        return SetOne("propSetInt", set, name, index, value);
    },
    [](OfxPropertySetHandle set, const char* name, int count, void* const* values) {
        return SetMany("propSetPointerN", set, name, count, values);
    },
    [](OfxPropertySetHandle set, const char* name, int count, const char* const* values) {
        // Copies the C strings into std::string because the table stores strings. A negative count
        // makes an empty copy, and SetMany then writes nothing.
        std::vector<std::string> texts(values, values + (count > 0 ? count : 0));
        return SetMany("propSetStringN", set, name, count, texts.data());
    },
    [](OfxPropertySetHandle set, const char* name, int count, const double* values) {
        return SetMany("propSetDoubleN", set, name, count, values);
    },
    [](OfxPropertySetHandle set, const char* name, int count, const int* values) {
        return SetMany("propSetIntN", set, name, count, values);
    },
    [](OfxPropertySetHandle set, const char* name, int index, void** value) {
        return GetOne("propGetPointer", PropertyType::Pointer, set, name, index, value);
    },
    [](OfxPropertySetHandle set, const char* name, int index, char** value) {
        return GetOne("propGetString", PropertyType::String, set, name, index, value);
    },
    [](OfxPropertySetHandle set, const char* name, int index, double* value) {
        return GetOne("propGetDouble", PropertyType::Double, set, name, index, value);
    },
    [](OfxPropertySetHandle set, const char* name, int index, int* value) {
        return GetOne("propGetInt", PropertyType::Int, set, name, index, value);
    },
    [](OfxPropertySetHandle set, const char* name, int count, void** values) {
        return GetMany("propGetPointerN", PropertyType::Pointer, set, name, count, values);
    },
    [](OfxPropertySetHandle set, const char* name, int count, char** values) {
        return GetMany("propGetStringN", PropertyType::String, set, name, count, values);
    },
    [](OfxPropertySetHandle set, const char* name, int count, double* values) {
        return GetMany("propGetDoubleN", PropertyType::Double, set, name, count, values);
    },
    [](OfxPropertySetHandle set, const char* name, int count, int* values) {
        return GetMany("propGetIntN", PropertyType::Int, set, name, count, values);
    },
    [](OfxPropertySetHandle set, const char* name) {
        OFXHOST_FAULT("propReset");
        // Only the function fault applies here, because Reset itself consults no property fault.
        return set ? PropertySet::FromHandle(set)->Reset(name) : kOfxStatErrBadHandle;
    },
    [](OfxPropertySetHandle set, const char* name, int* count) {
        OFXHOST_FAULT("propGetDimension");
        return set ? PropertySet::FromHandle(set)->GetDimension(name, count) : kOfxStatErrBadHandle;
    },
};

// ---- Image effect suite ---------------------------------------------------------------

OfxStatus Unsupported() { return kOfxStatErrUnsupported; }

// Positional like the property suite. The clip entries are declared in Suites.h. The abort query
// always answers 0, and the image-memory entries answer kOfxStatErrUnsupported without consulting
// any fault.
const OfxImageEffectSuiteV1 kImageEffectSuite = {
    [](OfxImageEffectHandle effect, OfxPropertySetHandle* props) {
        OFXHOST_FAULT("getPropertySet");
        // Both the effect handle and the output pointer must be non-null; the fault is still
        // answered first.
        if (!effect || !props) {
            return kOfxStatErrBadHandle;
        }
        *props = Effect::FromHandle(effect)->Props().Handle();
        return kOfxStatOK;
    },
    [](OfxImageEffectHandle effect, OfxParamSetHandle* paramSet) {
        OFXHOST_FAULT("getParamSet");
        if (!effect || !paramSet) {
            return kOfxStatErrBadHandle;
        }
        *paramSet = Effect::FromHandle(effect)->ParamSetHandle();
        return kOfxStatOK;
    },
    ClipDefine,
    ClipGetHandle,
    ClipGetPropertySet,
    ClipGetImage,
    ClipReleaseImage,
    ClipGetRegionOfDefinition,
    [](OfxImageEffectHandle) { return 0; },
    [](OfxImageEffectHandle, size_t, OfxImageMemoryHandle*) { return Unsupported(); },
    [](OfxImageMemoryHandle) { return Unsupported(); },
    [](OfxImageMemoryHandle, void**) { return Unsupported(); },
    [](OfxImageMemoryHandle) { return Unsupported(); },
};

// ---- Memory suite ---------------------------------------------------------------------

const OfxMemorySuiteV1 kMemorySuite = {
    [](void*, size_t bytes, void** data) {
        // The handle argument is ignored. A malloc that returns null, which may also happen for
        // zero bytes, is reported as kOfxStatErrMemory.
        OFXHOST_FAULT("memoryAlloc");
        if (!data) {
            return kOfxStatErrBadHandle;
        }
        *data = std::malloc(bytes);
        return *data ? kOfxStatOK : kOfxStatErrMemory;
    },
    [](void* data) {
        OFXHOST_FAULT("memoryFree");
        // Freeing null is a no-op for std::free and answers OK.
        std::free(data);
        return kOfxStatOK;
    },
};

// ---- Message suites: recorded; a null handle is accepted -------------------------------

std::string FormatText(const char* format, va_list args) {
    // A null format gives empty text.
    if (!format) {
        return {};
    }
    va_list measure;
    // The length is measured on a copy because vsnprintf consumes the va_list it reads, and args
    // is needed again to format.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // An encoding error (negative) or an empty result both give empty text.
    if (length <= 0) {
        return {};
    }
    // One extra byte for the terminator vsnprintf writes, trimmed afterwards. For "%d items" with
    // 12, length is 8, the buffer 9, and the result 8 characters.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

OfxStatus RecordMessage(bool persistent, void* handle, const char* type, const char* id, const char* format,
                        va_list args) {
    // A null type or id is logged as empty text. The handle is logged as given, null included.
    Host::Current().LogMessage({handle, type ? type : "", id ? id : "", FormatText(format, args), persistent});
    return kOfxStatOK;
}

OfxStatus Message(void* handle, const char* type, const char* id, const char* format, ...) {
    OFXHOST_FAULT("message");
    va_list args;
    // The variadic arguments belong to this frame, so va_start and va_end stay here; RecordMessage
    // only reads the list.
    va_start(args, format);
    const OfxStatus status = RecordMessage(false, handle, type, id, format, args);
    va_end(args);
    return status;
}

OfxStatus SetPersistentMessage(void* handle, const char* type, const char* id, const char* format, ...) {
    OFXHOST_FAULT("setPersistentMessage");
    va_list args;
    va_start(args, format);
    const OfxStatus status = RecordMessage(true, handle, type, id, format, args);
    va_end(args);
    return status;
}

// Version 1 holds only the message function; version 2 shares it and adds the persistent-message
// functions.
const OfxMessageSuiteV1 kMessageSuiteV1 = {Message};
const OfxMessageSuiteV2 kMessageSuiteV2 = {
    Message,
    SetPersistentMessage,
    [](void*) {
        // Logs nothing, so persistent messages recorded earlier stay in the message log.
        OFXHOST_FAULT("clearPersistentMessage");
        return kOfxStatOK;
    },
};

// ---- Progress suites: recorded ---------------------------------------------------------

OfxStatus RecordProgress(int version, const char* function, const char* call, void* handle, const char* label,
                         const char* id, double value) {
    // function names the fault, and call is the short name logged. Both suite versions use the
    // same function names, so a fault on "progressStart" hits whichever version the plug-in
    // fetched.
    OFXHOST_FAULT(function);
    Host::Current().LogProgress({version, call, handle, label ? label : "", id ? id : "", value});
    return kOfxStatOK;
}

const OfxProgressSuiteV1 kProgressSuiteV1 = {
    [](void* handle, const char* label) {
        // Version 1 has no id, so it is logged as empty. Start and end log a value of 0.0.
        return RecordProgress(1, "progressStart", "start", handle, label, nullptr, 0.0);
    },
    [](void* handle, double value) {
        return RecordProgress(1, "progressUpdate", "update", handle, nullptr, nullptr, value);
    },
    [](void* handle) { return RecordProgress(1, "progressEnd", "end", handle, nullptr, nullptr, 0.0); },
};

const OfxProgressSuiteV2 kProgressSuiteV2 = {
    [](void* handle, const char* label, const char* id) {
        return RecordProgress(2, "progressStart", "start", handle, label, id, 0.0);
    },
    [](void* handle, double value) {
        return RecordProgress(2, "progressUpdate", "update", handle, nullptr, nullptr, value);
    },
    [](void* handle) { return RecordProgress(2, "progressEnd", "end", handle, nullptr, nullptr, 0.0); },
};

}  // namespace

// Looks for an exact name and version pair in a fixed table; any pair not listed, such as the
// property suite at version 2, gives null.
const void* OfferedSuite(std::string_view name, int version) {
    struct Offer {
        std::string_view mName;
        int mVersion;
        const void* mSuite;
    };
    // A function-local static built on the first call, so ParameterSuite, NukeCameraSuite and
    // InteractSuite run once then, and their addresses are kept for later calls.
    static const Offer kOffers[] = {
        {kOfxPropertySuite, 1, &kPropertySuite},    {kOfxImageEffectSuite, 1, &kImageEffectSuite},
        {kOfxParameterSuite, 1, &ParameterSuite()},  {kOfxMemorySuite, 1, &kMemorySuite},
        {kOfxMessageSuite, 1, &kMessageSuiteV1},    {kOfxMessageSuite, 2, &kMessageSuiteV2},
        {kOfxProgressSuite, 1, &kProgressSuiteV1},  {kOfxProgressSuite, 2, &kProgressSuiteV2},
        {kNukeOfxCameraSuite, 1, &NukeCameraSuite()}, {kOfxInteractSuite, 1, &InteractSuite()},
    };
    for (const Offer& offer : kOffers) {
        if (offer.mName == name && offer.mVersion == version) {
            return offer.mSuite;
        }
    }
    return nullptr;
}

}  // namespace ofxhost
