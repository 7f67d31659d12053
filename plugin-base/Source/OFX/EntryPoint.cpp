#include "PluginBase/EntryPoint.h"

#include <exception>
#include <string>

#include <fmt/format.h>

#include "PluginBase/Exception.h"

namespace tq {

// The status is settled before the text is built, so even running out of memory while
// reporting returns the right status.
OfxStatus ReportCurrentException() noexcept {
    OfxStatus status = kOfxStatErrUnknown;
    try {
        std::string text;
        try {
            throw;
        } catch (const Exception& exception) {
            status = exception.GetCode();
            text = exception.what();
        } catch (const std::exception& exception) {
            text = fmt::format("Unexpected exception with message \"{}\"", exception.what());
        } catch (int code) {
            status = code;
            text = fmt::format("Unexpected exception with code {}", ErrorCodeToString(code));
        } catch (...) {
            text = "Unexpected exception";
        }
        WriteExceptionMessage(text);
    } catch (...) {
        // Nothing more can be reported; the status still reaches the host.
    }
    return status;
}

OfxStatus RunEntryPoint(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                        OfxPropertySetHandle outArgs, ActionHandler handler) noexcept {
    return RunEntryPoint(static_cast<OfxImageEffectHandle>(const_cast<void*>(handle)), inArgs, outArgs,
                         [&] { return handler(action); });
}

}  // namespace tq
