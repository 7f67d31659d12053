#include "desktop/SavePanel.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

extern char** environ;

namespace desktop {

namespace {

bool HasDisplay() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

// A glob that matches the extension in any letter case ("ply" gives "*.[pP][lL][yY]"), as the
// panel compares lower-cased extensions.
std::string CaseInsensitivePattern(const std::string& extension) {
    std::string pattern = "*.";
    for (const char c : extension) {
        const auto letter = static_cast<unsigned char>(c);
        if (std::isalpha(letter)) {
            pattern += {'[', static_cast<char>(std::tolower(letter)), static_cast<char>(std::toupper(letter)), ']'};
        } else {
            pattern += c;
        }
    }
    return pattern;
}

std::vector<std::string> ZenityArguments(const std::string& title, const std::vector<SavePanelFilter>& filters) {
    std::vector<std::string> arguments = {"zenity", "--file-selection", "--save", "--title=" + title};
    for (const SavePanelFilter& filter : filters) {
        std::string patterns;
        for (const std::string& extension : filter.mExtensions) {
            patterns += (patterns.empty() ? "" : " ") + CaseInsensitivePattern(extension);
        }
        arguments.push_back("--file-filter=" + filter.mName + " | " + patterns);
    }
    return arguments;
}

// Runs the program found on PATH with these arguments (no shell) and returns its standard
// output when it exits with 0; nothing when it cannot start or fails.
std::optional<std::string> RunAndCapture(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);

    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawnResult = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);

    std::string output;
    if (spawnResult == 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t count = read(pipeEnds[0], buffer, sizeof(buffer));
            if (count > 0) {
                output.append(buffer, static_cast<size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                break;
            }
        }
    }
    close(pipeEnds[0]);
    if (spawnResult != 0) {
        return std::nullopt;
    }

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return output;
}

std::string ToLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::filesystem::path ResolveSymlink(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error)) {
        return path;
    }
    const std::filesystem::path destination = std::filesystem::read_symlink(path, error);
    if (error) {
        return path;
    }
    return destination.is_absolute() ? destination : path.parent_path() / destination;
}

}  // namespace

std::string RunSavePanel(const std::string& title, const std::vector<SavePanelFilter>& filters) {
    if (const char* presetPath = std::getenv("NIMBREL_SAVE_PATH")) {
        return presetPath;
    }
    if (!HasDisplay()) {
        return {};
    }
    std::optional<std::string> chosen = RunAndCapture(ZenityArguments(title, filters));
    if (!chosen) {
        return {};
    }
    if (!chosen->empty() && chosen->back() == '\n') {
        chosen->pop_back();
    }
    return *chosen;
}

bool ShouldEnableSavePanelEntry(const std::filesystem::path& path, const std::vector<std::string>& allowedExtensions,
                                const std::function<bool(const std::filesystem::path&)>& isPackage) {
    const std::filesystem::path resolved = ResolveSymlink(path);
    std::error_code error;
    if (std::filesystem::is_directory(resolved, error) && !isPackage(resolved)) {
        return true;
    }
    std::string extension = resolved.extension().string();
    if (extension.empty()) {
        return false;
    }
    extension = ToLower(extension.substr(1));
    return std::find(allowedExtensions.begin(), allowedExtensions.end(), extension) != allowedExtensions.end();
}

bool IsPackage(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path / "Contents", error);
}

}  // namespace desktop
