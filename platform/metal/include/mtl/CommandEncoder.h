#pragma once

#include <memory>

#include "mtl/Object.h"

namespace mtl {

namespace exec {
class Command;
}

class CommandBuffer;
class Device;

// Base of the encoders: records commands into one command buffer until endEncoding.
class CommandEncoder : public Object {
public:
    CommandBuffer& commandBuffer() const noexcept { return *mCommandBuffer; }
    Device& device() const noexcept;
    bool isEncoding() const noexcept { return mEncoding; }

    void endEncoding();

protected:
    explicit CommandEncoder(CommandBuffer& commandBuffer);
    ~CommandEncoder() override;

    // Appends a command; after endEncoding the command buffer records the misuse instead.
    void record(std::unique_ptr<exec::Command> command);

private:
    Ref<CommandBuffer> mCommandBuffer;
    bool mEncoding = true;
};

}  // namespace mtl
