/*
 * Records a root-parameter layout for backends that bind by numbered slots, and assigns each
 * parameter its Metal slot for the vertex, pixel and compute stages as it is added. Counters in
 * mNextIndices, one per stage and per slot kind, hand out consecutive slots, so the order of the
 * Add calls fixes every parameter's slots. Descriptor tables are split into one parameter per
 * range, while constants and root views each become a single buffer-kind parameter. The getters
 * read a parameter back by index and throw when the index is out of range or, for table- and
 * constants-specific fields, when the parameter has the wrong type.
 */
#include "PluginBase/Render/General/RootSignatureGeneral.h"

#include "PluginBase/Exception.h"
#include "Render/DownCastDefinition.h"

namespace tq::render {

void RootSignatureGeneral::AddDescriptorTable(const std::vector<DescriptorRangeDescription>& ranges,
                                              ShaderVisibility visibility) {
    // Every range type is checked first, so a refused table adds no parameter.
    for (const auto& range : ranges) {
        GetIndexTypeByDescriptorRangeType(range.mType);
    }
    // Each range becomes its own DescriptorTable parameter, so a table of two ranges takes two
    // parameter indices, in the order the ranges are listed.
    for (const auto& range : ranges) {
        Parameter parameter;
        parameter.mType = Type::DescriptorTable;
        parameter.mShaderRegister = range.mBaseShaderRegister;
        parameter.mVisibility = visibility;
        parameter.mDescriptorRangeType = range.mType;
        parameter.mNumDescriptors = range.mNumDescriptors;
        AddParameter(parameter, GetIndexTypeByDescriptorRangeType(range.mType));
    }
}

void RootSignatureGeneral::AddConstants(int count, int shaderRegister,
                                        ShaderVisibility visibility) {
    Parameter parameter;
    parameter.mType = Type::Constants;
    parameter.mShaderRegister = shaderRegister;
    parameter.mVisibility = visibility;
    parameter.mNum32BitConstants = count;
    // Constants take a buffer slot; the Metal encoders fill it with setVertexBytes,
    // setFragmentBytes or setBytes.
    AddParameter(parameter, MetalShaderIndexType::Buffer);
}

void RootSignatureGeneral::AddConstantBufferView(int shaderRegister, ShaderVisibility visibility) {
    AddRootBuffer(Type::ConstantBufferView, shaderRegister, visibility);
}

void RootSignatureGeneral::AddShaderResourceBufferView(int shaderRegister,
                                                       ShaderVisibility visibility) {
    AddRootBuffer(Type::ShaderResourceView, shaderRegister, visibility);
}

void RootSignatureGeneral::AddUnorderedAccessBufferView(int shaderRegister,
                                                        ShaderVisibility visibility) {
    AddRootBuffer(Type::UnorderedAccessBufferView, shaderRegister, visibility);
}

RootSignatureGeneral::Type RootSignatureGeneral::GetParameterType(int index) const {
    return GetParameter(index).mType;
}

int RootSignatureGeneral::GetParameterShaderRegister(int index) const {
    return GetParameter(index).mShaderRegister;
}

ShaderVisibility RootSignatureGeneral::GetParameterVisibility(int index) const {
    return GetParameter(index).mVisibility;
}

DescriptorRangeType RootSignatureGeneral::GetDescriptorRangeType(int index) const {
    const auto& parameter = GetParameter(index);
    if (parameter.mType != Type::DescriptorTable) {
        TQ_THROW(1, "Failed to get descriptor range type of not descriptor table parameter");
    }
    return parameter.mDescriptorRangeType;
}

int RootSignatureGeneral::GetDescriptorRangeNumDescriptors(int index) const {
    const auto& parameter = GetParameter(index);
    if (parameter.mType != Type::DescriptorTable) {
        TQ_THROW(1, "Failed to get number of descriptors of not descriptor table parameter");
    }
    return parameter.mNumDescriptors;
}

int RootSignatureGeneral::GetNum32BitConstants(int index) const {
    const auto& parameter = GetParameter(index);
    if (parameter.mType != Type::Constants) {
        TQ_THROW(1, "Failed to get number of constants of not constants table parameter");
    }
    return parameter.mNum32BitConstants;
}

int RootSignatureGeneral::GetMetalVertexShaderIndex(int index) const {
    return GetParameter(index).mMetalVertexShaderIndex;
}

int RootSignatureGeneral::GetMetalPixelShaderIndex(int index) const {
    return GetParameter(index).mMetalPixelShaderIndex;
}

int RootSignatureGeneral::GetMetalComputeShaderIndex(int index) const {
    return GetParameter(index).mMetalComputeShaderIndex;
}

// Both texture range types share texture slots, and the three buffer-like range types share buffer
// slots. A value outside the enum falls out of the switch and throws.
RootSignatureGeneral::MetalShaderIndexType RootSignatureGeneral::GetIndexTypeByDescriptorRangeType(
    DescriptorRangeType type) {
    switch (type) {
    case DescriptorRangeType::Texture:
    case DescriptorRangeType::UnorderedAccessTexture:
        return MetalShaderIndexType::Texture;
    case DescriptorRangeType::ConstantBuffer:
    case DescriptorRangeType::Buffer:
    case DescriptorRangeType::UnorderedAccessBuffer:
        return MetalShaderIndexType::Buffer;
    case DescriptorRangeType::Sampler:
        return MetalShaderIndexType::Sampler;
    }
    TQ_THROW(1, "Failed to get Metal shader index type");
}

// Only root-level parameter types map here. DescriptorTable breaks out and throws, because tables
// are mapped range by range through GetIndexTypeByDescriptorRangeType.
RootSignatureGeneral::MetalShaderIndexType RootSignatureGeneral::GetIndexTypeByParameterType(
    Type type) {
    switch (type) {
    case Type::Constants:
    case Type::ConstantBufferView:
    case Type::ShaderResourceView:
    case Type::UnorderedAccessBufferView:
        return MetalShaderIndexType::Buffer;
    case Type::DescriptorTable:
        break;
    }
    TQ_THROW(1, "Failed to get Metal shader index type");
}

void RootSignatureGeneral::AddParameter(Parameter parameter, MetalShaderIndexType indexType) {
    const auto kind = static_cast<size_t>(indexType);
    // Returns the stage's next slot of this kind, then advances the counter by mNumDescriptors.
    // AddConstants and AddRootBuffer leave mNumDescriptors at the Parameter default.
    const auto take = [&](Stage stage) {
        const int32_t index = mNextIndices[stage][kind];
        mNextIndices[stage][kind] += parameter.mNumDescriptors;
        return index;
    };
    const auto visibility = parameter.mVisibility;
    // A vertex or pixel slot is taken only when the visibility includes that stage. A pixel-only
    // parameter therefore uses up no vertex slots, and its vertex index keeps the Parameter
    // default.
    if (visibility == ShaderVisibility::All || visibility == ShaderVisibility::Vertex) {
        parameter.mMetalVertexShaderIndex = take(kVertexStage);
    }
    if (visibility == ShaderVisibility::All || visibility == ShaderVisibility::Pixel) {
        parameter.mMetalPixelShaderIndex = take(kPixelStage);
    }
    // Compute slots are taken for every parameter, whatever its visibility. Example: with all
    // counters at 0, a pixel-only texture table of 3 descriptors gets pixel index 0 and compute
    // index 0. After that, the pixel and compute texture counters both read 3, and the vertex
    // texture counter stays at 0.
    parameter.mMetalComputeShaderIndex = take(kComputeStage);
    mParameters.push_back(parameter);
}

void RootSignatureGeneral::AddRootBuffer(Type type, int shaderRegister,
                                         ShaderVisibility visibility) {
    Parameter parameter;
    parameter.mType = type;
    parameter.mShaderRegister = shaderRegister;
    parameter.mVisibility = visibility;
    AddParameter(parameter, GetIndexTypeByParameterType(type));
}

const RootSignatureGeneral::Parameter& RootSignatureGeneral::GetParameter(int index) const {
    // at throws std::out_of_range for an index that no Add call has produced.
    return mParameters.at(static_cast<size_t>(index));
}

TQ_DEFINE_DOWN_CAST(DownCastGeneral, RootSignature, RootSignatureGeneral)

}  // namespace tq::render
