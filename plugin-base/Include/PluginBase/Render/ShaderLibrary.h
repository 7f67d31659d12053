#pragma once

#include <cstdint>
#include <string_view>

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
