#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "mtl/Enums.h"
#include "mtl/Object.h"

namespace mtl::exec {

// An object a command uses, as it was when the command was recorded. Command buffers do not
// retain these objects; in test builds the executor checks that each one still lives before the
// command runs, and names it by the label copied here.
struct ObjectUse {
    std::uint64_t serial = 0;
    std::string label;
    ObjectKind kind = ObjectKind::Count;
};

// Thrown by a command that cannot run; the command buffer takes its code and message.
class CommandFailure : public std::exception {
public:
    CommandFailure(CommandBufferError code, std::string message) : mCode(code), mMessage(std::move(message)) {}

    CommandBufferError code() const noexcept { return mCode; }
    const char* what() const noexcept override { return mMessage.c_str(); }

private:
    CommandBufferError mCode;
    std::string mMessage;
};

// One recorded command. Blits, compute dispatches and draws derive from it; each captures at
// encode time everything it needs (bindings, sizes, the encoder state), so later encoder calls
// do not change it.
class Command {
public:
    explicit Command(std::string_view name) : mName(name) {}
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    const std::string& name() const noexcept { return mName; }
    const std::vector<ObjectUse>& uses() const noexcept { return mUses; }

    // Does the work; throws CommandFailure when it cannot.
    virtual void execute() const = 0;

    // The name its wall time is counted under: its pipeline's label where it has a pipeline.
    virtual const std::string& timingName() const noexcept { return mName; }

protected:
    // Records an object the command will touch (null is allowed and recorded as nothing).
    void use(const Object* object);

private:
    std::string mName;
    std::vector<ObjectUse> mUses;
};

// A misuse found while encoding (two open encoders, a commit with an open encoder, ...): it
// fails the buffer at its place in the command order.
class MisuseCommand final : public Command {
public:
    explicit MisuseCommand(std::string message) : Command("misuse"), mMessage(std::move(message)) {}
    void execute() const override;

private:
    std::string mMessage;
};

}  // namespace mtl::exec
