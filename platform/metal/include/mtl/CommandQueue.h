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
    void runThrough(CommandBuffer& buffer);
    void removeUncommitted(CommandBuffer& buffer);

private:
    // Pops and runs the front buffer while it is committed, up to `target` (or, with no target,
    // while the front buffer is one nobody holds any more).
    void runFront(const CommandBuffer* target);

    Device* mDevice;
    std::recursive_mutex mMutex;
    std::list<CommandBuffer*> mOrder;
};

}  // namespace mtl
