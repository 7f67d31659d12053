/*
 * Creates fonts from system font files. The font name is looked up as a file path, the file is
 * read whole into memory, and the bytes go to a new Font that shares this manager's FreeType
 * library. FreeType failures are reported with the library's own error text.
 */
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include <desktop/SystemFont.h>

#include "PluginBase/Exception.h"
#include "PluginBase/Render/Device.h"
#include "PluginBase/Render/Font.h"
#include "Render/ReleaseAndReport.h"

namespace tq::render {
namespace {

// FreeType's own text for an error, from its error table (the library is built without
// FT_Error_String); empty for an unknown code.
const char* FreeTypeErrorText(FT_Error error) {
    struct Entry {
        int mCode;
        const char* mText;
    };
#undef FTERRORS_H_
// Undefining the guard lets FT_ERRORS_H be included again. These macros make it expand to an Entry
// array that ends in a {0, nullptr} entry, which the loop skips.
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST {
#define FT_ERROR_END_LIST {0, nullptr}};
    static constexpr Entry kErrors[] =
#include FT_ERRORS_H
    for (const Entry& entry : kErrors) {
        if (entry.mText != nullptr && entry.mCode == error) {
            return entry.mText;
        }
    }
    return "";
}

std::vector<uint8_t> ReadFontFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes;
    if (file) {
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // An empty file gives an empty vector. Only a file that cannot be opened, or a stream error,
    // throws.
    if (!file.is_open() || file.bad()) {
        TQ_THROW(1, fmt::format("Failed to read font file \"{}\"", path));
    }
    return bytes;
}

}  // namespace

void CheckFreeTypeCall(FT_Error error, const char* call) {
    if (error == 0) {
        return;
    }
    TQ_THROW(1, fmt::format("Failed to call free type function with error {}: {}", FreeTypeErrorText(error),
                            call));
}

FontManager::FontManager() {
    CheckFreeTypeCall(FT_Init_FreeType(&mLibrary), "FT_Init_FreeType(&mLibrary)");
}

FontManager::~FontManager() {
    ReleaseAndReport(
        [this] { CheckFreeTypeCall(FT_Done_FreeType(mLibrary), "FT_Done_FreeType(mLibrary)"); });
}

UniquePtr<Font> FontManager::CreateSystemFont(Device& device, DescriptorHeap& resourceHeap,
                                              DescriptorHeap& samplerHeap, const std::string& name,
                                              int pixelSize, int textureSize) {
    // A name with no matching file throws before any FreeType work.
    const auto path = desktop::FindSystemFontFile(name);
    if (!path) {
        TQ_THROW(1, fmt::format("Failed to find system font \"{}\"", name));
    }
    return MakeUnique<Font>(device, resourceHeap, samplerHeap, name, *this, ReadFontFile(*path), pixelSize,
                            textureSize);
}

}  // namespace tq::render
