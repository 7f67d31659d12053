#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "PluginBase/MakeUnique.h"
#include "PluginBase/Render/ObjectWithName.h"
#include "PluginBase/Render/RenderTypes.h"

namespace tq::render {

// The registry record of one embedded program library: its entry names (empty for a stage it
// lacks), the exact length of its bytes and the bytes, which live as long as the process.
struct EmbeddedShaderData {
    std::string_view mVertexEntry;
    std::string_view mPixelEntry;
    std::string_view mComputeEntry;
    int32_t mSize = 0;
    const void* mData = nullptr;
};

// How one stage of a run-time library is compiled: its entry function and the shader model that
// follows the stage prefix of the target ("vs_", "ps_", "cs_").
struct ShaderCompileOptions {
    std::string mEntryPoint;
    std::string mShaderModel;
};
using ShaderCompileOptionsMap = std::unordered_map<ShaderType, ShaderCompileOptions>;

// A library of the shader description file: per stage (vertex, pixel, compute) the entry
// function, the compile target and the source file.
struct ShaderLibraryDescription {
    struct Stage {
        std::string mFunction;
        std::string mTarget;
        std::string mFilename;
    };
    std::array<Stage, 3> mStages;
};

class Shader {
public:
    virtual ~Shader() = default;
};

class ShaderLibrary : public ObjectWithName {
public:
    using ObjectWithName::ObjectWithName;

    // A new shader object for the entry of that stage.
    virtual UniquePtr<Shader> GetShader(ShaderType type) = 0;
};

}  // namespace tq::render
