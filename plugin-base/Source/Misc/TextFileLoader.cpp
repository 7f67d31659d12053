/*
 * Serves text files from memory. The constructor has RegisterTextFiles fill a map from path to
 * text. Load looks a path up by its string form and wraps the found text in a view object, or
 * throws code 1 when the path was never registered.
 */
#include "PluginBase/Misc/TextFileLoader.h"

#include <fmt/format.h>

#include "PluginBase/Exception.h"
#include "PluginBase/PluginHooks.h"

namespace tq {

namespace {

class EmbeddedTextFileInfo final : public TextFileInfo {
public:
    explicit EmbeddedTextFileInfo(std::string_view text) : mText(text) {}
    std::string_view GetText() const override { return mText; }

private:
    std::string_view mText;
};

}  // namespace

TextFileLoader::TextFileLoader() {
    mFiles.max_load_factor(1.0f);
    RegisterTextFiles(*this);
}

// A path registered twice keeps the later text.
void TextFileLoader::Register(const std::string& path, std::string_view text) { mFiles[path] = text; }

UniquePtr<TextFileInfo> TextFileLoader::Load(const std::filesystem::path& path) const {
    const auto found = mFiles.find(path.string());
    if (found == mFiles.end()) {
        TQ_THROW(1, fmt::format("Failed to open text file \"{}\"", path.string()));
    }
    return MakeUnique<EmbeddedTextFileInfo>(found->second);
}

}  // namespace tq
