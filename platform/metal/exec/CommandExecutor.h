#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exec/Command.h"

namespace mtl::exec {

struct ExecutionFailure {
    CommandBufferError code;
    std::string message;
};

// Runs a command buffer's commands in order and stops at the first that fails: a command whose
// objects were released (test builds), a command that throws CommandFailure, or one that runs
// out of memory. Nothing after the failing command runs.
std::optional<ExecutionFailure> ExecuteCommands(const std::vector<std::unique_ptr<Command>>& commands) noexcept;

}  // namespace mtl::exec
