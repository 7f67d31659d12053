/*
 * Builds the message for a failed Metal object creation from the object name, the failing call and
 * the error's localized description, which is left empty when no error is given.
 */
#include "PluginBase/Render/Metal/ErrorMetal.h"

#include <fmt/format.h>

namespace tq::render {

std::string ErrorStringMeral(const mtl::Error* error, std::string_view objectName,
                             std::string_view code) {
    const std::string_view description =
        error != nullptr ? std::string_view(error->localizedDescription()) : std::string_view();
    return fmt::format("Failed to create Metal object \"{}\" with code \"{}\" with error: {}",
                       objectName, code, description);
}

}  // namespace tq::render
