#pragma once

// GPU programs are C++ functions compiled into the plug-in. Each is registered under the key of
// the library that holds it and its entry name; a library blob names its key and entries, and a
// library made from it resolves entries here.

#include <cstdint>
#include <string_view>

#include "mtl/KernelContext.h"
#include "mtl/RenderProgram.h"

namespace mtl {

// Numbered as Metal's function types.
enum class FunctionType : uint32_t { Vertex = 1, Fragment = 2, Kernel = 3 };

struct FunctionDefinition {
    FunctionType type = FunctionType::Kernel;
    KernelFunction kernel = nullptr;
    VertexFunction vertex = nullptr;
    FragmentFunction fragment = nullptr;
    // Fragment functions, optionally: the same program for a quad whose varyings 0 and 1 at each
    // pixel centre are that centre's screen position, shading spans without varyings. A quad
    // drawn so is shaded row by row without the rasteriser's set-up and interpolation.
    FragmentFunction texelRows = nullptr;
    // Fragment functions that take their span as lanes (set instead of `fragment`).
    LanesFragmentFunction lanesFragment = nullptr;
    // Vertex functions: interpolants written and the stage-in attributes read (bit i = attribute i).
    uint32_t varyingCount = 0;
    uint32_t stageInAttributes = 0;
};

constexpr FunctionDefinition Kernel(KernelFunction function) {
    return {FunctionType::Kernel, function, nullptr, nullptr, nullptr, nullptr, 0, 0};
}
constexpr FunctionDefinition Vertex(VertexFunction function, uint32_t varyingCount, uint32_t stageInAttributes = 0) {
    return {FunctionType::Vertex, nullptr, function, nullptr, nullptr, nullptr, varyingCount, stageInAttributes};
}
constexpr FunctionDefinition Fragment(FragmentFunction function, FragmentFunction texelRows = nullptr) {
    return {FunctionType::Fragment, nullptr, nullptr, function, texelRows, nullptr, 0, 0};
}
constexpr FunctionDefinition Fragment(LanesFragmentFunction function) {
    return {FunctionType::Fragment, nullptr, nullptr, nullptr, nullptr, function, 0, 0};
}

// Registers a function; registering a key again keeps the first definition.
void RegisterFunction(std::string_view library, std::string_view entry, const FunctionDefinition& definition);
// Null when nothing is registered under the key.
const FunctionDefinition* FindFunction(std::string_view library, std::string_view entry);
bool IsLibraryRegistered(std::string_view library);

}  // namespace mtl
