#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The desktop's command-line tools (dialogs, clipboard): which display the session has, and
// running a tool without a shell.
namespace desktop {

// Whether WAYLAND_DISPLAY, DISPLAY, or either of them is set to a non-empty value.
bool HasWaylandDisplay();
bool HasX11Display();
bool HasDisplay();

// One run of a tool.
struct ToolRun {
    // The program, found on PATH, then its arguments.
    std::vector<std::string> mArguments;
    // Written to the tool's standard input, which is then closed.
    std::string_view mInput;
    // Whether standard output is read; when not, it goes to /dev/null, so that a child the tool
    // leaves running (to serve a clipboard, say) holds none of our pipes.
    bool mCaptureOutput = true;
    // How long the tool may run; none waits as long as it runs.
    std::optional<std::chrono::milliseconds> mTimeout;
};

// Runs the tool in a process group of its own, standard error to /dev/null. Returns its standard
// output ("" when not captured) when it exits with 0; nothing when it cannot start, exits
// otherwise, or outlasts the timeout (then its process group is killed and it is reaped).
// Never raises SIGPIPE in the caller when the tool stops reading its input.
std::optional<std::string> RunTool(const ToolRun& run);

}  // namespace desktop
