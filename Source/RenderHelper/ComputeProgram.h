#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "PluginBase/MakeUnique.h"
#include "PluginBase/Render/CommandEncoder.h"
#include "PluginBase/Render/Device.h"

// One compute kernel of a registered library with its root signature and pipeline. Root
// parameters are addressed by the kernel's register number: registers are numbered in one
// sequence across all register kinds, so the number alone names a parameter.
class ComputeProgram {
public:
    // Loads the library `name` and its compute shader and makes an empty root signature; a
    // maximum of 0 threads per threadgroup leaves the device's limit.
    ComputeProgram(tq::render::Device& device, std::string name, int32_t maxThreadsPerThreadgroup);

    // Each adds one root parameter (visible to all stages) at the next index and enters it under
    // its register; a register added again then names the later parameter.
    void DoAddDescriptorTable(tq::render::DescriptorRangeType type, int numDescriptors, int shaderRegister);
    void DoAddConstants(int count, int shaderRegister);
    void DoAddConstantBufferView(int shaderRegister);
    void DoAddShaderResourceBufferView(int shaderRegister);
    void DoAddUnorderedAccessBufferView(int shaderRegister);

    // The root-parameter index entered for the register.
    int GetParameterIndex(int shaderRegister) const;

    void DoSetRootDescriptorTable(tq::render::ComputeCommandEncoder& encoder, int shaderRegister,
                                  const tq::render::DescriptorRange& range, int offsetInDescriptors) const;
    void DoSetRoot32BitConstant(tq::render::ComputeCommandEncoder& encoder, int shaderRegister, uint32_t value) const;
    void DoSetRoot32BitConstants(tq::render::ComputeCommandEncoder& encoder, int shaderRegister, int count,
                                 const void* data) const;
    void DoSetRootConstantBufferView(tq::render::ComputeCommandEncoder& encoder, int shaderRegister,
                                     tq::render::Buffer& buffer, int offset) const;
    void DoSetRootShaderResourceBufferView(tq::render::ComputeCommandEncoder& encoder, int shaderRegister,
                                           tq::render::Buffer& buffer, int offset) const;
    void DoSetRootUnorderedAccessBufferView(tq::render::ComputeCommandEncoder& encoder, int shaderRegister,
                                            tq::render::Buffer& buffer, int offset) const;

    // The pipeline, made on the first call and kept.
    tq::render::ComputePipelineState& GetPipelineState();
    tq::render::RootSignature& GetRootSignature() const noexcept { return *mRootSignature; }
    const std::string& GetName() const noexcept { return mName; }

private:
    void EnterRegister(int shaderRegister);

    tq::render::Device& mDevice;
    std::string mName;
    tq::UniquePtr<tq::render::ShaderLibrary> mLibrary;
    tq::UniquePtr<tq::render::Shader> mShader;
    tq::UniquePtr<tq::render::RootSignature> mRootSignature;
    tq::UniquePtr<tq::render::ComputePipelineState> mPipelineState;
    int32_t mMaxThreadsPerThreadgroup;
    int32_t mNextParameterIndex = 0;
    std::unordered_map<int, int> mRegisterTable;
};
