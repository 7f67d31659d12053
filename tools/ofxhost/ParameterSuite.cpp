// The parameter suite: definitions of every type, handles, and values decoded by the declared
// type (int for Integer, Boolean and Choice; one to three doubles; a C string for String and
// Custom). Every function first answers an injected fault, then checks its handles.

#include <cstdarg>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "Suites.h"
#include "ofxhost/Host.h"
#include "ofxhost/Parameters.h"

namespace ofxhost {
namespace {

// Answers every suite entry this host does not implement.
OfxStatus Unsupported() { return kOfxStatErrUnsupported; }

// The checks run in a fixed order: null handles first, then an unknown type (kOfxStatErrUnknown),
// then a name already in the set (kOfxStatErrExists). Only then is the parameter defined. The
// props out-pointer is optional.
OfxStatus ParamDefine(OfxParamSetHandle paramSet, const char* paramType, const char* name,
                      OfxPropertySetHandle* props) {
    OFXHOST_FAULT("paramDefine");
    if (!paramSet || !paramType || !name) {
        return kOfxStatErrBadHandle;
    }
    ParamSet& set = *ParamSet::FromHandle(paramSet);
    if (!IsKnownParamType(paramType)) {
        return kOfxStatErrUnknown;
    }
    if (set.Find(name)) {
        return kOfxStatErrExists;
    }
    Param* param = set.Define(paramType, name);
    if (props) {
        *props = param->Props().Handle();
    }
    return kOfxStatOK;
}

OfxStatus ParamGetHandle(OfxParamSetHandle paramSet, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* props) {
    // A name missing from the set gives kOfxStatErrUnknown and leaves *param untouched. The props
    // out-pointer is optional.
    OFXHOST_FAULT("paramGetHandle");
    if (!paramSet || !name || !param) {
        return kOfxStatErrBadHandle;
    }
    Param* found = ParamSet::FromHandle(paramSet)->Find(name);
    if (!found) {
        return kOfxStatErrUnknown;
    }
    *param = found->Handle();
    if (props) {
        *props = found->Props().Handle();
    }
    return kOfxStatOK;
}

// Writes the value through the pointers that follow in the arguments: the static value, or the
// value at a time.
OfxStatus ReadInto(const Param& param, const OfxTime* time, va_list args) {
    // With no time, the static value is used. With a time, a key at exactly that time is used, and
    // the static value otherwise.
    const ParamValue value = time ? param.ValueAt(*time) : param.Value();
    switch (param.Kind()) {
        // Integer, Boolean and Choice write only the first stored int through a single int*
        // argument.
        case ValueKind::Int: *va_arg(args, int*) = value.mInts.at(0); return kOfxStatOK;
        case ValueKind::Double:
            // One double* argument is consumed per dimension, so a Double2D reads two pointers and
            // an RGB reads three.
            for (int i = 0; i < param.Dimension(); ++i) {
                *va_arg(args, double*) = value.mDoubles.at(static_cast<size_t>(i));
            }
            return kOfxStatOK;
        // Text is read through TextAt rather than from the local copy in value. A pointer into
        // that copy would dangle once this function returns.
        case ValueKind::Text: *va_arg(args, const char**) = param.TextAt(time); return kOfxStatOK;
        // Page, Group and PushButton hold no value and fall through to kOfxStatErrBadHandle.
        case ValueKind::None: break;
    }
    return kOfxStatErrBadHandle;
}

// A value as the paramSetValue log records it.
std::string ParamValueText(const ParamValue& value) {
    // Values print space-joined, so ints {1, 2} log as "1 2". A value with neither ints nor
    // doubles logs its text, which is empty for an empty value.
    if (!value.mInts.empty()) {
        return fmt::format("{}", fmt::join(value.mInts, " "));
    }
    if (!value.mDoubles.empty()) {
        return fmt::format("{}", fmt::join(value.mDoubles, " "));
    }
    return value.mText;
}

// Reads a value of the parameter's type from the arguments.
ParamValue ReadFrom(const Param& param, va_list args) {
    ParamValue value;
    switch (param.Kind()) {
        // The argument is read as an int, the type a variadic int, bool or choice index arrives
        // as.
        case ValueKind::Int: value.mInts.push_back(va_arg(args, int)); break;
        case ValueKind::Double:
            // One double is consumed per dimension, so the caller must pass exactly Dimension()
            // values.
            for (int i = 0; i < param.Dimension(); ++i) {
                value.mDoubles.push_back(va_arg(args, double));
            }
            break;
        case ValueKind::Text: {
            const char* text = va_arg(args, const char*);
            // A null string is stored as empty text.
            value.mText = text ? text : "";
            break;
        }
        case ValueKind::None: break;
    }
    return value;
}

OfxStatus ParamGetValue(OfxParamHandle handle, ...) {
    OFXHOST_FAULT("paramGetValue");
    if (!handle) {
        return kOfxStatErrBadHandle;
    }
    va_list args;
    va_start(args, handle);
    // A null time pointer selects the static value rather than a key.
    const OfxStatus status = ReadInto(*Param::FromHandle(handle), nullptr, args);
    va_end(args);
    return status;
}

OfxStatus ParamGetValueAtTime(OfxParamHandle handle, OfxTime time, ...) {
    OFXHOST_FAULT("paramGetValueAtTime");
    if (!handle) {
        return kOfxStatErrBadHandle;
    }
    va_list args;
    va_start(args, time);
    const OfxStatus status = ReadInto(*Param::FromHandle(handle), &time, args);
    va_end(args);
    return status;
}

OfxStatus ParamSetValue(OfxParamHandle handle, ...) {
    OFXHOST_FAULT("paramSetValue");
    if (!handle) {
        return kOfxStatErrBadHandle;
    }
    Param& param = *Param::FromHandle(handle);
    // Value-less kinds are rejected before any variadic argument is read.
    if (param.Kind() == ValueKind::None) {
        return kOfxStatErrBadHandle;
    }
    va_list args;
    va_start(args, handle);
    ParamValue value = ReadFrom(param, args);
    va_end(args);
    // The decoded value is logged before it is stored, and only static sets are logged.
    Host::Current().LogParamSet({param.Name(), ParamValueText(value)});
    param.SetValue(std::move(value));
    return kOfxStatOK;
}

OfxStatus ParamSetValueAtTime(OfxParamHandle handle, OfxTime time, ...) {
    OFXHOST_FAULT("paramSetValueAtTime");
    if (!handle) {
        return kOfxStatErrBadHandle;
    }
    Param& param = *Param::FromHandle(handle);
    if (param.Kind() == ValueKind::None) {
        return kOfxStatErrBadHandle;
    }
    va_list args;
    va_start(args, time);
    // Keyed sets are not logged and leave the static value unchanged. The value is only found
    // again by a read at the same exact time.
    param.SetKey(time, ReadFrom(param, args));
    va_end(args);
    return kOfxStatOK;
}

OfxStatus UnsupportedIntegral(OfxParamHandle, OfxTime, OfxTime, ...) { return kOfxStatErrUnsupported; }
OfxStatus UnsupportedDerivative(OfxParamHandle, OfxTime, ...) { return kOfxStatErrUnsupported; }

// The entries are positional and must follow the suite struct's order. The derivative, integral,
// key-count, key-time, key-index, key-deletion and copy entries all answer unsupported.
const OfxParameterSuiteV1 kParameterSuite = {
    ParamDefine,
    ParamGetHandle,
    [](OfxParamSetHandle paramSet, OfxPropertySetHandle* props) {
        OFXHOST_FAULT("paramSetGetPropertySet");
        if (!paramSet || !props) {
            return kOfxStatErrBadHandle;
        }
        *props = ParamSet::FromHandle(paramSet)->Props().Handle();
        return kOfxStatOK;
    },
    [](OfxParamHandle param, OfxPropertySetHandle* props) {
        OFXHOST_FAULT("paramGetPropertySet");
        if (!param || !props) {
            return kOfxStatErrBadHandle;
        }
        *props = Param::FromHandle(param)->Props().Handle();
        return kOfxStatOK;
    },
    ParamGetValue,
    ParamGetValueAtTime,
    UnsupportedDerivative,
    UnsupportedIntegral,
    ParamSetValue,
    ParamSetValueAtTime,
    [](OfxParamHandle, unsigned int*) { return Unsupported(); },
    [](OfxParamHandle, unsigned int, OfxTime*) { return Unsupported(); },
    [](OfxParamHandle, OfxTime, int, int*) { return Unsupported(); },
    [](OfxParamHandle, OfxTime) { return Unsupported(); },
    [](OfxParamHandle) { return Unsupported(); },
    [](OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) { return Unsupported(); },
    [](OfxParamSetHandle paramSet, const char* name) {
        OFXHOST_FAULT("paramEditBegin");
        // The edit is logged before the handle is checked, so a null set is recorded too. A null
        // name is logged as empty.
        Host::Current().LogEdit({"begin", paramSet, name ? name : ""});
        return paramSet ? kOfxStatOK : kOfxStatErrBadHandle;
    },
    [](OfxParamSetHandle paramSet) {
        OFXHOST_FAULT("paramEditEnd");
        // As with begin, the log entry is written even when the handle is null.
        Host::Current().LogEdit({"end", paramSet, ""});
        return paramSet ? kOfxStatOK : kOfxStatErrBadHandle;
    },
};

}  // namespace

const OfxParameterSuiteV1& ParameterSuite() { return kParameterSuite; }

}  // namespace ofxhost
