/*
 * Formats exception texts from the throw site, code and message, and passes error texts to the
 * host's message display. Exception builds its what() text once, at construction, and keeps the
 * numeric code; ShaderCompilationException also keeps an output string.
 */
#include "PluginBase/Exception.h"

#include <array>

#include <fmt/format.h>

#include "PluginBase/PluginBase.h"

namespace tq {
namespace {

// Keeps the part after the last slash or backslash: both "src/a/Foo.cpp" and "src\\a\\Foo.cpp"
// give "Foo.cpp", and a path with no separator comes back whole.
std::string_view FileNameOf(std::string_view path) {
    const auto separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// A null file or function prints as empty. Example: Foo.cpp(12): Throw in function Bar() with
// message "x" and code kOfxStatFailed.
std::string FormatThrowText(const char* file, int line, const char* function, int code,
                            std::string_view message) {
    return fmt::format("{}({}): Throw in function {}() with message \"{}\" and code {}",
                       FileNameOf(file ? file : ""), line, function ? function : "", message,
                       ErrorCodeToString(code));
}

}  // namespace

Exception::Exception(const char* file, int line, const char* function, int code,
                     const std::string_view& message)
    : std::runtime_error(FormatThrowText(file, line, function, code, message)), mCode(code) {}

ShaderCompilationException::ShaderCompilationException(const char* file, int line,
                                                       const char* function, int code,
                                                       const std::string_view& message,
                                                       const std::string& output)
    : Exception(file, line, function, code, message), mOutput(output) {}

// Codes 0 to 14 map to their status names by position; any other code, such as -1 or 20, comes
// back as its decimal number.
std::string ErrorCodeToString(int code) {
    static constexpr std::array<const char*, 15> kNames = {
        "kOfxStatOK",          "kOfxStatFailed",       "kOfxStatErrFatal",
        "kOfxStatErrUnknown",  "kOfxStatErrMissingHostFeature", "kOfxStatErrUnsupported",
        "kOfxStatErrExists",   "kOfxStatErrFormat",    "kOfxStatErrMemory",
        "kOfxStatErrBadHandle", "kOfxStatErrBadIndex", "kOfxStatErrValue",
        "kOfxStatReplyYes",    "kOfxStatReplyNo",      "kOfxStatReplyDefault"};
    if (code >= 0 && code < static_cast<int>(kNames.size())) {
        return kNames[static_cast<size_t>(code)];
    }
    return fmt::format("{}", code);
}

void WriteExceptionMessage(const std::string_view& text) {
    GetPluginBase().ShowMessage(std::string(text), PluginBaseCommon::MessageType::Error);
}

}  // namespace tq
