/*
 * Shader compilation is unavailable at run time: both compile entry points always throw, and
 * MakeBytecode wraps already compiled words into a Bytecode.
 */
#include "PluginBase/Render/DXCompiler.h"

#include <algorithm>

#include "PluginBase/Exception.h"

namespace tq::render {

DXCompiler::Bytecode DXCompiler::CompileFromSource(const std::string&, const std::string&,
                                                   const std::string&, const std::string&,
                                                   const std::vector<std::string>&) const {
    TQ_THROW(1, "Shader compiling unavailable");
}

DXCompiler::Bytecode DXCompiler::CompileFromFile(const std::filesystem::path&, const std::string&,
                                                 const std::string&, const std::vector<std::string>&,
                                                 const std::vector<std::filesystem::path>&) const {
    TQ_THROW(1, "Shader compiling unavailable");
}

DXCompiler::Bytecode MakeBytecode(std::span<const uint32_t> words) {
    DXCompiler::Bytecode bytecode;
    // The array is allocated with new[], so the deleter casts back to uint32_t and uses delete[].
    bytecode.mWords = UniquePtr<uint32_t[]>(new uint32_t[words.size()],
                                            [](void* data) { delete[] static_cast<uint32_t*>(data); });
    std::copy(words.begin(), words.end(), bytecode.mWords.get());
    // The size is the span's byte count narrowed to int32; three words give 12 bytes.
    bytecode.mSizeInBytes = static_cast<int32_t>(words.size_bytes());
    return bytecode;
}

}  // namespace tq::render
