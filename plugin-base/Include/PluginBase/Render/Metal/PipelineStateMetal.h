/*
 * Each wrapper adds a Metal pipeline object and the device it belongs to on top of the interface
 * pipeline state, whose base keeps a copy of the description. GetPipelineState dereferences the
 * stored object without a check, so it depends on that object having been made during
 * construction. The DownCastMetal overloads turn interface references back into these types and
 * keep their constness.
 */
#pragma once

#include <mtl/PipelineState.h>

#include "PluginBase/Render/DownCast.h"
#include "PluginBase/Render/PipelineState.h"

namespace tq::render {

class DeviceMetal;

// Exists only with a valid Metal pipeline: the constructor builds it or throws.
class GraphicsPipelineStateMetal final : public GraphicsPipelineState {
public:
    GraphicsPipelineStateMetal(DeviceMetal& device, const std::string& name,
                               const GraphicsPipelineDescription& description);

    mtl::RenderPipelineState& GetPipelineState() const noexcept { return *mPipelineState; }

private:
    // Private, so only the class's own members can build the Metal pipeline.
    void Init();

    // Held by reference, so the device must outlive the pipeline state.
    DeviceMetal& mDevice;
    mtl::Ref<mtl::RenderPipelineState> mPipelineState;
};

class ComputePipelineStateMetal final : public ComputePipelineState {
public:
    ComputePipelineStateMetal(DeviceMetal& device, const std::string& name,
                              const ComputePipelineDescription& description);

    mtl::ComputePipelineState& GetPipelineState() const noexcept { return *mPipelineState; }

private:
    void Init();

    DeviceMetal& mDevice;
    mtl::Ref<mtl::ComputePipelineState> mPipelineState;
};

GraphicsPipelineStateMetal& DownCastMetal(const char* file, int line, const char* function,
                                          const char* expression, GraphicsPipelineState& object);
const GraphicsPipelineStateMetal& DownCastMetal(const char* file, int line, const char* function,
                                                const char* expression, const GraphicsPipelineState& object);
ComputePipelineStateMetal& DownCastMetal(const char* file, int line, const char* function,
                                         const char* expression, ComputePipelineState& object);
const ComputePipelineStateMetal& DownCastMetal(const char* file, int line, const char* function,
                                               const char* expression, const ComputePipelineState& object);

}  // namespace tq::render
