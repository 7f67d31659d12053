#include "DesktopTools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace desktop {

namespace {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

bool IsSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

// A file descriptor closed at the end of its life unless closed before.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int descriptor) : mDescriptor(descriptor) {}
    Descriptor(Descriptor&& other) noexcept : mDescriptor(other.mDescriptor) { other.mDescriptor = -1; }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor() { Close(); }

    int Get() const { return mDescriptor; }
    bool IsOpen() const { return mDescriptor >= 0; }
    void Close() {
        if (mDescriptor >= 0) {
            close(mDescriptor);
            mDescriptor = -1;
        }
    }

private:
    int mDescriptor = -1;
};

struct Pipe {
    Descriptor mRead;
    Descriptor mWrite;
};

// Both ends close on exec, so that no tool started meanwhile by another thread inherits them.
std::optional<Pipe> MakePipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    return Pipe{Descriptor(ends[0]), Descriptor(ends[1])};
}

// Starts the tool with these descriptors as standard input and output (-1: /dev/null).
std::optional<pid_t> Spawn(const std::vector<std::string>& arguments, int input, int output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    if (output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    const int result = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? std::optional(child) : std::nullopt;
}

// Milliseconds for poll until the deadline, rounded up; -1 without one.
int PollTimeout(const Deadline& deadline) {
    if (!deadline) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return static_cast<int>(std::max<int64_t>(left.count(), 0));
}

bool IsPast(const Deadline& deadline) { return deadline && Clock::now() >= *deadline; }

// write() with SIGPIPE blocked on this thread; a SIGPIPE the write raised (the reader has gone)
// is taken off again, so neither the host nor its handlers see it.
ssize_t WriteWithoutSigpipe(int descriptor, std::string_view text) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

    const ssize_t written = write(descriptor, text.data(), text.size());
    const int writeError = errno;
    if (written < 0 && writeError == EPIPE && !wasPending) {
        const timespec noWait{};
        sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    errno = writeError;
    return written;
}

// Writes what the tool can take now; closes the pipe when all is written or the reader has gone.
void WriteSome(Descriptor& input, std::string_view& unwritten) {
    const ssize_t written = WriteWithoutSigpipe(input.Get(), unwritten);
    if (written >= 0) {
        unwritten.remove_prefix(static_cast<size_t>(written));
    } else if (errno != EAGAIN && errno != EINTR) {
        unwritten = {};
    }
    if (unwritten.empty()) {
        input.Close();
    }
}

// Reads what the tool has written; closes the pipe at its end.
void ReadSome(Descriptor& output, std::string& captured) {
    char buffer[4096];
    const ssize_t count = read(output.Get(), buffer, sizeof(buffer));
    if (count > 0) {
        captured.append(buffer, static_cast<size_t>(count));
    } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
        output.Close();
    }
}

// Feeds the input and collects the output until both pipes are closed. False when the deadline
// passes first or the pipes cannot be watched.
bool Exchange(Descriptor& input, std::string_view unwritten, Descriptor& output, std::string& captured,
              const Deadline& deadline) {
    if (unwritten.empty()) {
        input.Close();
    } else if (fcntl(input.Get(), F_SETFL, O_NONBLOCK) != 0) {
        return false;
    }
    while (input.IsOpen() || output.IsOpen()) {
        pollfd watched[2];
        nfds_t count = 0;
        if (input.IsOpen()) {
            watched[count++] = {input.Get(), POLLOUT, 0};
        }
        if (output.IsOpen()) {
            watched[count++] = {output.Get(), POLLIN, 0};
        }
        const int ready = poll(watched, count, PollTimeout(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return false;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (watched[i].revents == 0) {
                continue;
            }
            if (watched[i].fd == input.Get()) {
                WriteSome(input, unwritten);
            } else {
                ReadSome(output, captured);
            }
        }
    }
    return true;
}

// How a run ended; an abandoned tool (past its deadline, or its pipes unusable) is still running.
enum class Exit { Succeeded, Failed, Abandoned };

// Waits for the tool to end, polling until the deadline when there is one.
Exit WaitForExit(pid_t child, const Deadline& deadline) {
    for (;;) {
        int status = 0;
        const pid_t reaped = waitpid(child, &status, deadline ? WNOHANG : 0);
        if (reaped == child) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Exit::Succeeded : Exit::Failed;
        }
        if (reaped < 0 && errno != EINTR) {
            return Exit::Failed;
        }
        if (IsPast(deadline)) {
            return Exit::Abandoned;
        }
        if (deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

void KillAndReap(pid_t child) {
    kill(-child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

bool HasWaylandDisplay() { return IsSet("WAYLAND_DISPLAY"); }

bool HasX11Display() { return IsSet("DISPLAY"); }

bool HasDisplay() { return HasWaylandDisplay() || HasX11Display(); }

std::optional<std::string> RunTool(const ToolRun& run) {
    std::optional<Pipe> input = MakePipe();
    std::optional<Pipe> output = run.mCaptureOutput ? MakePipe() : std::optional<Pipe>(Pipe{});
    if (!input || !output) {
        return std::nullopt;
    }
    const std::optional<pid_t> child = Spawn(run.mArguments, input->mRead.Get(), output->mWrite.Get());
    input->mRead.Close();
    output->mWrite.Close();
    if (!child) {
        return std::nullopt;
    }

    const Deadline deadline = run.mTimeout ? Deadline(Clock::now() + *run.mTimeout) : std::nullopt;
    std::string captured;
    const Exit exit = Exchange(input->mWrite, run.mInput, output->mRead, captured, deadline)
                          ? WaitForExit(*child, deadline)
                          : Exit::Abandoned;
    if (exit == Exit::Abandoned) {
        KillAndReap(*child);
    }
    return exit == Exit::Succeeded ? std::optional(std::move(captured)) : std::nullopt;
}

}  // namespace desktop
