/*
 * Holds the recorded commands and status of a command buffer as it moves from not enqueued through
 * enqueued and committed to scheduled, and then to completed or error. Encoders register through
 * beginEncoder and endEncoder and append through record, which turns late recording into misuse
 * commands. The queue later calls execute or fail. Both end in finish, which sets the error,
 * publishes the final status and runs the completed handlers.
 */
#include "mtl/CommandBuffer.h"

#include <fmt/format.h>

#include "exec/CommandExecutor.h"
#include "mtl/BlitCommandEncoder.h"
#include "mtl/CommandQueue.h"

namespace mtl {

CommandBuffer::CommandBuffer(CommandQueue& queue)
    : Object(ObjectKind::CommandBuffer), mQueue(Ref<CommandQueue>::retain(&queue)) {}

CommandBuffer::~CommandBuffer() = default;

Device& CommandBuffer::device() const noexcept { return mQueue->device(); }

bool CommandBuffer::isFinished() const noexcept {
    const CommandBufferStatus current = status();
    return current == CommandBufferStatus::Completed || current == CommandBufferStatus::Error;
}

void CommandBuffer::enqueue() {
    // Enqueuing twice, or after commit, does nothing, so commit can call it unconditionally.
    if (status() != CommandBufferStatus::NotEnqueued) return;
    mQueue->enqueue(*this);
    mStatus.store(CommandBufferStatus::Enqueued, std::memory_order_release);
}

void CommandBuffer::commit() {
    enqueue();
    if (status() != CommandBufferStatus::Enqueued) return;
    if (mOpenEncoder != nullptr) {
        recordMisuse(fmt::format("Command buffer \"{}\" was committed while an encoder was still encoding", label()));
    }
    mStatus.store(CommandBufferStatus::Committed, std::memory_order_release);
}

void CommandBuffer::waitUntilCompleted() {
    // The queue executes every committed buffer ahead of this one and then this one. It fails this
    // buffer instead when this buffer, or one before it, is not committed.
    if (!isFinished()) mQueue->runThrough(*this);
}

void CommandBuffer::addCompletedHandler(CompletedHandler handler) {
    mCompletedHandlers.push_back(std::move(handler));
}

Ref<BlitCommandEncoder> CommandBuffer::blitCommandEncoder() { return MakeRef<BlitCommandEncoder>(*this); }

void CommandBuffer::beginEncoder(CommandEncoder& encoder) {
    if (mOpenEncoder != nullptr) {
        recordMisuse(fmt::format("A command encoder was created on command buffer \"{}\" while another was still encoding",
                                 label()));
    }
    mOpenEncoder = &encoder;
}

void CommandBuffer::endEncoder(CommandEncoder& encoder) {
    if (mOpenEncoder == &encoder) mOpenEncoder = nullptr;
}

void CommandBuffer::record(std::unique_ptr<exec::Command> command) {
    // A finished buffer has cleared its commands and will not execute again, so new commands are
    // dropped silently.
    if (isFinished()) return;  // nothing runs any more
    if (status() == CommandBufferStatus::Committed) {
        recordMisuse(fmt::format("{} was encoded into command buffer \"{}\" after it was committed", command->name(),
                                 label()));
        return;
    }
    mCommands.push_back(std::move(command));
}

void CommandBuffer::recordMisuse(const std::string& message) {
    mCommands.push_back(std::make_unique<exec::MisuseCommand>(message));
}

void CommandBuffer::execute() noexcept {
    retain();  // a completed handler may release the last reference
    mStatus.store(CommandBufferStatus::Scheduled, std::memory_order_release);
    finish(exec::ExecuteCommands(mCommands));
    release();
}

void CommandBuffer::fail(CommandBufferError code, const std::string& message) noexcept {
    retain();
    finish(exec::ExecutionFailure{code, message});
    release();
}

void CommandBuffer::finish(const std::optional<exec::ExecutionFailure>& failure) noexcept {
    // The commands are destroyed before the status turns final.
    mCommands.clear();
    if (failure) {
        mError = MakeRef<Error>(kCommandBufferErrorDomain, static_cast<Integer>(failure->code), failure->message);
    }
    mStatus.store(failure ? CommandBufferStatus::Error : CommandBufferStatus::Completed, std::memory_order_release);
    // The handlers are moved out first, so a handler that adds another handler does not change the
    // list being iterated; this finish does not call such a late handler.
    std::vector<CompletedHandler> handlers = std::move(mCompletedHandlers);
    mCompletedHandlers.clear();
    for (CompletedHandler& handler : handlers) handler(*this);
}

// Uncommitted buffers leave the queue's order; committed ones stay with the queue until they
// have run, so work nobody waits for still happens, in order.
void CommandBuffer::lastReferenceReleased() const noexcept {
    auto* self = const_cast<CommandBuffer*>(this);
    switch (status()) {
        case CommandBufferStatus::Enqueued:
            mQueue->removeUncommitted(*self);
            delete this;
            return;
        // The buffer gains a reference that the queue holds, marked by mHeldByQueue, and runFront
        // drops it after executing the buffer. The buffer may be deleted inside
        // runReleasedBuffers, so the queue pointer is copied first and the buffer is not touched
        // afterwards.
        case CommandBufferStatus::Committed: {
            self->mHeldByQueue = true;
            self->retain();
            CommandQueue* queue = mQueue.get();
            queue->runReleasedBuffers();  // may destroy this buffer
            return;
        }
        // A buffer that was never enqueued has never been in the order, and a finished one has
        // already left it, so either is deleted at once.
        default:
            delete this;
            return;
    }
}

}  // namespace mtl
