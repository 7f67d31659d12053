#include "exec/CommandExecutor.h"

#include <new>

#include <fmt/format.h>

#include "exec/LiveObjects.h"

namespace mtl::exec {

namespace {

const char* KindName(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::Buffer: return "buffer";
        case ObjectKind::Texture: return "texture";
        case ObjectKind::SamplerState: return "sampler";
        case ObjectKind::Library: return "library";
        case ObjectKind::Function: return "function";
        case ObjectKind::ComputePipelineState: return "compute pipeline";
        case ObjectKind::RenderPipelineState: return "render pipeline";
        default: return "object";
    }
}

// The first object of the command that is no longer alive, if any.
const ObjectUse* FindReleasedObject(const Command& command) noexcept {
    for (const ObjectUse& use : command.uses()) {
        if (!IsAlive(use.serial)) return &use;
    }
    return nullptr;
}

std::optional<ExecutionFailure> ExecuteCommand(const Command& command) noexcept {
    try {
        if (const ObjectUse* released = FindReleasedObject(command)) {
            return ExecutionFailure{CommandBufferError::InvalidResource,
                                    fmt::format("{} uses the {} \"{}\", which was released before the command ran",
                                                command.name(), KindName(released->kind), released->label)};
        }
        command.execute();
        return std::nullopt;
    } catch (const CommandFailure& failure) {
        return ExecutionFailure{failure.code(), failure.what()};
    } catch (const std::bad_alloc&) {
        return ExecutionFailure{CommandBufferError::OutOfMemory, fmt::format("{} ran out of memory", command.name())};
    } catch (const std::exception& exception) {
        return ExecutionFailure{CommandBufferError::Internal, fmt::format("{} failed: {}", command.name(), exception.what())};
    }
}

}  // namespace

std::optional<ExecutionFailure> ExecuteCommands(const std::vector<std::unique_ptr<Command>>& commands) noexcept {
    for (const std::unique_ptr<Command>& command : commands) {
        if (std::optional<ExecutionFailure> failure = ExecuteCommand(*command)) return failure;
    }
    return std::nullopt;
}

}  // namespace mtl::exec
