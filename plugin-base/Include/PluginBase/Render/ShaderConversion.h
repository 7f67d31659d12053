#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Conversions between shading languages: GLSL to SPIR-V, and SPIR-V to Metal shading language,
// GLSL or HLSL source.
namespace tq::render {

enum class ShaderTargetType : int32_t { GLSL = 0, HLSL = 1, MSL = 2 };

enum class ShaderStageType : int32_t { Vertex = 0, Fragment = 1 };

// Source text of the SPIR-V in the target language (Metal at version 2.1); an empty text for a
// target outside the three. A size that is negative or not whole words fails.
std::string GenerateShaderSourceFromSPIRV(const void* bytecode, int sizeInBytes,
                                          ShaderTargetType target);

// SPIR-V 1.6 words of an OpenGL GLSL shader; empty when it fails to compile, link or map its
// inputs and outputs. The compiler's logs go to the standard output.
std::vector<uint32_t> GlSLToSPIRV(const std::string_view& source, ShaderStageType stage);

}  // namespace tq::render
