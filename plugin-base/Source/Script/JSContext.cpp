/*
 * Owns a Duktape heap and wraps each entry into it, so script errors come back as strings and
 * fatal errors come back as C++ exceptions. The constructor creates the heap with this object as
 * its user data, which FromContext reads back for natives. It then installs the vec, mat4x4 and
 * parameter-getter globals inside Protect. RunProtected runs a body with duk_safe_call under a
 * setjmp recovery point that FatalHandler longjmps to; a fatal error marks the heap abandoned,
 * every later entry throws, and a C++ exception stored by a native replaces the script error. The
 * remaining methods copy glm values into and out of the fixed buffers of script vec and mat4x4
 * objects.
 */
#include "PluginBase/Script/JSContext.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "PluginBase/Misc/TextFileLoader.h"
#include "PluginBase/PluginBase.h"
#include "Script/JSBindings.h"

namespace tq {
namespace {

// Heaps abandoned after a fatal error stay reachable from here: they are never entered or
// destroyed again (their state is broken), and keeping them listed tells leak checkers so.
void KeepAbandonedHeap(duk_context* context) {
    // Guards the list when contexts on different threads abandon their heaps at the same time.
    static std::mutex mutex;
    // Allocated and never freed, so the list is never torn down during static destruction and
    // stays reachable until exit.
    static std::vector<duk_context*>* heaps = new std::vector<duk_context*>();
    std::lock_guard lock(mutex);
    heaps->push_back(context);
}

// Safe-call body: replaces the error on the top of the stack by its "stack" text.
duk_ret_t ReplaceErrorByStackText(duk_context* context, void*) {
    // A non-Error value has no stack property, which gives undefined, and duk_safe_to_string turns
    // that into text without raising. Because the safe call takes one argument and returns one
    // value, the string returned here takes the error's place on the value stack.
    duk_get_prop_string(context, -1, "stack");
    duk_safe_to_string(context, -1);
    return 1;
}

// Evaluates `new <constructor>(values[0], …, values[count-1])` with the named script global and
// leaves the new object on top of the stack. It reads count consecutive floats starting at values.
void PushVec(const JSContext& script, const char* constructor, const float* values, int count) {
    duk_context* context = script.mContext;
    duk_get_global_string(context, constructor);
    for (int i = 0; i < count; ++i) {
        duk_push_number(context, values[i]);
    }
    duk_new(context, count);
}

}  // namespace

// The exception text joins the two as "message: scriptError", and the raw script error is also
// kept on its own.
ScriptException::ScriptException(const char* file, int line, const char* function, int code,
                                 std::string_view message, const std::string& scriptError)
    : Exception(file, line, function, code, fmt::format("{}: {}", message, scriptError)),
      mScriptError(scriptError) {}

// Leaves the error itself on the stack and pops only the text it pushed. duk_safe_to_lstring keeps
// a non-string stack property from raising a second error.
std::string GetScriptErrorMessage(duk_context* context) {
    duk_get_prop_string(context, -1, "stack");
    duk_size_t length = 0;
    const char* text = duk_safe_to_lstring(context, -1, &length);
    std::string message(text, length);
    duk_pop(context);
    return message;
}

JSContext::JSContext() {
    // this is passed as the heap user data, so FatalHandler receives it and FromContext can
    // recover it from any raw context.
    mContext = duk_create_heap(nullptr, nullptr, nullptr, this, &JSContext::FatalHandler);
    if (mContext == nullptr) {
        TQ_THROW(1, "Failed to call duk_create_heap(nullptr, nullptr, nullptr, this, "
                    "&JSContext::FatalHandler)");
    }
    // Set only after creation succeeds; the destructor destroys the heap only when this flag is
    // set.
    mOwned = true;
    const auto failure = Protect([](duk_context* context) {
        script::InstallVectorTypes(context);
        script::InstallMatrixType(context);
        script::InstallParameterGetterType(context);
    });
    // The heap is destroyed here because a constructor that throws never runs the destructor.
    if (failure) {
        duk_destroy_heap(mContext);
        TQ_THROW_AS(ScriptException, 1, "Failed to install the script globals", *failure);
    }
}

JSContext::~JSContext() {
    if (!mOwned || mAbandoned) {
        return;
    }
    // Finalizers run while the heap is destroyed; a fatal error there abandons the heap.
    std::jmp_buf recovery;
    // Destroying the heap runs finalizers, such as the parameter getter's, so FatalHandler needs a
    // point to jump back to.
    mRecovery = &recovery;
    if (setjmp(recovery) == 0) {
        duk_destroy_heap(mContext);
    } else {
        mAbandoned = true;
        KeepAbandonedHeap(mContext);
    }
}

// Valid only for heaps created by the JSContext constructor, whose user data is the owning object.
const JSContext& JSContext::FromContext(duk_context* context) {
    duk_memory_functions functions;
    duk_get_memory_functions(context, &functions);
    return *static_cast<const JSContext*>(functions.udata);
}

// Natives that catch a C++ exception park it here and then raise a script error. RunProtected
// rethrows it instead of returning that error's text.
void JSContext::StoreException(std::exception_ptr exception) const noexcept {
    mPendingException = std::move(exception);
}

void JSContext::FatalHandler(void* self, const char* message) {
    auto* script = static_cast<JSContext*>(self);
    // A null message is treated as empty. The text is copied before the jump so that the code at
    // the recovery point can report it.
    std::strncpy(script->mFatalMessage, message ? message : "", sizeof(script->mFatalMessage) - 1);
    // Every entry into the heap sets the recovery point first, so it is always set here.
    std::longjmp(*script->mRecovery, 1);
}

// Returns nullopt on success; the body's single return value is left on the stack when keepResult
// is set and popped otherwise. It returns the error's stack text on a script error, rethrows an
// exception stored by a native, and throws when a fatal error occurs now or occurred earlier.
std::optional<std::string> JSContext::RunProtected(duk_safe_call_function function, void* body,
                                                   bool keepResult) const {
    if (mAbandoned) {
        TQ_THROW(1, fmt::format("Script interpreter failed with a fatal error: {}", mFatalMessage));
    }
    // Drops any exception left from an earlier call, so it cannot be rethrown for an unrelated
    // failure.
    mPendingException = nullptr;
    // Only the outermost entry sets the recovery point: a fatal error leaves the heap broken, so
    // it must skip every interpreter frame at once. Nothing here has a destructor.
    std::jmp_buf recovery;
    // A native that calls back into RunProtected finds mRecovery already set, so the nested call
    // does not replace it.
    const bool outermost = mRecovery == nullptr;
    if (outermost) {
        mRecovery = &recovery;
        // setjmp returns nonzero only when FatalHandler longjmps here.
        if (setjmp(recovery) != 0) {
            mRecovery = nullptr;
            mAbandoned = true;
            KeepAbandonedHeap(mContext);
            TQ_THROW(1, fmt::format("Script interpreter failed with a fatal error: {}",
                                    mFatalMessage));
        }
    }
    // With nargs 0 and nrets 1, exactly one value sits on top afterwards: either the body's return
    // value or the error.
    const duk_int_t result = duk_safe_call(mContext, function, body, 0, 1);
    const bool failed = result != DUK_EXEC_SUCCESS;
    // A pending C++ exception takes priority: its script error is not converted and is only popped
    // below.
    if (failed && !mPendingException) {
        // Converting is itself a safe call, because reading "stack" may raise; either way one
        // value stays on top.
        duk_safe_call(mContext, ReplaceErrorByStackText, nullptr, 1, 1);
    }
    if (outermost) {
        // Cleared before returning, so the jmp_buf in this frame is never jumped to afterwards and
        // the next outermost call sets a fresh one.
        mRecovery = nullptr;
    }
    // Only calls that cannot raise interpreter errors follow.
    if (!failed) {
        if (!keepResult) {
            duk_pop(mContext);
        }
        return std::nullopt;
    }
    if (mPendingException) {
        duk_pop(mContext);
        std::rethrow_exception(std::exchange(mPendingException, nullptr));
    }
    duk_size_t length = 0;
    const char* text = duk_get_lstring(mContext, -1, &length);
    // A top value that is not a string gives a null pointer, which is reported as "undefined".
    std::string message = text ? std::string(text, length) : std::string("undefined");
    duk_pop(mContext);
    return message;
}

// The text view lives in this frame only while the compile runs in its own protected call, so
// no interpreter error crosses it.
void JSContext::PCompile(const std::filesystem::path& path, unsigned int flags) const {
    const UniquePtr<TextFileInfo> file = GetPluginBase().GetTextFileLoader().Load(path);
    PCompileText(path.string(), file->GetText(), flags);
}

// Leaves the compiled function on the value stack because keepResult is true. The file name is
// pushed first because duk_pcompile_lstring_filename takes it from the stack top.
void JSContext::PCompileText(std::string_view fileName, std::string_view code,
                             unsigned int flags) const {
    const auto failure = Protect(
        [&](duk_context* context) {
            duk_push_lstring(context, fileName.data(), fileName.size());
            if (duk_pcompile_lstring_filename(context, flags, code.data(), code.size()) != 0) {
                // A failed compile leaves its error on the stack. Rethrowing it makes the safe
                // call fail, so the error's text becomes the ScriptException message.
                duk_throw(context);
            }
        },
        true);
    if (failure) {
        TQ_THROW_AS_FOR("PCompile", ScriptException, 1,
                        "Failed to call duk_pcompile_lstring_filename(mContext, flags, code.data(), "
                        "code.size())",
                        *failure);
    }
}

void JSContext::PushVec2(const glm::vec2& value) const { PushVec(*this, "vec2", &value.x, 2); }
void JSContext::PushVec3(const glm::vec3& value) const { PushVec(*this, "vec3", &value.x, 3); }
void JSContext::PushVec4(const glm::vec4& value) const { PushVec(*this, "vec4", &value.x, 4); }

// RequireData raises a script TypeError when the value at index is not an object with a buffer of
// exactly this size; outside a protected call Duktape treats that error as fatal.
glm::vec2 JSContext::GetVec2(int index) const {
    glm::vec2 value;
    std::memcpy(&value.x, script::RequireData(mContext, index, script::VectorBytes(2)), script::VectorBytes(2));
    return value;
}

glm::vec3 JSContext::GetVec3(int index) const {
    glm::vec3 value;
    std::memcpy(&value.x, script::RequireData(mContext, index, script::VectorBytes(3)), script::VectorBytes(3));
    return value;
}

glm::vec4 JSContext::GetVec4(int index) const {
    glm::vec4 value;
    std::memcpy(&value.x, script::RequireData(mContext, index, script::VectorBytes(4)), script::VectorBytes(4));
    return value;
}

void JSContext::SetVec2(int index, const glm::vec2& value) const {
    std::memcpy(script::RequireData(mContext, index, script::VectorBytes(2)), &value.x, script::VectorBytes(2));
}

void JSContext::SetVec3(int index, const glm::vec3& value) const {
    std::memcpy(script::RequireData(mContext, index, script::VectorBytes(3)), &value.x, script::VectorBytes(3));
}

void JSContext::SetVec4(int index, const glm::vec4& value) const {
    std::memcpy(script::RequireData(mContext, index, script::VectorBytes(4)), &value.x, script::VectorBytes(4));
}

// PushNewMatrix constructs the object through the script global mat4x4; glm's column-major storage
// is copied as it is.
void JSContext::PushMat4x4(const glm::mat4& value) const {
    std::memcpy(script::PushNewMatrix(mContext), &value[0][0], script::kMatrixBytes);
}

glm::mat4 JSContext::GetMat4x4(int index) const {
    glm::mat4 value;
    std::memcpy(&value[0][0], script::RequireData(mContext, index, script::kMatrixBytes),
                script::kMatrixBytes);
    return value;
}

void JSContext::SetMat4x4(int index, const glm::mat4& value) const {
    std::memcpy(script::RequireData(mContext, index, script::kMatrixBytes), &value[0][0],
                script::kMatrixBytes);
}

// Unlike RequireData, returns null instead of raising when the value does not match.
float* JSContext::FindData(int index, duk_size_t byteSize) const {
    return script::FindData(mContext, index, byteSize);
}

}  // namespace tq
