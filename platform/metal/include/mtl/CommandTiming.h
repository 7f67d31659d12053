#pragma once

// Wall time of executed commands, for benchmarks: while timing is on, every command that runs
// adds its time to the total named by its pipeline's label (a dispatch's or draw's), or by the
// command's own name for blits and other commands without a pipeline. Off by default; nothing is
// measured then.

#include <cstdint>
#include <string>
#include <vector>

namespace mtl::timing {

struct CommandTime {
    std::string name;
    double seconds = 0.0;
    uint64_t count = 0;
};

void SetEnabled(bool enabled);
// The totals gathered since the last call, in order of first appearance; clears them.
std::vector<CommandTime> TakeCommandTimes();

}  // namespace mtl::timing
