#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <glslang/Public/ShaderLang.h>

namespace tq::render {

// Resolves `#include "name"` against the directory of the including file, then the directories
// of the files that included it, innermost first. `<name>` includes are not resolved.
class DirectoryStackIncluder final : public glslang::TShader::Includer {
public:
    IncludeResult* includeLocal(const char* headerName, const char* includerName,
                                size_t inclusionDepth) override;
    void releaseInclude(IncludeResult* result) override;

private:
    // The text is a base of its own so that it exists before the result that points into it.
    struct IncludedText {
        std::string mText;
    };
    struct Included : IncludedText, IncludeResult {
        Included(const std::string& path, std::string text);
    };

    // mDirectories[d] is the directory of the file at include depth d.
    std::vector<std::filesystem::path> mDirectories;
};

}  // namespace tq::render
