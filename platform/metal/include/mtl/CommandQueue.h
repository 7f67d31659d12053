#pragma once

#include <list>
#include <mutex>

#include "mtl/Object.h"

namespace mtl {

class CommandBuffer;
class Device;

// Runs its command buffers in the order they were enqueued. Execution is lazy: a committed
// buffer runs when someone waits for it (or for a later buffer), or when its last reference is
// released; earlier committed buffers run first. Waiting never hangs: waiting behind a buffer
// that is not committed fails the waited buffer, and a buffer released uncommitted leaves the
// order.
class CommandQueue final : public Object {
public:
    explicit CommandQueue(Device& device);
    ~CommandQueue() override;

    Device& device() const noexcept { return *mDevice; }

    // A new buffer that does not retain the objects its commands use: they must outlive it.
    Ref<CommandBuffer> commandBufferWithUnretainedReferences();

    // Called by command buffers.
    void enqueue(CommandBuffer& buffer);
    // Runs every buffer up to and including `buffer`; fails it when it cannot run because it, or
    // a buffer before it, is not committed.
    void runThrough(CommandBuffer& buffer);
    // A buffer released before commit leaves the order.
    void removeUncommitted(CommandBuffer& buffer);
    // Runs the buffers at the front that the queue alone holds (committed buffers whose last
    // outside reference went), as far as the order allows.
    void runReleasedBuffers();

private:
    // Pops and runs the front buffer while it is committed and either `target` has not run yet
    // or the queue alone holds the buffer.
    void runFront(const CommandBuffer* target);

    Device* mDevice;
    std::recursive_mutex mMutex;
    std::list<CommandBuffer*> mOrder;
};

}  // namespace mtl
