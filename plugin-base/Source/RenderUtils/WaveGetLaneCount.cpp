/*
 * Runs the compute kernel from the shader library named "WaveGetLaneCount" once and returns the
 * 32-bit integer it leaves in a 4-byte buffer. The value is copied into a readback buffer within
 * the same command list, and the queue is waited on before the mapped bytes are read. Every GPU
 * object is created inside the call and released on return, so each call rebuilds the pipeline.
 */
#include "PluginBase/RenderUtils/WaveGetLaneCount.h"

#include <cstring>

#include "PluginBase/Render/CommandEncoder.h"

namespace tq {

int32_t WaveGetLaneCount(render::Device& device) {
    using render::ShaderVisibility;
    auto library = device.CreateShaderLibraryWithName("WaveGetLaneCount");
    auto shader = library->GetShader(render::ShaderType::Compute);
    auto rootSignature = device.CreateRootSignature("WaveGetLaneCount");
    rootSignature->AddUnorderedAccessBufferView(0, ShaderVisibility::All);
    auto pipeline = device.CreateComputePipelineState("WaveGetLaneCount", {rootSignature.get(), shader.get(), 0});
    auto laneCount = device.CreateBuffer("LaneCount", 4, render::ResourceHeapType::Default, 0,
                                         render::BufferFlags::AllowUnorderedAccess);
    auto readback = device.CreateBuffer("LaneCountReadback", 4, render::ResourceHeapType::Readback, 1,
                                        static_cast<render::BufferFlags>(2));

    auto& queue = *device.GetCurrentThreadContext().mCommandQueue;
    auto list = queue.CreateCommandList("WaveGetLaneCount");
    auto compute = list->CreateComputeCommandEncoder();
    compute->BufferTransitionBarrier(*laneCount, 4);
    compute->SetRootSignature(*rootSignature);
    compute->SetRootUnorderedAccessBufferView(0, *laneCount, 0);
    compute->SetPipelineState(*pipeline);
    // All six dispatch sizes are 1, so a single thread writes the value.
    compute->Dispatch(1, 1, 1, 1, 1, 1);
    // The buffer is transitioned again before the copy encoder reads it.
    compute->BufferTransitionBarrier(*laneCount, 2);
    compute->EndEncoding();
    auto copy = list->CreateCopyCommandEncoder();
    copy->CopyBuffer(*readback, *laneCount);
    copy->EndEncoding();
    // Blocks until the GPU has finished, so the mapped readback below holds the copied value.
    queue.ExecuteAndWait(*list);

    int32_t lanes = 0;
    std::memcpy(&lanes, readback->Map(0, 4), 4);
    readback->Unmap();
    return lanes;
}

}  // namespace tq
