#pragma once

#include <string>

#include <mtl/Library.h>

#include "PluginBase/Render/DXCompiler.h"
#include "PluginBase/Render/DownCast.h"
#include "PluginBase/Render/ShaderLibrary.h"

namespace tq::render {

class DeviceMetal;

// A registered library loaded anew from its bytes; nothing is cached.
class ShaderLibraryFromEmbeddedDataMetal final : public ShaderLibrary {
public:
    ShaderLibraryFromEmbeddedDataMetal(DeviceMetal& device, const std::string& name,
                                       const EmbeddedShaderData& data);

    UniquePtr<Shader> GetShader(ShaderType type) override;
    std::string_view GetFunctionName(ShaderType type) const;

private:
    DeviceMetal& mDevice;
    EmbeddedShaderData mData;
    mtl::Ref<mtl::Library> mLibrary;
};

// A library compiled at run time from HLSL source, with a copy of the caller's options per
// stage. Its shaders fail at compile time: there is no HLSL compiler.
class ShaderLibraryFromHLSLSourceMetal final : public ShaderLibrary {
public:
    ShaderLibraryFromHLSLSourceMetal(DeviceMetal& device, const std::string& name, std::string source,
                                     ShaderCompileOptionsMap options);

    UniquePtr<Shader> GetShader(ShaderType type) override;

private:
    DeviceMetal& mDevice;
    std::string mSource;
    ShaderCompileOptionsMap mOptions;
};

// A library whose shaders the render object's shader description names; compiled from its files
// at run time, which fails as above.
class ShaderLibraryFromHLSLFileMetal final : public ShaderLibrary {
public:
    ShaderLibraryFromHLSLFileMetal(DeviceMetal& device, const std::string& name);

    UniquePtr<Shader> GetShader(ShaderType type) override;

private:
    DeviceMetal& mDevice;
};

// The shader of a SPIR-V entry point: translated to Metal shading language 2.1 and compiled by
// the device.
UniquePtr<Shader> MakeShaderWithSPIRVBytecode(DeviceMetal& device, const DXCompiler::Bytecode& bytecode,
                                              const std::string& entryPoint);

// A function of a library. The function keeps its library alive, so a shader may outlive the
// library wrapper it came from.
class ShaderMetal final : public Shader {
public:
    explicit ShaderMetal(mtl::Ref<mtl::Function> function);

    mtl::Function& GetFunction() const noexcept { return *mFunction; }

private:
    mtl::Ref<mtl::Function> mFunction;
};

ShaderMetal& DownCastMetal(const char* file, int line, const char* function,
                           const char* expression, Shader& object);
const ShaderMetal& DownCastMetal(const char* file, int line, const char* function,
                                 const char* expression, const Shader& object);

}  // namespace tq::render
