#pragma once

#include <exception>

#include "PluginBase/Exception.h"

namespace tq::render {

// Runs a release inside a destructor: a failure is shown to the user and never leaves. Should
// showing it fail in turn, the process ends.
template <typename Release>
void ReleaseAndReport(Release&& release) noexcept {
    try {
        release();
    } catch (const std::exception& exception) {
        WriteExceptionMessage(exception.what());
    } catch (...) {
        WriteExceptionMessage("Unexpected exception");
    }
}

}  // namespace tq::render
