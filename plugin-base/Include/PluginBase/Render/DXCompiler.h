#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "PluginBase/MakeUnique.h"

namespace tq::render {

// The run-time HLSL compiler owned by the render object. There is no compiler behind it: both
// operations fail with "Shader compiling unavailable".
class DXCompiler {
public:
    // The SPIR-V of one shader.
    struct Bytecode {
        UniquePtr<uint32_t[]> mWords;
        int32_t mSizeInBytes = 0;
    };

    Bytecode CompileFromSource(const std::string& source, const std::string& libraryName,
                               const std::string& entryPoint, const std::string& target,
                               const std::vector<std::string>& defines) const;
    Bytecode CompileFromFile(const std::filesystem::path& sourceFile, const std::string& entryPoint,
                             const std::string& target, const std::vector<std::string>& defines,
                             const std::vector<std::filesystem::path>& includeDirectories) const;
};

// A bytecode holding a copy of the words.
DXCompiler::Bytecode MakeBytecode(std::span<const uint32_t> words);

}  // namespace tq::render
