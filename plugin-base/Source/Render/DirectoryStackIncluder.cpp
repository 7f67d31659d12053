/*
 * Resolves local shader includes for glslang by searching a stack of directories, innermost first.
 * The results own the file text until releaseInclude deletes them.
 */
#include "Render/DirectoryStackIncluder.h"

#include <fstream>
#include <iterator>

namespace tq::render {

DirectoryStackIncluder::Included::Included(const std::string& path, std::string text)
    : IncludedText{std::move(text)}, IncludeResult(path, mText.data(), mText.size(), nullptr) {}

glslang::TShader::Includer::IncludeResult* DirectoryStackIncluder::includeLocal(
    const char* headerName, const char* includerName, size_t inclusionDepth) {
    // Depth 1 is an include of the main source; deeper ones come from included files whose
    // directories are already on the stack.
    mDirectories.resize(inclusionDepth);
    if (inclusionDepth == 1) {
        mDirectories.back() = std::filesystem::path(includerName).parent_path();
    }
    // Example: a main file in S includes "lib/a.h", found as S/lib/a.h. The stack becomes [S,
    // S/lib], and an include inside a.h at depth 2 tries S/lib first, then S.
    for (auto directory = mDirectories.rbegin(); directory != mDirectories.rend(); ++directory) {
        const std::filesystem::path path = *directory / headerName;
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            continue;
        }
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        mDirectories.push_back(path.parent_path());
        return new Included(path.string(), std::move(text));
    }
    return nullptr;
}

void DirectoryStackIncluder::releaseInclude(IncludeResult* result) {
    delete static_cast<Included*>(result);
}

}  // namespace tq::render
