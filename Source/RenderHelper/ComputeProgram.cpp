/*
 * Wraps one compute kernel so callers bind root parameters by register number. Each Do-Add call
 * appends a parameter to the root signature and records in mRegisterTable the index it received.
 * Each Do-Set call looks that index up and passes it to the encoder. The pipeline is made once,
 * from the root signature and shader, on the first GetPipelineState call. So the Add calls come
 * before that call, and a Set call needs its register entered first.
 */
#include "RenderHelper/ComputeProgram.h"

#include <fmt/format.h>

#include "PluginBase/Exception.h"

using tq::render::ShaderVisibility;

// mLibrary reads mName after the move into it, and mShader reads mLibrary. Both work because
// members are initialised in declaration order, with mName and mLibrary declared earlier.
ComputeProgram::ComputeProgram(tq::render::Device& device, std::string name, int32_t maxThreadsPerThreadgroup)
    : mDevice(device),
      mName(std::move(name)),
      mLibrary(device.CreateShaderLibraryWithName(mName)),
      mShader(mLibrary->GetShader(tq::render::ShaderType::Compute)),
      mRootSignature(device.CreateRootSignature(mName)),
      mMaxThreadsPerThreadgroup(maxThreadsPerThreadgroup) {}

void ComputeProgram::EnterRegister(int shaderRegister) {
    // Indices follow the order of the Add calls, whatever the register: adding registers 3, 0 and
    // 5 gives indices 0, 1 and 2.
    mRegisterTable[shaderRegister] = mNextParameterIndex++;
}

void ComputeProgram::DoAddDescriptorTable(tq::render::DescriptorRangeType type, int numDescriptors,
                                          int shaderRegister) {
    // A table of one descriptor range of the given type, starting at the register.
    mRootSignature->AddDescriptorTable({{type, numDescriptors, shaderRegister}}, ShaderVisibility::All);
    EnterRegister(shaderRegister);
}

void ComputeProgram::DoAddConstants(int count, int shaderRegister) {
    mRootSignature->AddConstants(count, shaderRegister, ShaderVisibility::All);
    EnterRegister(shaderRegister);
}

void ComputeProgram::DoAddConstantBufferView(int shaderRegister) {
    mRootSignature->AddConstantBufferView(shaderRegister, ShaderVisibility::All);
    EnterRegister(shaderRegister);
}

void ComputeProgram::DoAddShaderResourceBufferView(int shaderRegister) {
    mRootSignature->AddShaderResourceBufferView(shaderRegister, ShaderVisibility::All);
    EnterRegister(shaderRegister);
}

void ComputeProgram::DoAddUnorderedAccessBufferView(int shaderRegister) {
    mRootSignature->AddUnorderedAccessBufferView(shaderRegister, ShaderVisibility::All);
    EnterRegister(shaderRegister);
}

int ComputeProgram::GetParameterIndex(int shaderRegister) const {
    const auto found = mRegisterTable.find(shaderRegister);
    // An unregistered register throws here, before any Do-Set call reaches the encoder.
    if (found == mRegisterTable.end()) {
        TQ_THROW(1, fmt::format("Failed to get the parameter index by register index of {}", shaderRegister));
    }
    return found->second;
}

void ComputeProgram::DoSetRootDescriptorTable(tq::render::ComputeCommandEncoder& encoder, int shaderRegister,
                                              const tq::render::DescriptorRange& range,
                                              int offsetInDescriptors) const {
    encoder.SetRootDescriptorTable(GetParameterIndex(shaderRegister), range, offsetInDescriptors);
}

void ComputeProgram::DoSetRoot32BitConstant(tq::render::ComputeCommandEncoder& encoder, int shaderRegister,
                                            uint32_t value) const {
    encoder.SetRoot32BitConstant(GetParameterIndex(shaderRegister), value);
}

void ComputeProgram::DoSetRoot32BitConstants(tq::render::ComputeCommandEncoder& encoder, int shaderRegister,
                                             int count, const void* data) const {
    encoder.SetRoot32BitConstants(GetParameterIndex(shaderRegister), count, data);
}

void ComputeProgram::DoSetRootConstantBufferView(tq::render::ComputeCommandEncoder& encoder, int shaderRegister,
                                                 tq::render::Buffer& buffer, int offset) const {
    encoder.SetRootConstantBufferView(GetParameterIndex(shaderRegister), buffer, offset);
}

void ComputeProgram::DoSetRootShaderResourceBufferView(tq::render::ComputeCommandEncoder& encoder,
                                                       int shaderRegister, tq::render::Buffer& buffer,
                                                       int offset) const {
    encoder.SetRootShaderResourceBufferView(GetParameterIndex(shaderRegister), buffer, offset);
}

void ComputeProgram::DoSetRootUnorderedAccessBufferView(tq::render::ComputeCommandEncoder& encoder,
                                                        int shaderRegister, tq::render::Buffer& buffer,
                                                        int offset) const {
    encoder.SetRootUnorderedAccessBufferView(GetParameterIndex(shaderRegister), buffer, offset);
}

tq::render::ComputePipelineState& ComputeProgram::GetPipelineState() {
    if (!mPipelineState) {
        // Built from the root signature as it stands now; later Add calls do not remake it.
        mPipelineState = mDevice.CreateComputePipelineState(
            mName, {mRootSignature.get(), mShader.get(), mMaxThreadsPerThreadgroup});
    }
    return *mPipelineState;
}
