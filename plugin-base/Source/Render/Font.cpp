/*
 * Turns a nonzero FreeType status into a thrown error naming the failed call, and ties one
 * FreeType library to each FontManager from construction to destruction.
 */
#include "PluginBase/Render/Font.h"

#include <fmt/format.h>

#include "PluginBase/Exception.h"
#include "Render/ReleaseAndReport.h"

namespace tq::render {

void CheckFreeTypeCall(FT_Error error, const char* call) {
    if (error == 0) {
        return;
    }
    // A null string from FT_Error_String is shown as empty text.
    const char* text = FT_Error_String(error);
    TQ_THROW(1, fmt::format("Failed to call free type function with error {}: {}",
                            text != nullptr ? text : "", call));
}

FontManager::FontManager() {
    CheckFreeTypeCall(FT_Init_FreeType(&mLibrary), "FT_Init_FreeType(&mLibrary)");
}

FontManager::~FontManager() {
    ReleaseAndReport(
        [this] { CheckFreeTypeCall(FT_Done_FreeType(mLibrary), "FT_Done_FreeType(mLibrary)"); });
}

}  // namespace tq::render
