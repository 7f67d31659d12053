#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "PluginBase/MakeUnique.h"

namespace tq {

// A loaded text file.
class TextFileInfo {
public:
    virtual ~TextFileInfo() = default;
    virtual std::string_view GetText() const = 0;
};

// The registry of text files compiled into the plug-in, by the path the scripts use.
class TextFileLoader {
public:
    // Registers the embedded texts through the effect's RegisterTextFiles hook.
    TextFileLoader();

    // Registers a view of constant text under the path; a path registered again takes the new text.
    void Register(const std::string& path, std::string_view text);

    // The text registered under exactly this path (no normalising); fails for any other path.
    // The file system is never touched.
    UniquePtr<TextFileInfo> Load(const std::filesystem::path& path) const;

private:
    std::unordered_map<std::string, std::string_view> mFiles;
};

}  // namespace tq
