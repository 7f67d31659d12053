#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mtl/Enums.h"
#include "mtl/Error.h"
#include "mtl/Object.h"

namespace mtl {

namespace exec {
class Command;
struct ExecutionFailure;
}

class BlitCommandEncoder;
class CommandEncoder;
class ComputeCommandEncoder;
class RenderCommandEncoder;
struct RenderPassDescriptor;
class CommandQueue;
class Device;

// A recorded list of commands. Lifecycle: not enqueued → enqueued → committed → completed or
// error. Commands run in recording order; the first failing command (or a misuse such as two
// open encoders, or a commit with an open encoder) sets the status to Error with a message and
// skips the rest of the buffer.
class CommandBuffer final : public Object {
public:
    // A handler must not throw; it runs on the thread that executes the buffer.
    using CompletedHandler = std::function<void(CommandBuffer&)>;

    explicit CommandBuffer(CommandQueue& queue);

    CommandQueue& commandQueue() const noexcept { return *mQueue; }
    Device& device() const noexcept;
    bool retainedReferences() const noexcept { return false; }

    CommandBufferStatus status() const noexcept { return mStatus.load(std::memory_order_acquire); }
    // The failure, or null unless the status is Error.
    Error* error() const noexcept { return mError.get(); }

    // Reserves the buffer's place in its queue's order. Again: nothing.
    void enqueue();
    // Enqueues if needed and hands the buffer to the queue. Again: nothing.
    void commit();
    // Returns when the buffer has run (completed or error), never later.
    void waitUntilCompleted();
    void addCompletedHandler(CompletedHandler handler);

    Ref<BlitCommandEncoder> blitCommandEncoder();
    // RenderCommandEncoder.cpp, ComputeCommandEncoder.cpp.
    Ref<RenderCommandEncoder> renderCommandEncoder(const RenderPassDescriptor& descriptor);
    Ref<ComputeCommandEncoder> computeCommandEncoder();

    // Used by encoders: the encoder opening, recording and ending on this buffer.
    void beginEncoder(CommandEncoder& encoder);
    void record(std::unique_ptr<exec::Command> command);
    void endEncoder(CommandEncoder& encoder);

    // Used by the queue: runs the commands, sets the status, calls the handlers.
    void execute() noexcept;
    // Used by the queue: fails the buffer without running it.
    void fail(CommandBufferError code, const std::string& message) noexcept;
    bool isFinished() const noexcept;
    // True once the last outside reference went while the buffer waited to run.
    bool isHeldByQueue() const noexcept { return mHeldByQueue; }

protected:
    ~CommandBuffer() override;
    void lastReferenceReleased() const noexcept override;

private:
    void recordMisuse(const std::string& message);
    void finish(const std::optional<exec::ExecutionFailure>& failure) noexcept;

    Ref<CommandQueue> mQueue;
    std::atomic<CommandBufferStatus> mStatus{CommandBufferStatus::NotEnqueued};
    Ref<Error> mError;
    std::vector<std::unique_ptr<exec::Command>> mCommands;
    std::vector<CompletedHandler> mCompletedHandlers;
    const CommandEncoder* mOpenEncoder = nullptr;
    bool mHeldByQueue = false;
};

}  // namespace mtl
