#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

namespace tq::render {

// Owns the FreeType library of one device.
class FontManager {
public:
    FontManager();
    ~FontManager();

    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

    FT_Library GetLibrary() const noexcept { return mLibrary; }

private:
    FT_Library mLibrary = nullptr;
};

// Throws the failure of a FreeType call: its error text and the call as written.
void CheckFreeTypeCall(FT_Error error, const char* call);

}  // namespace tq::render
