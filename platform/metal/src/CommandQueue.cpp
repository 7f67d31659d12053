/*
 * Keeps the submission order of enqueued command buffers and, under one mutex, executes committed
 * ones strictly from the front. A buffer runs when someone waits for it or for a later buffer, or
 * when its last reference was released and the queue holds it. An uncommitted buffer at the front
 * stops the run.
 */
#include "mtl/CommandQueue.h"

#include <algorithm>

#include <fmt/format.h>

#include "mtl/CommandBuffer.h"
#include "mtl/Device.h"

namespace mtl {

CommandQueue::CommandQueue(Device& device) : Object(ObjectKind::CommandQueue), mDevice(&device) {
    mDevice->retain();
}

// Every buffer in the order holds the queue, so the order is empty here.
CommandQueue::~CommandQueue() { mDevice->release(); }

Ref<CommandBuffer> CommandQueue::commandBufferWithUnretainedReferences() { return MakeRef<CommandBuffer>(*this); }

void CommandQueue::enqueue(CommandBuffer& buffer) {
    std::lock_guard lock(mMutex);
    mOrder.push_back(&buffer);
}

void CommandQueue::runThrough(CommandBuffer& buffer) {
    const Ref<CommandQueue> keepAlive = Ref<CommandQueue>::retain(this);  // outlives the lock
    std::lock_guard lock(mMutex);
    runFront(&buffer);
    if (buffer.isFinished()) return;

    // Either the buffer itself is not committed, or a buffer before it is not.
    const auto blocker = std::find_if(mOrder.begin(), mOrder.end(), [](const CommandBuffer* queued) {
        return queued->status() != CommandBufferStatus::Committed;
    });
    // When the waited buffer is committed, the blocker found must be an earlier uncommitted
    // buffer, and the message names it; otherwise the waited buffer itself is named.
    const std::string message =
        buffer.status() != CommandBufferStatus::Committed || blocker == mOrder.end()
            ? fmt::format("Command buffer \"{}\" was waited for before it was committed", buffer.label())
            : fmt::format("Command buffer \"{}\" was waited for behind command buffer \"{}\", which was not committed",
                          buffer.label(), (*blocker)->label());
    // Removing the buffer lets the following runFront go on to held buffers that were queued after
    // it.
    mOrder.remove(&buffer);
    buffer.fail(CommandBufferError::NotPermitted, message);
    runFront(nullptr);
}

void CommandQueue::removeUncommitted(CommandBuffer& buffer) {
    const Ref<CommandQueue> keepAlive = Ref<CommandQueue>::retain(this);
    std::lock_guard lock(mMutex);
    mOrder.remove(&buffer);
    runFront(nullptr);
}

void CommandQueue::runReleasedBuffers() {
    const Ref<CommandQueue> keepAlive = Ref<CommandQueue>::retain(this);
    std::lock_guard lock(mMutex);
    runFront(nullptr);
}

void CommandQueue::runFront(const CommandBuffer* target) {
    for (;;) {
        if (target != nullptr && target->isFinished()) target = nullptr;
        if (mOrder.empty()) return;
        CommandBuffer* front = mOrder.front();
        if (front->status() != CommandBufferStatus::Committed) return;
        const bool heldByQueue = front->isHeldByQueue();
        // target stays set until the waited buffer finishes, so every buffer ahead of it runs;
        // without a target, only buffers the queue holds run.
        if (!heldByQueue && target == nullptr) return;
        mOrder.pop_front();
        front->execute();
        if (heldByQueue) front->release();
    }
}

}  // namespace mtl
