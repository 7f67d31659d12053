/*
 * Records one compute dispatch and, when the command buffer runs it, checks the threadgroup sizes
 * against the pipeline, resolves the snapshotted argument table to memory and hands a
 * DispatchState to ExecuteDispatch. Every ExecutionError, whether thrown by these checks or during
 * ExecuteDispatch, is caught in execute and rethrown through FailCommand as an Internal
 * CommandFailure that names the command and the kernel.
 */
#include "exec/DispatchCommand.h"

#include <fmt/format.h>

#include "exec/ComputeDispatcher.h"

namespace mtl::exec {

void FailCommand(const std::string& command, const std::string& program, const std::string& reason) {
    throw CommandFailure(CommandBufferError::Internal, fmt::format("{} of {}: {}", command, program, reason));
}

DispatchCommand::DispatchCommand(const ComputePipelineState* pipeline, const ArgumentTable& arguments,
                                 Size threadgroups, Size threadsPerThreadgroup)
    : Command("dispatchThreadgroups"),
      mPipeline(pipeline),
      mArguments(arguments),
      mThreadgroups(threadgroups),
      mThreadsPerThreadgroup(threadsPerThreadgroup) {
    // The pipeline and each object held by the copied argument table are passed to use.
    use(pipeline);
    mArguments.ForEachObject([this](const Object* object) { use(object); });
}

void DispatchCommand::execute() const {
    // Checked before Run, which dereferences mPipeline; with no pipeline there is no kernel to
    // name.
    if (mPipeline == nullptr) {
        FailCommand(name(), "no program", "no compute pipeline state is set");
    }
    // Only ExecutionError is rewrapped; any other exception leaves execute unchanged.
    try {
        Run();
    } catch (const ExecutionError& failure) {
        FailCommand(name(), fmt::format("kernel \"{}\"", mPipeline->function().name()), failure.what());
    }
}

const std::string& DispatchCommand::timingName() const noexcept {
    // Falls back to the command's own name when no pipeline was set.
    return mPipeline != nullptr ? mPipeline->label() : name();
}

void DispatchCommand::Run() const {
    const Size& t = mThreadsPerThreadgroup;
    const Size& g = mThreadgroups;
    // A zero in any dimension gives 0 threads, which the next check refuses.
    const UInteger threads = t.width * t.height * t.depth;
    if (threads == 0 || threads > mPipeline->maxTotalThreadsPerThreadgroup()) {
        throw ExecutionError(fmt::format("{} × {} × {} threads per threadgroup, the pipeline allows 1 to {}", t.width,
                                         t.height, t.depth, mPipeline->maxTotalThreadsPerThreadgroup()));
    }
    // Each count must fit the uint32 grid below; a width of 2^32 is refused here rather than
    // wrapping to 0 in the cast.
    if (g.width > UINT32_MAX || g.height > UINT32_MAX || g.depth > UINT32_MAX) {
        throw ExecutionError(fmt::format("{} × {} × {} threadgroups are more than a grid holds", g.width, g.height,
                                         g.depth));
    }
    BoundArguments arguments;
    // `arguments` lives in this frame and `dispatch` only points at it, so it must stay alive
    // until ExecuteDispatch returns.
    mArguments.Resolve(arguments);
    DispatchState dispatch;
    dispatch.kernel = mPipeline->function().definition().kernel;
    dispatch.arguments = &arguments;
    dispatch.threadgroups = glm::uvec3(uint32_t(g.width), uint32_t(g.height), uint32_t(g.depth));
    dispatch.threadsPerThreadgroup = glm::uvec3(uint32_t(t.width), uint32_t(t.height), uint32_t(t.depth));
    dispatch.simdWidth = uint32_t(mPipeline->threadExecutionWidth());
    ExecuteDispatch(dispatch);
}

}  // namespace mtl::exec
