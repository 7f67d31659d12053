#pragma once

#include <string>

#include <mtl/Library.h>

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
