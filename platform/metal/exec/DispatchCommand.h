#pragma once

#include "exec/ArgumentTable.h"
#include "exec/Command.h"
#include "mtl/PipelineState.h"

namespace mtl::exec {

// One dispatchThreadgroups: the pipeline and argument table as they were at the call.
class DispatchCommand final : public Command {
public:
    DispatchCommand(const ComputePipelineState* pipeline, const ArgumentTable& arguments, Size threadgroups,
                    Size threadsPerThreadgroup);

    void execute() const override;
    const std::string& timingName() const noexcept override;

private:
    void Run() const;

    const ComputePipelineState* mPipeline;
    ArgumentTable mArguments;
    Size mThreadgroups;
    Size mThreadsPerThreadgroup;
};

// Turns a program's failure into the command buffer's, naming command and program.
[[noreturn]] void FailCommand(const std::string& command, const std::string& program, const std::string& reason);

}  // namespace mtl::exec
