// Natives of the script types vec2, vec3, vec4 and mat4x4. They run in interpreter frames, so
// none of them keeps an object with a non-trivial destructor alive (glm values are trivial).
#include <cmath>
#include <cstring>

#include <glm/glm.hpp>

#include "Script/JSBindings.h"

namespace tq::script {
namespace {

// Property names of the accessors, indexed by component.
constexpr const char* kComponentNames[] = {"x", "y", "z", "w"};
// Indexed by component count, so entries 0 and 1 are unused. RequireData also looks names up here
// by byteSize / sizeof(float).
constexpr const char* kVectorNames[] = {"", "", "vec2", "vec3", "vec4"};

// Accessor natives carry the component count and the component index in their magic value.
constexpr duk_int_t MakeMagic(int count, int component) { return count * 4 + component; }

// Raises a TypeError unless this carries a fixed buffer of exactly byteSize bytes.
float* RequireThisData(duk_context* context, duk_size_t byteSize) {
    duk_push_this(context);
    float* data = RequireData(context, -1, byteSize);
    duk_pop(context);
    return data;
}

// Used by toJSON, so JSON.stringify writes vectors and matrices as plain number arrays.
void PushFloatArray(duk_context* context, const float* values, int count) {
    duk_push_array(context);
    for (int i = 0; i < count; ++i) {
        duk_push_number(context, values[i]);
        duk_put_prop_index(context, -2, static_cast<duk_uarridx_t>(i));
    }
}

// The index is normalized first because pushing the buffer shifts relative indices: an objectIndex
// of -1 would otherwise name the buffer itself.
float* PutNewData(duk_context* context, duk_idx_t objectIndex, duk_size_t byteSize) {
    objectIndex = duk_normalize_index(context, objectIndex);
    auto* data = static_cast<float*>(duk_push_fixed_buffer(context, byteSize));
    duk_put_prop_string(context, objectIndex, kDataKey);
    return data;
}

// Only `new vecN(...)` is accepted; a plain call is a TypeError. The magic value holds the count,
// and missing arguments are undefined, which converts to NaN.
duk_ret_t VecConstructor(duk_context* context) {
    if (!duk_is_constructor_call(context)) {
        return DUK_RET_TYPE_ERROR;
    }
    const int count = duk_get_current_magic(context);
    float components[4];
    for (int i = 0; i < count; ++i) {
        // All arguments are converted before this is pushed, while indices 0 to count-1 still name
        // them.
        components[i] = static_cast<float>(duk_to_number(context, i));
    }
    duk_push_this(context);
    float* data = PutNewData(context, -1, VectorBytes(count));
    std::memcpy(data, components, VectorBytes(count));
    return 0;
}

duk_ret_t VecLength(duk_context* context) {
    const int count = duk_get_current_magic(context);
    // Called only to check the receiver's type; the length is always the magic count.
    RequireThisData(context, VectorBytes(count));
    duk_push_int(context, count);
    return 1;
}

duk_ret_t VecToJson(duk_context* context) {
    const int count = duk_get_current_magic(context);
    const float* data = RequireThisData(context, VectorBytes(count));
    PushFloatArray(context, data, count);
    return 1;
}

duk_ret_t VecGetProperty(duk_context* context) {
    const int magic = duk_get_current_magic(context);
    // magic / 4 is the component count, used to check the buffer size, and magic % 4 is the
    // component to read.
    const float* data = RequireThisData(context, VectorBytes(magic / 4));
    duk_push_number(context, data[magic % 4]);
    return 1;
}

duk_ret_t VecSetProperty(duk_context* context) {
    const int magic = duk_get_current_magic(context);
    // The argument is checked before the receiver, so a non-number value raises before this is
    // examined.
    const float value = static_cast<float>(duk_require_number(context, 0));
    float* data = RequireThisData(context, VectorBytes(magic / 4));
    data[magic % 4] = value;
    return 0;
}

// The object receiving the method must be at -2 once the function is pushed, that is, on top
// before the call.
void PutMethod(duk_context* context, const char* name, duk_c_function function, duk_idx_t args,
               duk_int_t magic = 0) {
    duk_push_c_function(context, function, args);
    duk_set_magic(context, -1, magic);
    duk_put_prop_string(context, -2, name);
}

// The target object sits at -4 after the name, getter and setter are pushed, and duk_def_prop
// consumes those three. The accessor is made configurable and non-enumerable.
void DefineAccessor(duk_context* context, int count, int component) {
    const duk_int_t magic = MakeMagic(count, component);
    duk_push_string(context, kComponentNames[component]);
    duk_push_c_function(context, VecGetProperty, 0);
    duk_set_magic(context, -1, magic);
    duk_push_c_function(context, VecSetProperty, 1);
    duk_set_magic(context, -1, magic);
    duk_def_prop(context, -4,
                 DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_SETTER | DUK_DEFPROP_SET_CONFIGURABLE |
                     DUK_DEFPROP_CLEAR_ENUMERABLE);
}

// Matrices: 16 floats, column-major (column c, row r at 4c + r), applied to column vectors.
glm::mat4 ReadMatrix(const float* data) {
    glm::mat4 m;
    std::memcpy(&m[0][0], data, kMatrixBytes);
    return m;
}

void WriteMatrix(float* data, const glm::mat4& m) { std::memcpy(data, &m[0][0], kMatrixBytes); }

// The scale factors go on the diagonal of an identity matrix.
glm::mat4 Scale(float x, float y, float z) {
    glm::mat4 m(1.0f);
    m[0][0] = x;
    m[1][1] = y;
    m[2][2] = z;
    return m;
}

// The fourth column carries the offset: the point (1, 2, 3, 1) maps to (1+x, 2+y, 3+z, 1).
glm::mat4 Translate(float x, float y, float z) {
    glm::mat4 m(1.0f);
    m[3] = glm::vec4(x, y, z, 1.0f);
    return m;
}

// Axis 0 is x, 1 is y, and any other value is z. The angle is in radians and turns
// counterclockwise about the axis: Rotate(2, π/2) maps (1, 0, 0) to (0, 1, 0).
glm::mat4 Rotate(int axis, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    glm::mat4 m(1.0f);
    if (axis == 0) {
        m[1] = glm::vec4(0, c, s, 0);
        m[2] = glm::vec4(0, -s, c, 0);
    } else if (axis == 1) {
        m[0] = glm::vec4(c, 0, -s, 0);
        m[2] = glm::vec4(s, 0, c, 0);
    } else {
        m[0] = glm::vec4(c, s, 0, 0);
        m[1] = glm::vec4(-s, c, 0, 0);
    }
    return m;
}

// Missing arguments are undefined and convert to NaN.
float ArgumentFloat(duk_context* context, duk_idx_t index) {
    return static_cast<float>(duk_to_number(context, index));
}

// The transform a native with 0, 1 or 3 number arguments names: magic 0 scale, 1-3 rotation
// about x, y, z, 4 translation; identity for the argument-less identity natives.
enum TransformKind : duk_int_t { kScale = 0, kRotateX = 1, kRotateY = 2, kRotateZ = 3, kTranslate = 4, kIdentity = 5 };

// For rotations, kind - kRotateX maps kinds 1 to 3 onto axes 0 to 2. kIdentity and any unknown
// kind fall to the default case.
glm::mat4 TransformFromArguments(duk_context* context, duk_int_t kind) {
    switch (kind) {
        case kScale:
            return Scale(ArgumentFloat(context, 0), ArgumentFloat(context, 1), ArgumentFloat(context, 2));
        case kTranslate:
            return Translate(ArgumentFloat(context, 0), ArgumentFloat(context, 1),
                             ArgumentFloat(context, 2));
        case kRotateX:
        case kRotateY:
        case kRotateZ:
            return Rotate(kind - kRotateX, ArgumentFloat(context, 0));
        default:
            return glm::mat4(1.0f);
    }
}

// A new matrix is all zeros, not the identity; makeIdentity or setIdentity gives the identity.
duk_ret_t MatConstructor(duk_context* context) {
    if (!duk_is_constructor_call(context)) {
        return DUK_RET_TYPE_ERROR;
    }
    duk_push_this(context);
    std::memset(PutNewData(context, -1, kMatrixBytes), 0, kMatrixBytes);
    return 0;
}

// Pushes a new matrix made by the global mat4x4, as a script's `new mat4x4()` would.
// makeIdentity, makeScale, makeRotateX/Y/Z, makeTranslate.
duk_ret_t MatMake(duk_context* context) {
    // The magic value set in InstallMatrixType selects the transform; the new matrix is returned.
    const glm::mat4 m = TransformFromArguments(context, duk_get_current_magic(context));
    WriteMatrix(PushNewMatrix(context), m);
    return 1;
}

// setIdentity, scale, rotateX/Y/Z, translate: m becomes m × T (identity: m becomes I).
duk_ret_t MatApply(duk_context* context) {
    const duk_int_t kind = duk_get_current_magic(context);
    const glm::mat4 transform = TransformFromArguments(context, kind);
    float* data = RequireThisData(context, kMatrixBytes);
    // Any other transform is multiplied on the right, so it acts on points before the existing m:
    // translate followed by scale gives m × T × S, which scales a point first.
    WriteMatrix(data, kind == kIdentity ? transform : ReadMatrix(data) * transform);
    return 0;
}

duk_ret_t MatLength(duk_context* context) {
    RequireThisData(context, kMatrixBytes);
    // Checks the receiver's type, then always reports 16 entries.
    duk_push_int(context, 16);
    return 1;
}

duk_ret_t MatToJson(duk_context* context) {
    PushFloatArray(context, RequireThisData(context, kMatrixBytes), 16);
    return 1;
}

duk_ret_t MatMakeCopy(duk_context* context) {
    const glm::mat4 m = ReadMatrix(RequireThisData(context, kMatrixBytes));
    WriteMatrix(PushNewMatrix(context), m);
    return 1;
}

// Both operands are read before m is written, so m may be one of them.
duk_ret_t MatMultiply(duk_context* context) {
    const glm::mat4 a = ReadMatrix(RequireData(context, 0, kMatrixBytes));
    const glm::mat4 b = ReadMatrix(RequireData(context, 1, kMatrixBytes));
    WriteMatrix(RequireThisData(context, kMatrixBytes), a * b);
    return 0;
}

// Sets this to this × b and returns the argument b, not this.
duk_ret_t MatMultiplyBy(duk_context* context) {
    const glm::mat4 b = ReadMatrix(RequireData(context, 0, kMatrixBytes));
    float* data = RequireThisData(context, kMatrixBytes);
    WriteMatrix(data, ReadMatrix(data) * b);
    duk_dup(context, 0);
    return 1;
}

}  // namespace

// Goes through the script global, so the result carries the mat4x4 prototype; the zeroed buffer is
// returned for the caller to fill. The matrix stays on the stack.
float* PushNewMatrix(duk_context* context) {
    duk_get_global_string(context, "mat4x4");
    duk_new(context, 0);
    return RequireData(context, -1, kMatrixBytes);
}

// Returns null for a non-object, for a missing or non-fixed buffer under kDataKey, or for a buffer
// of another size, so a vec3 is never accepted where a vec4 is required.
float* FindData(duk_context* context, duk_idx_t index, duk_size_t byteSize) {
    if (!duk_is_object(context, index)) {
        return nullptr;
    }
    duk_get_prop_string(context, index, kDataKey);
    duk_size_t size = 0;
    void* data = duk_is_fixed_buffer(context, -1) ? duk_get_buffer(context, -1, &size) : nullptr;
    duk_pop(context);
    return size == byteSize ? static_cast<float*>(data) : nullptr;
}

float* RequireData(duk_context* context, duk_idx_t index, duk_size_t byteSize) {
    float* data = FindData(context, index, byteSize);
    if (data == nullptr) {
        // Names the expected type from its byte size; duk_type_error raises and does not return.
        duk_type_error(context, "not a %s", byteSize == kMatrixBytes
                                                 ? "mat4x4"
                                                 : kVectorNames[byteSize / sizeof(float)]);
    }
    return data;
}

void InstallVectorTypes(duk_context* context) {
    // Each pass builds one type: a constructor whose magic is the count, and a prototype with
    // length, toJSON and one accessor per component.
    for (int count = 2; count <= 4; ++count) {
        duk_push_c_function(context, VecConstructor, count);
        duk_set_magic(context, -1, count);
        duk_push_object(context);
        PutMethod(context, "length", VecLength, 0, count);
        PutMethod(context, "toJSON", VecToJson, 0, count);
        // Components are defined from the last to the first.
        for (int component = count - 1; component >= 0; --component) {
            DefineAccessor(context, count, component);
        }
        // With the constructor at -2 and the prototype at -1, this makes objects created by `new
        // vecN` inherit the prototype.
        duk_put_prop_string(context, -2, "prototype");
        duk_put_global_string(context, kVectorNames[count]);
    }
}

// Static make* functions are placed on the constructor, and the instance methods on the prototype,
// which is put below.
void InstallMatrixType(duk_context* context) {
    duk_push_c_function(context, MatConstructor, 0);
    PutMethod(context, "makeIdentity", MatMake, 0, kIdentity);
    PutMethod(context, "makeScale", MatMake, 3, kScale);
    PutMethod(context, "makeRotateX", MatMake, 1, kRotateX);
    PutMethod(context, "makeRotateY", MatMake, 1, kRotateY);
    PutMethod(context, "makeRotateZ", MatMake, 1, kRotateZ);
    PutMethod(context, "makeTranslate", MatMake, 3, kTranslate);
    duk_push_object(context);
    PutMethod(context, "length", MatLength, 0);
    PutMethod(context, "toJSON", MatToJson, 0);
    PutMethod(context, "makeCopy", MatMakeCopy, 0);
    PutMethod(context, "setIdentity", MatApply, 0, kIdentity);
    PutMethod(context, "scale", MatApply, 3, kScale);
    PutMethod(context, "rotateX", MatApply, 1, kRotateX);
    PutMethod(context, "rotateY", MatApply, 1, kRotateY);
    PutMethod(context, "rotateZ", MatApply, 1, kRotateZ);
    PutMethod(context, "translate", MatApply, 3, kTranslate);
    PutMethod(context, "setMul", MatMultiply, 2);
    PutMethod(context, "mulBy", MatMultiplyBy, 1);
    duk_put_prop_string(context, -2, "prototype");
    duk_put_global_string(context, "mat4x4");
}

}  // namespace tq::script
