#pragma once

#include <string>
#include <string_view>

#include <mtl/Error.h>

namespace tq::render {

// The message of a failed Metal call: the object, the call as written, and the error's text
// (empty without an error object).
std::string ErrorStringMeral(const mtl::Error* error, std::string_view objectName,
                             std::string_view code);

}  // namespace tq::render
