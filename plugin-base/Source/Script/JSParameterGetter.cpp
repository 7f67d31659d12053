// The script's parameter-getter objects: plain objects inheriting `Get` from the prototype of the
// global "ParameterCurrentValueGetter", each with a hidden pointer to a cell that holds the
// address of the frame's getter. The cell is cleared after the script function's call, so a
// getter object a script keeps reads nothing afterwards.
#include <exception>
#include <string>

#include "PluginBase/Parameters/ParameterValueGetters.h"
#include "PluginBase/Script/JSContext.h"
#include "Script/JSBindings.h"

namespace tq {
namespace {

using GetterCell = const ParameterCurrentValueGetter*;

// A parameter's value as `Get` returns it; texts go to the context's scratch text.
struct ParameterValue {
    // Only the fields that match kind are meaningful; Null is what unknown value types produce,
    // and it is pushed as script null.
    enum Kind { Null, Number, Boolean, Vec2, Vec3, Text } kind = Null;
    double number = 0.0;
    bool boolean = false;
    glm::vec3 vector{0.0f};
};

// Reads the parameter in C++ only: no interpreter call happens while the strings live.
ParameterValue ReadParameter(const ParameterCurrentValueGetter& getter, int index, std::string& text) {
    ParameterValue value;
    switch (getter.GetDesc(index).mValueType) {
        case ParameterValueType::Int:
            // The aggregate assignment sets kind and number and resets the other fields to their
            // defaults.
            value = {ParameterValue::Number, double(getter.GetInt(index))};
            break;
        case ParameterValueType::Double:
            value = {ParameterValue::Number, getter.GetDouble(index)};
            break;
        case ParameterValueType::EnumValue:
            value = {ParameterValue::Number, double(getter.GetEnumValue(index))};
            break;
        case ParameterValueType::Bool:
            value.kind = ParameterValue::Boolean;
            value.boolean = getter.GetBool(index);
            break;
        case ParameterValueType::Vec2:
            value.kind = ParameterValue::Vec2;
            // A vec2 is widened with z = 0; only x and y are pushed back to the script.
            value.vector = glm::vec3(getter.GetRawVec2(index), 0.0f);
            break;
        case ParameterValueType::Vec3:
            value.kind = ParameterValue::Vec3;
            value.vector = getter.GetRawVec3(index);
            break;
        case ParameterValueType::FilePath:
            value.kind = ParameterValue::Text;
            text = getter.GetFilePath(index).string();
            break;
        case ParameterValueType::CustomString:
            value.kind = ParameterValue::Text;
            text = getter.GetCustomString(index);
            break;
        default:
            break;
    }
    return value;
}

// Catches every C++ exception so none unwinds through interpreter frames. After the native raises,
// RunProtected finds the stored exception and rethrows it in place of the script error.
bool TryReadParameter(duk_context* context, const ParameterCurrentValueGetter& getter, int index,
                      ParameterValue& value) {
    const JSContext& script = JSContext::FromContext(context);
    try {
        // Text goes into the context's scratch string rather than a local, so the native frame
        // holds no std::string when it pushes or raises.
        value = ReadParameter(getter, index, script.ScratchText());
        return true;
    } catch (...) {
        script.StoreException(std::current_exception());
        return false;
    }
}

// Returns null when the hidden property is missing or is not a pointer, because duk_get_pointer
// gives null for any other type.
GetterCell* FindCell(duk_context* context, duk_idx_t index) {
    duk_get_prop_string(context, index, script::kPointerKey);
    auto* cell = static_cast<GetterCell*>(duk_get_pointer(context, -1));
    duk_pop(context);
    return cell;
}

duk_ret_t ParameterCurrentValueGetterGet(duk_context* context) {
    // A non-number argument raises a TypeError; duk_get_int truncates fractions, so an argument of
    // 2.7 reads parameter 2.
    duk_require_number(context, 0);
    const int index = duk_get_int(context, 0);
    duk_push_this(context);
    // this can be a non-object, for example when Get is called detached from its object.
    GetterCell* cell = duk_is_object(context, -1) ? FindCell(context, -1) : nullptr;
    duk_pop(context);
    // A null cell means the object is not a getter; a null pointer inside the cell means its call
    // has ended and ReleaseCurrentValueGetter has cleared it.
    if (cell == nullptr || *cell == nullptr) {
        return duk_type_error(context, "not a live parameter getter");
    }
    ParameterValue value;
    if (!TryReadParameter(context, **cell, index, value)) {
        // `value` is trivially destructible, so raising here leaves nothing to destroy in this
        // frame.
        return duk_error(context, DUK_ERR_ERROR, "%s", "parameter read failed");
    }
    // A reference to the scratch string that ReadParameter filled; no string is copied into this
    // frame.
    const std::string& text = JSContext::FromContext(context).ScratchText();
    switch (value.kind) {
        case ParameterValue::Number:
            duk_push_number(context, value.number);
            break;
        case ParameterValue::Boolean:
            duk_push_boolean(context, value.boolean);
            break;
        case ParameterValue::Vec2:
        case ParameterValue::Vec3: {
            // Builds the value with the script's own vec2 or vec3 constructor, as PushVec does, so
            // the result has that type's accessors.
            const int count = value.kind == ParameterValue::Vec2 ? 2 : 3;
            duk_get_global_string(context, count == 2 ? "vec2" : "vec3");
            for (int i = 0; i < count; ++i) {
                duk_push_number(context, value.vector[i]);
            }
            duk_new(context, count);
            break;
        }
        case ParameterValue::Text:
            duk_push_lstring(context, text.data(), text.size());
            break;
        default:
            duk_push_null(context);
            break;
    }
    return 1;
}

duk_ret_t ParameterCurrentValueGetterFinalizer(duk_context* context) {
    // Argument 0 is the object being finalized. This frees the cell allocated by
    // PushCurrentValueGetter; deleting null is a no-op when the property is missing.
    delete FindCell(context, 0);
    return 0;
}

}  // namespace

// Stack trace: the global object G, then the prototype P, then Get is stored on P;
// duk_set_prototype makes P the prototype of G and pops P. G is stored as the global, and
// PushCurrentValueGetter later reads P back from it.
void script::InstallParameterGetterType(duk_context* context) {
    duk_push_object(context);
    duk_push_object(context);
    duk_push_c_function(context, ParameterCurrentValueGetterGet, 1);
    duk_put_prop_string(context, -2, "Get");
    duk_set_prototype(context, -2);
    duk_put_global_string(context, "ParameterCurrentValueGetter");
}

// Leaves the new object on the stack top. It inherits Get from the global's prototype and holds a
// heap-allocated cell pointing at getter, which must stay alive until ReleaseCurrentValueGetter
// clears the cell.
void JSContext::PushCurrentValueGetter(const ParameterCurrentValueGetter& getter) const {
    duk_push_object(mContext);
    duk_get_global_string(mContext, "ParameterCurrentValueGetter");
    duk_get_prototype(mContext, -1);
    duk_set_prototype(mContext, -3);
    duk_pop(mContext);
    // The finalizer takes the object as its single argument and frees the cell when the object is
    // collected or the heap is destroyed.
    duk_push_c_function(mContext, ParameterCurrentValueGetterFinalizer, 1);
    duk_set_finalizer(mContext, -2);
    duk_push_pointer(mContext, new GetterCell(&getter));
    duk_put_prop_string(mContext, -2, script::kPointerKey);
}

// Clears the cell rather than freeing it, because the script may still hold the object and its
// finalizer still owns the allocation.
void JSContext::ReleaseCurrentValueGetter(int index) const {
    if (GetterCell* cell = FindCell(mContext, index)) {
        *cell = nullptr;
    }
}

}  // namespace tq
