/*
 * Runs command lists on a Metal command queue. The queue creates each list with its own Metal
 * command buffer, which is enqueued when the list is built. Execute commits that buffer and
 * returns an event that can poll it or wait on it. The event keeps a raw pointer to the list, so
 * the list must outlive the event.
 */
#include "PluginBase/Render/Metal/CommandQueueMetal.h"

#include <fmt/format.h>
#include <mtl/Device.h>

#include "PluginBase/Exception.h"
#include "PluginBase/Render/Metal/DeviceMetal.h"
#include "Render/DownCastDefinition.h"

namespace tq::render {

CommandQueueMetal::CommandQueueMetal(DeviceMetal& device, const std::string& name)
    : CommandQueue(name), mDevice(device), mCommandQueue(device.GetDevice().newCommandQueue()) {
    mCommandQueue->setLabel(name);
}

UniquePtr<CommandList> CommandQueueMetal::CreateCommandList(const std::string& name) {
    return MakeUnique<CommandListMetal>(*this, name);
}

UniquePtr<CommandQueueCompletionEvent> CommandQueueMetal::Execute(CommandList& commandList) {
    auto& commandListMetal = TQ_DOWN_CAST_METAL(commandList);
    commandListMetal.GetCommandBuffer().commit();
    return MakeUnique<CommandQueueCompletionEventMetal>(commandListMetal);
}

// The buffer is made with unretained references, so it does not keep the resources it uses alive;
// they must outlive its GPU execution.
CommandListMetal::CommandListMetal(CommandQueueMetal& queue, const std::string& name)
    : CommandList(name),
      mQueue(queue),
      mCommandBuffer(queue.GetCommandQueue().commandBufferWithUnretainedReferences()) {
    mCommandBuffer->setLabel(name);
    // Enqueueing here reserves the buffer's place in the queue. Buffers then run in the order
    // their lists were created, not the order in which Execute commits them.
    mCommandBuffer->enqueue();
}

void CommandListMetal::SetDescriptorHeaps(DescriptorHeap&, DescriptorHeap*) {}

CommandQueueCompletionEventMetal::CommandQueueCompletionEventMetal(CommandListMetal& commandList)
    : mCommandList(&commandList) {}

// Polls without blocking, and only the Completed status counts.
bool CommandQueueCompletionEventMetal::IsCompleted() const {
    return mCommandList->GetCommandBuffer().status() == mtl::CommandBufferStatus::Completed;
}

void CommandQueueCompletionEventMetal::Wait() {
    auto& commandBuffer = mCommandList->GetCommandBuffer();
    commandBuffer.waitUntilCompleted();
    // Callbacks run before the status check, so they still run when the buffer failed, and the
    // throw comes after them.
    mCommandList->ExecuteFinishedCallbacks();
    if (commandBuffer.status() == mtl::CommandBufferStatus::Error) {
        const auto* error = commandBuffer.error();
        TQ_THROW(1, fmt::format("Command list \"{}\" failed on the GPU: {}", mCommandList->GetName(),
                                error != nullptr ? error->localizedDescription() : std::string()));
    }
}

TQ_DEFINE_DOWN_CAST(DownCastMetal, CommandQueue, CommandQueueMetal)
TQ_DEFINE_DOWN_CAST(DownCastMetal, CommandList, CommandListMetal)

}  // namespace tq::render
