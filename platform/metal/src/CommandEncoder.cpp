/*
 * Base of the encoders. Construction retains the command buffer and registers the encoder as its
 * open encoder; endEncoding, or destruction without it, clears that registration. A command
 * recorded after endEncoding is replaced by a misuse command that names the original command.
 */
#include "mtl/CommandEncoder.h"

#include <fmt/format.h>

#include "exec/Command.h"
#include "mtl/CommandBuffer.h"

namespace mtl {

CommandEncoder::CommandEncoder(CommandBuffer& commandBuffer)
    : Object(ObjectKind::CommandEncoder), mCommandBuffer(Ref<CommandBuffer>::retain(&commandBuffer)) {
    commandBuffer.beginEncoder(*this);
}

// An encoder released while still encoding records misuse and then frees the command buffer for
// the next encoder.
CommandEncoder::~CommandEncoder() {
    if (!mEncoding) return;
    mCommandBuffer->record(std::make_unique<exec::MisuseCommand>(
        fmt::format("Command encoder \"{}\" was released without endEncoding", label())));
    mCommandBuffer->endEncoder(*this);
}

Device& CommandEncoder::device() const noexcept { return mCommandBuffer->device(); }

void CommandEncoder::endEncoding() {
    if (!mEncoding) {
        mCommandBuffer->record(std::make_unique<exec::MisuseCommand>(
            fmt::format("Command encoder \"{}\" ended its encoding twice", label())));
        return;
    }
    mEncoding = false;
    mCommandBuffer->endEncoder(*this);
}

void CommandEncoder::record(std::unique_ptr<exec::Command> command) {
    if (!mEncoding) {
        command = std::make_unique<exec::MisuseCommand>(
            fmt::format("{} was encoded after command encoder \"{}\" ended its encoding", command->name(), label()));
    }
    mCommandBuffer->record(std::move(command));
}

}  // namespace mtl
