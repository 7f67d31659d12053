#pragma once

#include <deque>
#include <functional>

#include "PluginBase/MakeUnique.h"
#include "PluginBase/Render/ObjectWithName.h"

namespace tq::render {

class ComputeCommandEncoder;
class CopyCommandEncoder;
class DescriptorHeap;
class GraphicsCommandEncoder;
struct RenderPassDescription;

// A recorded list of GPU commands. Its finished callbacks run after the wait, or at the latest
// when the list is destroyed; they keep GPU objects alive until the GPU is done with them.
class CommandList : public ObjectWithName {
public:
    using FinishedCallback = std::function<void()>;

    using ObjectWithName::ObjectWithName;
    ~CommandList() override;

    // One encoder records at a time: each must end its encoding before the next is made.
    virtual UniquePtr<GraphicsCommandEncoder> CreateGraphicsCommandEncoder(const RenderPassDescription& pass) = 0;
    virtual UniquePtr<ComputeCommandEncoder> CreateComputeCommandEncoder() = 0;
    virtual UniquePtr<CopyCommandEncoder> CreateCopyCommandEncoder() = 0;

    // Descriptors are bound by value on Metal; the heaps need no binding.
    virtual void SetDescriptorHeaps(DescriptorHeap& resourceHeap, DescriptorHeap* samplerHeap) = 0;

    void AddFinishedCallback(FinishedCallback callback);

    // Calls each callback once, in the order added. Each leaves the list before it is called, so
    // a throwing callback is never called again; the called ones are destroyed last first.
    void ExecuteFinishedCallbacks();

private:
    std::deque<FinishedCallback> mFinishedCallbacks;
};

class CommandQueueCompletionEvent {
public:
    virtual ~CommandQueueCompletionEvent() = default;

    virtual bool IsCompleted() const = 0;
    // Blocks until the list has completed, then runs its finished callbacks.
    virtual void Wait() = 0;
};

class CommandQueue : public ObjectWithName {
public:
    using ObjectWithName::ObjectWithName;

    virtual UniquePtr<CommandList> CreateCommandList(const std::string& name) = 0;
    virtual UniquePtr<CommandQueueCompletionEvent> Execute(CommandList& commandList) = 0;

    void ExecuteAndWait(CommandList& commandList);
};

}  // namespace tq::render
