#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tq {

// Base of every failure of the system. The text names the throw site and the OpenFX status.
class Exception : public std::runtime_error {
public:
    Exception(const char* file, int line, const char* function, int code,
              const std::string_view& message);

    int32_t GetCode() const noexcept { return mCode; }

private:
    int32_t mCode;
};

class ShaderCompilationException : public Exception {
public:
    ShaderCompilationException(const char* file, int line, const char* function, int code,
                               const std::string_view& message, const std::string& output);

    const std::string& GetOutput() const noexcept { return mOutput; }

private:
    std::string mOutput;
};

// The OpenFX status name for 0..14, the signed decimal text for any other value.
std::string ErrorCodeToString(int code);

// Shows an error text to the user through the plug-in object's message path.
void WriteExceptionMessage(const std::string_view& text);

}  // namespace tq

// Throws a tq::Exception (or a class derived from it) naming this source file, line and function.
#define TQ_THROW(code, message) throw ::tq::Exception(__FILE__, __LINE__, __func__, (code), (message))
#define TQ_THROW_AS(ExceptionType, code, ...) \
    throw ExceptionType(__FILE__, __LINE__, __func__, (code), __VA_ARGS__)
// The same, naming the operation a helper fails on behalf of instead of the helper itself
// ("operator" for the member filling of a lambda, named "operator()" in the text).
#define TQ_THROW_FOR(function, code, message) throw ::tq::Exception(__FILE__, __LINE__, (function), (code), (message))
#define TQ_THROW_AS_FOR(function, ExceptionType, code, ...) \
    throw ExceptionType(__FILE__, __LINE__, (function), (code), __VA_ARGS__)
