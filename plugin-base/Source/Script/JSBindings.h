#pragma once

#include <duktape.h>

// Internal parts of the script context: the hidden keys, the data access shared by the natives
// and the context, and the installation of the script-visible globals. Every function here may
// raise an interpreter error and so runs inside a protected call.
namespace tq::script {

inline constexpr const char* kDataKey = DUK_HIDDEN_SYMBOL("data");
inline constexpr const char* kPointerKey = DUK_HIDDEN_SYMBOL("ptr");

inline constexpr duk_size_t kMatrixBytes = 16 * sizeof(float);

// The bytes of a vector of `count` floats.
constexpr duk_size_t VectorBytes(int count) { return static_cast<duk_size_t>(count) * sizeof(float); }

// The floats held under the data key of the object at `index` when they are exactly
// `byteSize` bytes, else null (also for a value that is not an object).
float* FindData(duk_context* context, duk_idx_t index, duk_size_t byteSize);
// The same, raising a TypeError instead of returning null.
float* RequireData(duk_context* context, duk_idx_t index, duk_size_t byteSize);
// Pushes a new "mat4x4" and returns its floats.
float* PushNewMatrix(duk_context* context);

// Globals "vec2", "vec3", "vec4", "mat4x4" and "ParameterCurrentValueGetter".
void InstallVectorTypes(duk_context* context);
void InstallMatrixType(duk_context* context);
void InstallParameterGetterType(duk_context* context);

}  // namespace tq::script
