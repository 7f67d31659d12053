/*
 * Builds a root signature as a plain list of parameters that an encoder can read back. Each Add
 * call fills a Parameter with its type, register, visibility and table details, and AddParameter
 * gives it the next free Metal index of its kind for each stage, kept in mNextIndices. A
 * parameter's root index is its position in the list, that is, its place in the order of adding.
 * The getters read one field of the parameter at an index.
 */
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "PluginBase/Render/DownCast.h"
#include "PluginBase/Render/RootSignature.h"

namespace tq::render {

// Root parameters with the Metal argument indices assigned when each is added: every stage
// numbers its buffers, textures and samplers apart, from 0, in the order of adding.
class RootSignatureGeneral final : public RootSignature {
public:
    // Which Add call made the parameter.
    enum class Type : int32_t {
        DescriptorTable = 0,
        Constants = 1,
        ConstantBufferView = 2,
        ShaderResourceView = 3,
        UnorderedAccessBufferView = 4,
    };

    // The three kinds of Metal argument a stage binds; each stage counts them apart.
    enum class MetalShaderIndexType : int32_t { Buffer = 0, Texture = 1, Sampler = 2 };

    struct Parameter {
        Type mType = Type::DescriptorTable;
        int32_t mShaderRegister = 0;
        ShaderVisibility mVisibility = ShaderVisibility::All;
        DescriptorRangeType mDescriptorRangeType = DescriptorRangeType::Texture;
        int32_t mNumDescriptors = 1;
        int32_t mNum32BitConstants = 0;
        // Argument index of this parameter in each stage, counted within its index kind.
        int32_t mMetalVertexShaderIndex = 0;
        int32_t mMetalPixelShaderIndex = 0;
        int32_t mMetalComputeShaderIndex = 0;
    };

    using RootSignature::RootSignature;

    void AddDescriptorTable(const std::vector<DescriptorRangeDescription>& ranges,
                            ShaderVisibility visibility) override;
    void AddConstants(int count, int shaderRegister, ShaderVisibility visibility) override;
    void AddConstantBufferView(int shaderRegister, ShaderVisibility visibility) override;
    void AddShaderResourceBufferView(int shaderRegister, ShaderVisibility visibility) override;
    void AddUnorderedAccessBufferView(int shaderRegister, ShaderVisibility visibility) override;

    int GetNumParameters() const noexcept { return static_cast<int>(mParameters.size()); }
    Type GetParameterType(int index) const;
    int GetParameterShaderRegister(int index) const;
    ShaderVisibility GetParameterVisibility(int index) const;
    DescriptorRangeType GetDescriptorRangeType(int index) const;
    int GetDescriptorRangeNumDescriptors(int index) const;
    int GetNum32BitConstants(int index) const;
    int GetMetalVertexShaderIndex(int index) const;
    int GetMetalPixelShaderIndex(int index) const;
    int GetMetalComputeShaderIndex(int index) const;

    static MetalShaderIndexType GetIndexTypeByDescriptorRangeType(DescriptorRangeType type);
    static MetalShaderIndexType GetIndexTypeByParameterType(Type type);

private:
    enum Stage { kVertexStage, kPixelStage, kComputeStage, kStageCount };
    // Must equal the number of MetalShaderIndexType values, which index the inner arrays of
    // mNextIndices.
    static constexpr size_t kIndexTypeCount = 3;

    // Assigns the parameter its stage indices of the given kind, then appends it.
    void AddParameter(Parameter parameter, MetalShaderIndexType indexType);
    // Shared by the three root buffer views, which differ only in type.
    void AddRootBuffer(Type type, int shaderRegister, ShaderVisibility visibility);
    const Parameter& GetParameter(int index) const;

    std::vector<Parameter> mParameters;
    // Next free index per stage and kind, all zero at first. Example: two root constant buffer
    // views and a texture table, all seen by one stage, get buffer indices 0 and 1 there, and the
    // table gets texture index 0 wherever it comes among them.
    std::array<std::array<int32_t, kIndexTypeCount>, kStageCount> mNextIndices{};
};

RootSignatureGeneral& DownCastGeneral(const char* file, int line, const char* function,
                                      const char* expression, RootSignature& object);
const RootSignatureGeneral& DownCastGeneral(const char* file, int line, const char* function,
                                            const char* expression, const RootSignature& object);

}  // namespace tq::render
