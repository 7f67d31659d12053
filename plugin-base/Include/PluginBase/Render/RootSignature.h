#pragma once

#include <vector>

#include "PluginBase/Render/ObjectWithName.h"
#include "PluginBase/Render/RenderTypes.h"

namespace tq::render {

// One entry of a descriptor table.
struct DescriptorRangeDescription {
    DescriptorRangeType mType = DescriptorRangeType::Texture;
    int32_t mNumDescriptors = 1;
    int32_t mBaseShaderRegister = 0;
};

// The root parameters a pipeline is bound with; a parameter's index is its position in the order
// of adding.
class RootSignature : public ObjectWithName {
public:
    using ObjectWithName::ObjectWithName;

    virtual void AddDescriptorTable(const std::vector<DescriptorRangeDescription>& ranges,
                                    ShaderVisibility visibility) = 0;
    virtual void AddConstants(int count, int shaderRegister, ShaderVisibility visibility) = 0;
    virtual void AddConstantBufferView(int shaderRegister, ShaderVisibility visibility) = 0;
    virtual void AddShaderResourceBufferView(int shaderRegister, ShaderVisibility visibility) = 0;
    virtual void AddUnorderedAccessBufferView(int shaderRegister, ShaderVisibility visibility) = 0;
};

}  // namespace tq::render
