/*
 * Runs a command buffer's commands in order. Each command first has the objects it recorded
 * checked through IsAlive, and then its execute runs. Every exception is turned into an
 * ExecutionFailure, so nothing escapes these noexcept functions. When timing is on, each command's
 * wall time is added under its timingName to a process-wide table that TakeCommandTimes empties.
 */
#include "exec/CommandExecutor.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "exec/LiveObjects.h"
#include "mtl/CommandTiming.h"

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
        // The first released object found is the one named in the failure, and the command does
        // not run.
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
        // CommandFailure derives from std::exception, so it must be caught before the general
        // handler to keep its own code.
        return ExecutionFailure{failure.code(), failure.what()};
    } catch (const std::bad_alloc&) {
        // Running out of memory gets its own code rather than Internal.
        return ExecutionFailure{CommandBufferError::OutOfMemory, fmt::format("{} ran out of memory", command.name())};
    } catch (const std::exception& exception) {
        // Any other standard exception is reported as Internal, with the command name in front of
        // its message.
        return ExecutionFailure{CommandBufferError::Internal, fmt::format("{} failed: {}", command.name(), exception.what())};
    }
}

// The benchmarks' per-command wall times, shared by every queue.
struct CommandTimes {
    // Read without the mutex on every command, so turning timing off costs only an atomic load.
    std::atomic<bool> enabled{false};
    std::mutex mutex;
    std::vector<timing::CommandTime> totals;

    void Add(const std::string& name, double seconds) noexcept {
        try {
            const std::lock_guard lock(mutex);
            // This is a linear search by name, so commands with the same timing name share one
            // total with a run count.
            for (timing::CommandTime& total : totals) {
                if (total.name == name) {
                    total.seconds += seconds;
                    ++total.count;
                    return;
                }
            }
            // Copying the name or growing the vector can throw, which the catch below absorbs so
            // that Add stays noexcept.
            totals.push_back({name, seconds, 1});
        } catch (...) {
            // A time that cannot be kept is dropped; the command itself ran.
        }
    }
};

CommandTimes& Times() {
    // A function-local static is built on first use, safely across threads, and is shared by every
    // queue.
    static CommandTimes times;
    return times;
}

std::optional<ExecutionFailure> ExecuteTimedCommand(const Command& command) noexcept {
    if (!Times().enabled.load(std::memory_order_relaxed)) {
        return ExecuteCommand(command);
    }
    const auto start = std::chrono::steady_clock::now();
    std::optional<ExecutionFailure> failure = ExecuteCommand(command);
    // Failing commands are timed too, since the clock stops after ExecuteCommand returns either
    // way.
    Times().Add(command.timingName(), std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return failure;
}

}  // namespace

std::optional<ExecutionFailure> ExecuteCommands(const std::vector<std::unique_ptr<Command>>& commands) noexcept {
    for (const std::unique_ptr<Command>& command : commands) {
        // The first failure is returned at once, so no later command runs.
        if (std::optional<ExecutionFailure> failure = ExecuteTimedCommand(*command)) return failure;
    }
    return std::nullopt;
}

}  // namespace mtl::exec

namespace mtl::timing {

void SetEnabled(bool enabled) { exec::Times().enabled.store(enabled, std::memory_order_relaxed); }

std::vector<CommandTime> TakeCommandTimes() {
    exec::CommandTimes& times = exec::Times();
    const std::lock_guard lock(times.mutex);
    // The totals are handed over and the table is left empty, so each call returns only the times
    // collected since the previous call.
    return std::exchange(times.totals, {});
}

}  // namespace mtl::timing
