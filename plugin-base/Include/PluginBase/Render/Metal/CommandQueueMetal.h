/*
 * A queue holds one Metal command queue and makes command lists from it. Each list holds one Metal
 * command buffer and makes the graphics, compute and copy encoders for it. Execute takes a list
 * and returns a completion event whose Metal form keeps a plain pointer to a Metal list. The
 * DownCastMetal overloads turn the interface types back into these Metal types, and they are given
 * the caller's file, line, function and expression text along with the object.
 */
#pragma once

#include <mtl/CommandBuffer.h>
#include <mtl/CommandQueue.h>

#include "PluginBase/Render/CommandQueue.h"
#include "PluginBase/Render/DownCast.h"

namespace tq::render {

class CommandListMetal;
class DeviceMetal;

class CommandQueueMetal final : public CommandQueue {
public:
    CommandQueueMetal(DeviceMetal& device, const std::string& name);

    UniquePtr<CommandList> CreateCommandList(const std::string& name) override;
    UniquePtr<CommandQueueCompletionEvent> Execute(CommandList& commandList) override;

    DeviceMetal& GetDevice() const noexcept { return mDevice; }
    mtl::CommandQueue& GetCommandQueue() const noexcept { return *mCommandQueue; }

private:
    // Held by reference, so the device must outlive the queue.
    DeviceMetal& mDevice;
    mtl::Ref<mtl::CommandQueue> mCommandQueue;
};

// Its command buffer takes its place in the queue's order when the list is made, so the lists
// of a queue run in the order they were made. A list destroyed uncommitted leaves that order.
class CommandListMetal final : public CommandList {
public:
    CommandListMetal(CommandQueueMetal& queue, const std::string& name);

    UniquePtr<GraphicsCommandEncoder> CreateGraphicsCommandEncoder(const RenderPassDescription& pass) override;
    UniquePtr<ComputeCommandEncoder> CreateComputeCommandEncoder() override;
    UniquePtr<CopyCommandEncoder> CreateCopyCommandEncoder() override;
    void SetDescriptorHeaps(DescriptorHeap& resourceHeap, DescriptorHeap* samplerHeap) override;

    CommandQueueMetal& GetCommandQueue() const noexcept { return mQueue; }
    mtl::CommandBuffer& GetCommandBuffer() const noexcept { return *mCommandBuffer; }

private:
    // Held by reference, so the queue that made the list must outlive it.
    CommandQueueMetal& mQueue;
    mtl::Ref<mtl::CommandBuffer> mCommandBuffer;
};

class CommandQueueCompletionEventMetal final : public CommandQueueCompletionEvent {
public:
    explicit CommandQueueCompletionEventMetal(CommandListMetal& commandList);

    bool IsCompleted() const override;
    // Runs the finished callbacks, then reports a failure of the GPU.
    void Wait() override;

private:
    // Not owned, so the list passed to the constructor must stay alive while the event uses it.
    CommandListMetal* mCommandList;
};

// Each type has a const and a non-const overload, so the result keeps the argument's constness.
// The first four arguments name the call site and the expression being cast.
CommandQueueMetal& DownCastMetal(const char* file, int line, const char* function,
                                 const char* expression, CommandQueue& object);
const CommandQueueMetal& DownCastMetal(const char* file, int line, const char* function,
                                       const char* expression, const CommandQueue& object);
CommandListMetal& DownCastMetal(const char* file, int line, const char* function,
                                const char* expression, CommandList& object);
const CommandListMetal& DownCastMetal(const char* file, int line, const char* function,
                                      const char* expression, const CommandList& object);

}  // namespace tq::render
