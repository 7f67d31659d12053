#pragma once

#include <csetjmp>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <duktape.h>
#include <glm/glm.hpp>

#include "PluginBase/Exception.h"

namespace tq {

class ParameterCurrentValueGetter;

// A failed interpreter call: the message, ": ", then the interpreter's error stack text.
class ScriptException : public Exception {
public:
    ScriptException(const char* file, int line, const char* function, int code,
                    std::string_view message, const std::string& scriptError);

    const std::string& GetScriptError() const noexcept { return mScriptError; }

private:
    std::string mScriptError;
};

// The "stack" text of the error value on the top of the stack ("undefined" without one). The
// error stays on the stack. Must run inside a protected call: reading "stack" can run script.
std::string GetScriptErrorMessage(duk_context* context);

// One JavaScript interpreter with the vector, matrix and parameter-getter bindings.
//
// Interpreter errors are setjmp/longjmp. C++ enters the heap only through `Protect`, which runs
// a body inside a protected call and sets the recovery point of the fatal handler; a body (and
// every native) keeps no object with a non-trivial destructor alive across an interpreter call
// and lets no C++ exception reach an interpreter frame. After a fatal error the heap is
// abandoned: it is never entered or destroyed again.
class JSContext {
public:
    JSContext();
    ~JSContext();
    JSContext(const JSContext&) = delete;
    JSContext& operator=(const JSContext&) = delete;

    // Compiles the registered text of `path` as global code; the function is left on the top.
    void PCompile(const std::filesystem::path& path, unsigned int flags) const;
    // Compiles `code` as global code under `fileName`; the function is left on the top.
    void PCompileText(std::string_view fileName, std::string_view code, unsigned int flags) const;

    // The stack operations below run inside a `Protect` body. Get and Set leave the stack as it
    // was; a Push leaves one value. A value that is not the right vector or matrix is a TypeError.
    void PushVec2(const glm::vec2& value) const;
    void PushVec3(const glm::vec3& value) const;
    void PushVec4(const glm::vec4& value) const;
    glm::vec2 GetVec2(int index) const;
    glm::vec3 GetVec3(int index) const;
    glm::vec4 GetVec4(int index) const;
    void SetVec2(int index, const glm::vec2& value) const;
    void SetVec3(int index, const glm::vec3& value) const;
    void SetVec4(int index, const glm::vec4& value) const;
    void PushMat4x4(const glm::mat4& value) const;
    glm::mat4 GetMat4x4(int index) const;
    void SetMat4x4(int index, const glm::mat4& value) const;

    // The floats of the vector or matrix at `index` when it holds exactly `byteSize` bytes of
    // them, else null. Never throws a script error on a plain value.
    float* FindData(int index, duk_size_t byteSize) const;

    // Pushes a parameter-getter object for `getter`; `ReleaseCurrentValueGetter` on that object
    // makes its `Get` a TypeError from then on (the getter lives only for one call).
    void PushCurrentValueGetter(const ParameterCurrentValueGetter& getter) const;
    void ReleaseCurrentValueGetter(int index) const;

    // Runs body(mContext) in a protected call. Returns the script error text when a script
    // error ended it, rethrows a C++ exception a native or the body raised, and throws
    // "Script interpreter failed with a fatal error: ..." after a fatal error. The body leaves
    // the stack as it found it, or with one more value when `keepResult` is set.
    template <typename Body>
    std::optional<std::string> Protect(Body&& body, bool keepResult = false) const {
        ProtectedCall<std::remove_reference_t<Body>> call{&body, keepResult};
        return RunProtected(&Trampoline<std::remove_reference_t<Body>>, &call, keepResult);
    }

    bool IsAbandoned() const noexcept { return mAbandoned; }

    // The context whose heap runs `context` (natives find their owner through it).
    static const JSContext& FromContext(duk_context* context);
    // Keeps a native's C++ failure until the protected call that ends returns.
    void StoreException(std::exception_ptr exception) const noexcept;
    // Scratch text of natives, kept here so that no string lives in an interpreter frame.
    std::string& ScratchText() const noexcept { return mScratchText; }

    duk_context* mContext = nullptr;

private:
    template <typename Body>
    struct ProtectedCall {
        Body* body;
        bool keepResult;
    };
    // Nothing here has a destructor: interpreter errors of the body unwind through this frame.
    template <typename Body>
    static duk_ret_t Trampoline(duk_context* context, void* data) {
        auto* call = static_cast<ProtectedCall<Body>*>(data);
        if (!RunCaught(*call->body, context)) {
            duk_error(context, DUK_ERR_ERROR, "%s", "C++ exception");
        }
        if (!call->keepResult) {
            duk_push_undefined(context);
        }
        return 1;
    }
    template <typename Body>
    static bool RunCaught(Body& body, duk_context* context) {
        try {
            body(context);
            return true;
        } catch (...) {
            FromContext(context).StoreException(std::current_exception());
            return false;
        }
    }

    std::optional<std::string> RunProtected(duk_safe_call_function function, void* body,
                                            bool keepResult) const;
    [[noreturn]] static void FatalHandler(void* self, const char* message);

    bool mOwned = false;
    mutable bool mAbandoned = false;
    mutable std::jmp_buf* mRecovery = nullptr;
    mutable char mFatalMessage[512] = {};
    mutable std::exception_ptr mPendingException;
    mutable std::string mScratchText;
};

}  // namespace tq
